// The data page's choices: what the data function does (save a backup,
// load one or a route list, send to the second station, move to the archive
// of deleted objects), which objects it takes (all, the display selection,
// a limited area) and of which kinds, and what follows from them for the
// run of routes::BackupRestore.
#pragma once

#include "core/setup_rec.h"
#include "routes/backup_restore.h"

#include <QString>

#include <array>
#include <cstdint>

namespace bridge {

enum DataFunction : int { DataSave = 0, DataLoad = 1, DataToSecondStation = 2, DataMove = 3 };
enum DataKind : int { KindTracks = 0, KindRoutes = 1, KindSymbols = 2, KindLines = 3 };

// What the window shows beside the choices.
struct DataCopyContext {
    bool started = false;             // start-up has completed
    bool currentRouteStored = false;  // the current route holds a stored route
    bool pickRouteDown = false;       // btnPickRt
    bool trackDown = false;           // TrackBtn
    bool symbolDown = false;          // SymbolBtn
};

struct DataCopyChoices {
    int function = DataLoad;
    bool all = true;
    bool shown = false;
    bool area = false;
    std::array<bool, 4> kinds{true, true, true, true};
    std::array<bool, 4> kindEnabled{true, true, true, true};
    bool allEnabled = true;
    bool shownEnabled = true;
    bool areaEnabled = true;
    bool dateVisible = true;
    bool transferAvailable = false;  // the second station has an address
    // The date picker's date-time ("copy_after", days from 30 December 1899).
    double copyAfter = 0;
};

class DataCopyPanel {
public:
    explicit DataCopyPanel(core::SetupRec& settings);

    const DataCopyChoices& choices() const { return c_; }
    // The settings' stored choices (start-up).
    void load();

    // `rgDataDataClick`: sending needs the second station's address; a
    // pending area pick is cancelled.
    void rgDataDataClick(int item);
    // `rbDataAllClick` for "All", "Display selection" and "Limited area".
    void rbDataAllClick(bool all, bool shown, bool area);
    void setKind(int kind, bool on);
    // The date picker set to another day: the day replaces the stored one,
    // the time of day stays (stored with the settings as "copy_after").
    void setCopyAfterDate(int y, int m, int d);
    void UpdateDataCopyChoices(const DataCopyContext& context);

    // The flags of the run the execute button starts.
    routes::BackupFlags flags() const;
    // The archive sent to the second station.
    static QString transferFile(const QString& programFolder);
    // A saved archive's name always ends in ".zip".
    static QString withZip(const QString& path);

    // The area pick of a limited move or copy.
    bool areaPickPending() const { return areaPending_; }
    void setAreaPickPending(bool on) { areaPending_ = on; }
    // True when the execute button must first ask for the area.
    bool needsArea(bool areaPicked) const { return c_.area && !areaPicked; }

private:
    bool transferAddressSet() const;
    void storeSelection();

    core::SetupRec& s_;
    DataCopyChoices c_;
    bool areaPending_ = false;
};

}  // namespace bridge
