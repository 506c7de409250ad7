// Chart following and the cursor readouts of the main window.
//
// While Auto is down the main view is moved so that the own ship stays in
// sight: near the centre at low speed, or ahead of a look-ahead line across
// the course at speed (or always in head-up).  The chart is moved at most once
// per drawn scene.  The readouts give the cursor's position and the bearing,
// distance and ETA from an origin (own ship or an anchor) to the cursor.
// Decisions and texts are computed here without widgets; the window shows the
// texts of `CursorReadouts`.
#pragma once

#include "core/geodesy.h"

#include <QDateTime>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QSizeF>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace chart {
class MapView;
}

namespace bridge {

// `TForm1::IsNearEdgeAhead`: true when the own ship lies less than `margin`
// pixels behind the line through the map centre perpendicular to its course
// (drawn at `cog` - `rotation` on the screen; y grows downwards).
bool IsNearEdgeAhead(double cog, double rotation, QPointF ownScreen, QPointF mapCentre, int margin);

// What the re-centring reads in one own-ship pass.
struct RecentreInput {
    bool autoOn = false;  // `AutoBtn` down
    bool headUp = false;  // DispMode 2, or above 2 with orientation 'H'
    int zoomStep = 0;
    double sog = 0;  // knots
    double cog = 0;  // degrees
    QPointF ownScreen;
    QRect mapRect;     // the main view's client rectangle
    int boatSens = 5;  // `tbBoatSens` position 1..10
    int boatOff = 5;   // `tbBoatOff` position
    int dispMode = 0;  // `DispMode` item
    bool chartRotateMode = false;
    char orientationCode = 'H';
    double orientationAngle = 0;
    double headingInUse = 0;
};

// The re-centring's state between passes.
class ChartFollowing {
public:
    bool RecentreDone = false;  // the chart was moved since the last full redraw
    int RecentreMargin = 0;     // look-ahead margin of the edge test, pixels
    bool LookAhead = false;     // the look-ahead mode (kept between passes)
    double ChartRotation = 0;   // the rotation to apply at the next re-centring
    double DrawnRotation = 0;   // the rotation of the chart as last drawn

    // The point (client pixels) to centre the view on, or nothing when the
    // chart need not move.  Updates the look-ahead mode and the margin; does
    // not set RecentreDone (the caller does when it moves the view).
    std::optional<QPointF> recentrePoint(const RecentreInput& in);

    // `TForm1::AutoRecentre` on the main view: true when the chart was moved.
    // `moved` is called when the view took the new centre.
    bool AutoRecentre(const RecentreInput& in, chart::MapView& view, const std::function<void()>& moved);

    // A full redraw drew the scene: the next pass may move it again.
    void fullRedraw()
    {
        RecentreDone = false;
        DrawnRotation = ChartRotation;
    }
};

// `TForm1::PlaceDialog`: keeps a dialog clear of a banner at the chart's top
// and of the main panel on the right, and never below the chart's bottom
// edge.  `form` is changed in place; the
// result is the left edge the dialog may use (0 when it had to be moved or
// narrowed).
struct DialogArea {
    int chartStatusCode = 0;  // a banner is shown above 0
    int mapPanelTop = 0;
    int mapPanelHeight = 0;
    int mainPanelLeft = 0;
    bool mainPanelVisible = true;
    // The lowest top a dialog may have while a banner is shown.
    int bannerBottom = 70;
};
int PlaceDialog(QRect& form, bool visible, const DialogArea& area);

// The cursor readouts: position of the pointer, and bearing (EBL), distance
// (VRM) and ETA from an origin to the cursor.  The second set of texts is
// used while the main panel is hidden (shown on the chart instead).
class CursorReadouts final : public QObject {
    Q_OBJECT
public:
    enum Field { CursLat, CursLon, CursEbl, CursVrm, CursLat2, CursLon2, CursEbl2, CursVrm2, EtaEta, FieldCount };
    explicit CursorReadouts(QObject* parent = nullptr) : QObject(parent) {}

    const QString& text(Field f) const { return texts_[std::size_t(f)]; }
    static const char* name(Field f);
    // "NM" or "m." on both unit buttons (`btnBearNm`, `btnBearNm2`).
    const QString& unitCaption() const { return unit_; }
    // `CursorLonShifted`: the longitude label sits 7 px right (west longitudes).
    bool lonShifted() const { return lonShifted_; }

    // Settings and window state read by the texts.
    bool mainPanelHidden = false;
    bool etaPanelVisible = false;
    bool rangeInMetres = false;  // `TForm1.RangeInMetres`
    // The local time now (for the ETA); default: the system clock.
    std::function<QDateTime()> localNow;

    // `TForm1::ShowCursorPosition`.
    void ShowCursorPosition(const core::GeoPoint& cursor);
    // `TForm1::ShowRangeBearing` from `origin` to `target`, own speed `sog`.
    void ShowRangeBearing(const core::GeoPoint& origin, const core::GeoPoint& target, double sog);

    // Emits changed() once when a text changed since the last flush.
    void flush();

signals:
    void changed();

private:
    void set(Field f, const QString& text);

    std::array<QString, FieldCount> texts_;
    QString unit_ = QStringLiteral("NM");
    bool lonShifted_ = false;
    bool dirty_ = false;
};

// `TForm1::ShowBearingReadout`: the origin and target of the range and
// bearing readout.
struct BearingReadoutInput {
    bool bearingOn = false;  // `BearingBtn` down
    bool anchored = false;   // `TForm1.BearingAnchored`
    bool frozen = false;     // `TForm1.BearingFrozen`
    core::GeoPoint anchorGeo;
    core::GeoPoint bearingEndGeo;
    core::GeoPoint cursorGeo;
    core::GeoPoint ownPos;
    // An object is being drawn (RouteMode not 0, unless a route is drawn with
    // a line tool below 2), or a symbol is moved in place mode.
    bool drawingFromAnchor = false;
};
struct BearingEnds {
    core::GeoPoint origin;
    core::GeoPoint target;
};
BearingEnds bearingReadoutEnds(const BearingReadoutInput& in);

}  // namespace bridge
