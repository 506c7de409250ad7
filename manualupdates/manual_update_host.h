// What the manual-update manager needs of the program around it: the chart
// databases with their manual-update interface, the main chart view
// (highlight, locate, redraw), the dictionary's folders, and the dialogs
// (message, question, respondent).  The main program implements it over its
// chart manager; tests give a chart library of their own.
#pragma once

#include "chartengine/manual_updates.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace manualupdates {

using chartengine::GeoDatabasePtr;
using chartengine::HRESULT;
using chartengine::ManualUpdatePtr;
using chartengine::ObjectId;

class IManualUpdateHost {
public:
    virtual ~IManualUpdateHost() = default;

    // The chart manager exists and is initialised.
    virtual bool chartReady() const = 0;
    // Names of the open chart databases, in the chart manager's order.
    virtual std::vector<std::string> databaseNames() = 0;
    virtual HRESULT GetDatabase(const std::string& name, GeoDatabasePtr& out) = 0;
    // The manual-update interface of a database (E_NOINTERFACE when it has
    // none).
    virtual HRESULT GetManualUpdate(const std::string& name, ManualUpdatePtr& out) = 0;

    // Highlights one object in the main chart view (none: nothing).
    virtual void highlightInMainView(const std::optional<ObjectId>& id) = 0;
    // Removes the highlight from every view.
    virtual void clearHighlights() = 0;
    // Redraws every chart view (after the chart changed).
    virtual void redrawViews() = 0;
    // Brings an object or dataset of a database into the main view; true
    // when it was found.
    virtual bool locateInMainView(const std::string& database, const ObjectId& id) = 0;

    // The program's folder, the chart engine's folder and the folder the
    // program is installed in (the dictionary "ManUpdate.htm" is looked for
    // in the first, then in the second's "SYSTEM/HTML/", then in the third).
    virtual std::string programFolder() const = 0;
    virtual std::string engineFolder() const = 0;
    virtual std::string installationFolder() const { return {}; }

    // The date and time an update is made, in days since 30 December 1899
    // as the history shows it.  The main program answers with its own clock
    // and time zone; without one, the computer's UTC time.
    virtual double nowDays() const
    {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration<double>(now).count() / 86400.0 + 25569.0;
    }
};

// The modal dialogs the manager shows (over the form's right-hand pages).
class IManualUpdateDialogs {
public:
    virtual ~IManualUpdateDialogs() = default;
    virtual void showMessage(const std::string& text) = 0;
    virtual bool askYesNo(const std::string& text) = 0;
    // Who makes the update; none when the dialog was cancelled.
    virtual std::optional<std::string> askRespondent() = 0;
};

}  // namespace manualupdates
