// The point list of the manual-update form's Metrics page: one row per
// point, latitude and longitude as masked texts, points typed in, inserted,
// deleted or taken from a click on the chart.
//
// Rows are numbered as the grid shows them: row 0 the header ("Point",
// "Lat", "Lon"), rows 1..n the points, row n + 1 the new-point row ("*").
// Columns: 0 the row number, 1 latitude, 2 longitude.
//
// Every point carries its own "has a position" flag, so a typed position of
// 0 00.000' N / 0 00.000' E is a position like any other.  Texts are UTF-8
// with the degree sign; "  0° 00.000' N" is 14 characters as shown.
#pragma once

#include "core/geodesy.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace manualupdates {

using core::EngineUnits;
using core::GeoPoint;

struct MetricsPoint {
    GeoPoint position;
    bool hasLat = false, hasLon = false;  // typed or taken from the chart
    bool valid() const { return hasLat && hasLon; }
    friend bool operator==(const MetricsPoint&, const MetricsPoint&) = default;
};

// "%3d° %02d.%03d' N" (S, E, W), truncated to thousandths of a minute.
std::string FormatLatText(EngineUnits lat);
std::string FormatLonText(EngineUnits lon);
// The value of a typed text, or none for an incomplete or invalid one
// (character 14 must be N/S or E/W; degrees at most 90 or 180, minutes at
// most 59, and at 90 or 180 degrees no minutes).  180° parses as -180.
std::optional<EngineUnits> ParseLatText(const std::string& text);
std::optional<EngineUnits> ParseLonText(const std::string& text);

// A position typed more freely ("59 30.5 N", "59°30,5'n", "10 3.25 w") in
// the grid's own form (" 59° 30.500' N"); texts of another shape are
// returned unchanged (and then refused by the parser).
std::string NormalisePositionText(const std::string& text, bool latitude);

class MetricsGrid {
public:
    enum Column { kNumber = 0, kLat = 1, kLon = 2 };

    // The geometry being edited: 0 point, 1 line, 2 area.
    void setKind(int kind) { kind_ = kind; }
    int kind() const { return kind_; }

    // Loads a point list (all points with a position); none: the single
    // empty row.  Layout and cell texts are renewed.
    void setPoints(const std::vector<GeoPoint>& points);
    void clear();
    const std::vector<MetricsPoint>& points() const { return points_; }
    // The points that have a position, in order.
    std::vector<GeoPoint> positions() const;
    std::size_t pointCount() const { return points_.size(); }
    int rowCount() const { return static_cast<int>(points_.size()) + 2; }
    int newPointRow() const { return static_cast<int>(points_.size()) + 1; }

    // What the grid shows.
    std::string cellText(int row, int column) const;
    // Too few points with a position for the geometry keep Save disabled.
    bool saveEnabled() const;

    // The selection: a cell (column 1 or 2) or a whole row (column 0).
    int selectedRow() const { return selRow_; }
    int selectedColumn() const { return selCol_; }
    bool wholeRowSelected() const { return wholeRow_; }
    // The selected cell's editor is to be opened (once).
    bool editing() const { return editing_; }
    void editorOpened() { editing_ = false; }

    // The page is shown: pending edit cleared, row 1 selected, row 2 emptied.
    void pageShown();
    // A cell's editor changed its text (the edit stays pending).
    void setEditText(int row, int column, const std::string& text);
    // Writes a pending edit into its point; a text that does not parse keeps
    // the point's old value and the cell shows it again.
    void commitPending();
    void selectCell(int row, int column, bool startEditing);
    void selectRow(int row);
    // A click on the chart while the page is active: the selected point
    // takes the position and the next row is selected (a new point appended
    // after the last).  False when the click is not used.
    bool setMetricsPoint(const GeoPoint& position);
    // A mouse click on a cell (the new-point row appends a point).
    void clickCell(int row, int column);

    void appendPoint();
    void insertPoint(int row);
    void deletePoint(int row);

    // Keys of the grid.
    void keyEnter();
    void keyDown();
    void keyInsert();
    void keyDelete();

    // Save: commits a pending edit and drops every point without a position.
    void removeEmptyPoints();

    bool isRowValid(int row) const;

private:
    void setCell(int row, int column, const std::string& text);
    void refreshRow(int row);
    void refreshAll();

    int kind_ = 0;
    std::vector<MetricsPoint> points_{MetricsPoint{}};
    std::vector<std::string> lat_{""}, lon_{""};  // cell texts per point row
    std::string pendingText_;
    int pendingRow_ = 0, pendingCol_ = 0;
    int selRow_ = 1, selCol_ = 0;
    bool wholeRow_ = true;
    bool editing_ = false;
};

}  // namespace manualupdates
