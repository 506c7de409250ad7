// The "Enter position" entry: latitude and longitude typed as degrees,
// minutes and thousandths with hemisphere letters, stepped with carries
// between the fields, and the OK button's three stages: centre the chart on
// the position, place the active tool's next point there, close the object.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/geodesy.h"

namespace bridge {

// What OK acts on in the main window.
struct PositionEntryActions {
    std::function<void(const core::GeoPoint&)> centreOn;
    // A tool that places points with the mouse is active.
    std::function<bool()> pointToolActive;
    // Places the tool's next point at the position (through the chart mouse handler).
    std::function<void(const core::GeoPoint&)> placePoint;
    std::function<void()> closeObject;
};

class PositionEntry {
public:
    enum Field { LatDeg, LatMin, LatThousandths, LonDeg, LonMin, LonThousandths, FieldCount };
    enum class Stage { Fresh = 0, Edited = 1, ReadyToPlace = 2, ReadyToClose = 3 };

    explicit PositionEntry(PositionEntryActions actions) : actions_(std::move(actions)) {}

    // Shown: the fields take `centre` (the main view's centre); stage Fresh.
    void FormShow(const core::GeoPoint& centre);
    // The text of a field as typed; any change makes the stage Edited.
    void setField(Field f, const std::string& text);
    void setSouth(bool south);
    void setWest(bool west);
    const std::string& field(Field f) const { return fields_[f]; }
    bool south() const { return south_; }
    bool west() const { return west_; }

    // One up-down step: minutes and thousandths carry into the next higher
    // field; degrees stop at their limits.
    void step(Field f, bool up);

    // The typed position; nothing when a field is out of range (latitude above
    // 90, longitude above 180, minutes 60 or more) or not a number.
    std::optional<core::GeoPoint> position() const;

    // OK by stage.  False with `error` set when the position is refused.
    bool OKBtnClick(std::string* error = nullptr);
    Stage stage() const { return stage_; }

private:
    void edited();

    PositionEntryActions actions_;
    std::string fields_[FieldCount];
    bool south_ = false;
    bool west_ = false;
    Stage stage_ = Stage::Fresh;
    core::GeoPoint entered_;
};

}  // namespace bridge
