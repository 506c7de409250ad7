// The radar picture of one turn: spokes reduced to runs of equal echo level
// (TRadarEchoPoint), placed on the chart through the view, rasterised into an
// 8-bit level raster and blended over the chart picture.
//
// Used by the radar draw thread only (under the manager's echo point lock);
// setCorrection() may come from the main thread and only sets values.
#pragma once

#include "core/geodesy.h"
#include "radar/radar_colours.h"
#include "radar/radar_types.h"
#include "radar/radar_view.h"

#include <QImage>
#include <QRegion>

#include <algorithm>
#include <array>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace radar {

struct TRadarEchoPoint {
    double angle = 0;   // radians clockwise, including heading and correction
    double start = 0;   // NM from the antenna
    double length = 0;  // NM, whole cells
    std::uint8_t level = 0;
    std::uint8_t far = 0;    // start > 6 NM
    std::int16_t width = 1;  // azimuth steps the spoke stands for, 1..30
};

// The 8-bit raster the runs are drawn into; pixels outside are skipped.
class LevelRaster {
public:
    static constexpr int kMaxLineWidth = 64;

    void reset(int width, int height);
    int width() const { return w_; }
    int height() const { return h_; }
    std::uint8_t at(int x, int y) const { return data_[static_cast<std::size_t>(y) * w_ + x]; }
    std::uint8_t* data() { return data_.data(); }
    const std::uint8_t* data() const { return data_.data(); }

    // A line from (x0, y0) to (x1, y1) of `width` pixels measured across it,
    // centred on the segment; the segment is clipped to the raster (grown by
    // the width) in floating point first.  Levels 240 and above become 255.
    void drawLine(double x0, double y0, double x1, double y1, int width, std::uint8_t level);
    // Fills pixels with five or more full-level (255) pixels in their 3 x 3
    // neighbourhood, in place, over every interior pixel.
    void fillHoles();
    // Whether any pixel of row y has a level.
    bool rowHasLevel(int y) const { return rowAny_[static_cast<std::size_t>(y)] != 0; }
    // The stretch [first, end) of row y that holds its levels (empty when
    // first >= end); every pixel outside it is 0.
    int rowFirst(int y) const { return rowLo_[static_cast<std::size_t>(y)]; }
    int rowEnd(int y) const { return rowHi_[static_cast<std::size_t>(y)]; }

private:
    void plot(int x, int y, std::uint8_t level)
    {
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
        const auto row = static_cast<std::size_t>(y);
        data_[row * w_ + x] = level;
        rowAny_[row] = 1;
        rowLo_[row] = std::min(rowLo_[row], x);
        rowHi_[row] = std::max(rowHi_[row], x + 1);
        if (level == 255) rowFull_[row] = 1;
    }
    void bresenham(int x0, int y0, int x1, int y1, int span, bool spanVertical, std::uint8_t level);

    int w_ = 0, h_ = 0;
    std::vector<std::uint8_t> data_;
    std::vector<std::uint8_t> rowFull_;
    std::vector<std::uint8_t> rowAny_;
    std::vector<int> rowLo_, rowHi_;
};

// The echo layers a radar pass composes into: transparent but where the
// echoes show, owned by the pass and handed to the view to present over its
// scene.  Each keeps where its echoes lie, so the next pass into it clears
// and writes only the stretch of each row that held echoes then or holds
// them now, whatever the chart under them; a layer the view or the window
// still shows is left alone while another is free.
class EchoPictures {
public:
    static constexpr int kPictures = 3;

    struct Stretch {
        int first = 0, end = 0;  // [first, end): empty when first >= end
    };
    struct Picture {
        QImage image;               // premultiplied ARGB
        std::vector<Stretch> rows;  // where the echoes of its last pass lie
        bool valid = false;         // rows and pixels agree
        std::uint64_t used = 0;
    };

    // The layer for the next pass, of `size`: one nobody else holds, else
    // the one used longest ago (its pixels are copied when written while
    // shared).  A layer made anew is transparent.
    Picture& next(QSize size);

private:
    std::array<Picture, kPictures> pictures_;
    std::uint64_t uses_ = 0;
};

// The chart under the echoes (A: the picture as drawn before the chart's
// symbols) as a pass reads it: pixels in a wrapped store, where the
// picture's pixel (x, y) lies at ((x + origin.x) mod width, (y + origin.y)
// mod height), so that a scrolled picture moves its origin, not its pixels.
struct ChartUnder {
    const QRgb* pixels = nullptr;
    qsizetype stride = 0;       // pixels from one row of the store to the next
    int width = 0, height = 0;  // the store's
    QPoint origin;              // in [0, width) x [0, height)
    QRegion own;                // where A has pixels of its own (picture's pixels); elsewhere A counts as B
    std::uint64_t key = 0;      // changes with what A holds for the picture
    // A picture of its own (origin 0): `rect` null means all of it.
    static ChartUnder of(const QImage& a, const QRect& rect = QRect());
    // The row of the store that holds the picture's row y.
    const QRgb* row(int y) const { return pixels + stride * ((y + origin.y()) % height); }
};

class RadarPicture {
public:
    RadarPicture();

    // Range correction in NM and heading correction in radians; the
    // distance table is rebuilt at the next spoke.
    void setCorrection(double rangeNm, double headingRad);
    // Antenna offset from the position sensor: distance NM and angle radians
    // from the ship's head.
    void setAntennaOffset(double distanceNm, double angleRad);

    void clearPoints();
    // The next spoke starts a sweep (width 1).
    void forgetAzimuth();
    bool empty() const { return near_.empty() && far_.empty(); }
    // Adds the runs of one stored spoke; samples at or below `threshold` are
    // invisible.
    void addSpoke(const SweepEntry& e, int threshold);

    const std::vector<TRadarEchoPoint>& nearPoints() const { return near_; }
    const std::vector<TRadarEchoPoint>& farPoints() const { return far_; }
    double rangeNm() const { return range_; }
    double cellNm() const { return cell_; }

    // The radar position: the antenna of the own ship when the view has one,
    // else the view centre.
    core::GeoPoint antennaPosition(const IRadarView& view) const;

    // Draws the points into the raster and blends into `out`: the chart
    // picture A with the echoes over it; where the scene with the static
    // overlay B differs from A, B's pixel wins.  `out` of A's size in RGB32
    // or ARGB32_Premultiplied is written in place (every pixel), else made
    // anew in RGB32.  False (nothing written) when the view cannot place the
    // picture.
    // `aRect`: where A has pixels of its own (null: all); elsewhere A counts
    // as B.
    bool compose(const IRadarView& view, const QImage& a, const QImage& b, const RadarColours& colours, QImage& out,
                 const QRect& aRect = QRect());
    // The echoes of the same picture alone, as a layer over B: composed into
    // one of `layers` and shared into `out` (premultiplied ARGB, B's size),
    // opaque where an echo's colour lies over A, transparent elsewhere, so
    // that the layer laid over B gives the picture.  Only the rows' stretches
    // that held echoes or hold them now are written.  `bounds`: where the
    // echoes lie (empty when none shows).
    bool composeLayer(const IRadarView& view, const ChartUnder& a, const QImage& b, const RadarColours& colours,
                      EchoPictures& layers, QImage& out, QRect& bounds);

    // Where the echoes of the last composition can lie on the picture: the
    // square around the antenna out to its farthest echo, and every pixel
    // it drew (null before the first composition, or when it drew none).
    QRect reach() const { return reach_; }
    // Where echoes within the radar's range can lie on the picture of the
    // last composition, whatever this turn shows: the square around the
    // antenna out to the last sample with the range correction, a twentieth
    // more and 32 pixels (the runs' widths and the antenna's drift before
    // the chart is drawn again), in the picture's pixels (it may reach
    // beyond the picture); none when the view could not place the antenna.
    std::optional<QRect> rangeReach() const { return rangeReach_; }
    // The distance of that square's edge from the antenna without its
    // margins (NM; 0 before the first composition); any thread.
    double reachNm() const { return reachNm_.load(); }

private:
    // The echo points into the raster: false when the view cannot place them.
    bool rasterise(const IRadarView& view, int w, int h);
    void rebuildDistances(int samples);

    // range state
    double range_ = 1.0;
    double cell_ = 1.0;
    double halfCell_ = 0.5;
    int lastRangeCode_ = 255;
    int lastSamples_ = 0;
    int lastAzimuth_ = -1;
    std::atomic<double> headingCorrection_{0.0};
    std::atomic<double> rangeCorrection_{0.0};
    std::atomic<bool> correctionChanged_{false};
    std::atomic<double> antennaDistance_{0.0};
    std::atomic<double> antennaAngle_{0.0};
    std::vector<double> distance_;
    std::vector<TRadarEchoPoint> near_;
    QRect reach_;
    std::optional<QRect> rangeReach_;
    std::atomic<double> reachNm_{0.0};
    std::vector<TRadarEchoPoint> far_;
    // scratch of compose()
    std::vector<core::GeoPoint> farGeo_;
    std::vector<QPointF> farPixels_;
    LevelRaster raster_;
};

}  // namespace radar
