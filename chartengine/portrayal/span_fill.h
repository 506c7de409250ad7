// Opaque area fills written straight into a 32-bit picture, scanline by
// scanline: the very pixels QPainter's aliased odd-even fill sets for the
// same rings, at a fraction of its cost per outline edge.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <climits>
#include <cstdint>
#include <vector>

class QPainter;

namespace chartengine {

struct PixelGeometry;

// A cosmetic pen's dash pattern: dashes `on` pixels long with gaps `off`
// pixels long between them; none (0, 0): a solid line.
struct LineDashes {
    int on = 0, off = 0;
};

// How a line's parts end: with the half pixel a cosmetic pen adds at each
// end of a part that does not close on itself, or flat (a pen of width 1
// with flat caps: no pixel beyond the part's ends).
enum class LineEnds { Square, Flat };

// An area's ring edges (or a line's segments) in runs of consecutive
// edges, with the rows each run spans: made once per picture for an area
// that several bands of the picture fill (a line they draw), so that each
// band walks only the runs reaching its rows.
struct EdgeRuns {
    struct Run {
        // An area: the edges ending at the points [begin, end) of the ring
        // [ringBegin, ringEnd).  A line: the segments starting at the points
        // [begin, end) of the part [ringBegin, ringEnd).
        std::uint32_t begin, end;
        std::uint32_t ringBegin, ringEnd;
        double top, bottom;  // the least and greatest y of the run's points
        // A dashed line: its walks' states where the run begins, at
        // walks[walk, walk + walkCount) (one walk, or one per offset of
        // a wide line whose part the picture's edge cuts).
        std::uint32_t walk = 0, walkCount = 0;
    };
    // Where a dashed line's walk stands before a segment: the last pixel
    // written (none: INT_MIN), the way the segment before was stepped, how
    // far into the dash pattern the line has come (1/64 pixel), and the
    // point the next segment starts from (a point that gave its segment
    // not one step is passed over).  The same in every band: only where a
    // pixel is written depends on the band's rows.
    struct Walk {
        std::int32_t lastX, lastY;
        std::int32_t lastDir;
        bool lastAxisAligned;
        std::int32_t phase;
        std::uint32_t from;
    };
    const PixelGeometry* geometry = nullptr;
    std::vector<Run> runs;
    // False: a band walks every edge, as a whole picture's fill does (the
    // area has a point beyond kMaxCoordinate, or so many crossings that the
    // whole fill may be left to the painter).
    bool usable = false;
    bool lines = false;  // a line's segments (makeLineRuns), not an area's edges
    // A line's points in 1/64 pixel, two numbers each (made with its runs
    // once, not by each band that steps them).
    std::vector<std::int32_t> units;
    // A dashed line's runs: the pattern, the offsets and ends and the
    // picture's size they were walked for, and the walks' states.
    LineDashes dashes;
    int copies = 1;
    bool flatEnds = false;
    QSize device;
    std::vector<Walk> walks;
};

class SpanFiller {
public:
    // The picture a painter has begun on; no clip.
    explicit SpanFiller(QImage& image);
    // Its work space goes back to its thread's for the next filler made
    // there (each band of a picture makes its own).
    ~SpanFiller();
    SpanFiller(const SpanFiller&) = delete;
    SpanFiller& operator=(const SpanFiller&) = delete;

    // The clip the painter was given (call with each change of it): a
    // rectangle, a region, or none.  A rectangle with fractional edges is
    // not a whole-pixel clip: fills under it are left to the painter.
    void setClip(const QRectF& rect);
    void setClip(const QRegion& region);
    void clearClip();
    // Only the rows [top, bottom) are written (one band of a picture that
    // several threads paint): what is written there, and whether a fill or
    // line is taken at all, stay those of the whole clip.
    void setRows(int top, int bottom);
    // The rows [rowTop, rowBottom) it writes (all, unless set).
    int rowTop() const { return rowTop_; }
    int rowBottom() const { return rowBottom_; }

    // Fills an area's rings the way the painter does with no pen: one part
    // as drawPolygon(all points, Qt::OddEvenFill); several as fillPath of the
    // closed rings of three points or more, odd-even.  False, with nothing
    // written, where the painter's state (device, smoothing, composition,
    // opacity, transform, clip), the colour (not opaque) or the points
    // (not finite, beyond kMaxCoordinate, an axis-parallel rectangle, which
    // the painter fills by another rule, more than kMaxCrossings crossings
    // of visible rows) need the painter.
    bool fill(const QPainter& painter, const PixelGeometry& g, const QColor& colour);
    // The runs of the area the next fills are of (none: each fill walks all
    // its edges).  Taken only in a band (setRows) and for their geometry;
    // the pixels are those of a fill that walks every edge.
    void setRuns(const EdgeRuns* runs) { runs_ = runs; }
    // The runs of an area's edges in a picture of `rows` rows.
    static void makeRuns(const PixelGeometry& g, int rows, EdgeRuns& out);
    // The runs of a line's segments (each run within one part; `ringBegin`
    // and `ringEnd` its part, `begin` and `end` its segments, each from
    // its point to the next).  A line drawn in a band (setRows) with them
    // steps only the segments of the runs that reach its rows; the pixels
    // are those of the whole line's.  A dashed line's runs are for the
    // pattern, offsets and ends given and a picture of `device` size: its
    // walk is gone through once here, without writing a pixel, and each
    // run keeps the walk's state where it begins, so that a band starts
    // mid-line (a line of other dashes, or in another picture size, is
    // walked whole by each band).
    static void makeLineRuns(const PixelGeometry& g, EdgeRuns& out, int copies = 1, LineDashes dashes = {},
                             LineEnds ends = LineEnds::Square, QSize device = {});

    // A line of one pixel (a cosmetic pen), solid or dashed, or its wide
    // forms (the one-pixel line at each of the first `copies` offsets of
    // kWideLineShift, each copy a polyline of its own), along every part,
    // written straight into the picture by the painter's rules for a
    // cosmetic pen's pixels: each segment's major axis stepped pixel by
    // pixel from its ends in 1/64 pixel (rounded down), the minor one in
    // 16.16 fixed point, half a pixel added at the ends of a part that does
    // not close on itself.  A dashed line is walked as the painter walks it:
    // - each segment is first cut to the picture grown by a pixel (two on
    //   the right and bottom), in floating point;
    // - where a part doubles back, the turn gets half a pixel too;
    // - at a join, a first pixel equal to the last one of the segment
    //   before is not written again, a turn that would leave a gap gets a
    //   pixel more, and a point that gives its segment not one step is
    //   passed over (the next segment starts where it did);
    // - the dash pattern runs on along the whole part, not restarted at its
    //   vertices: each pixel is on or off by its centre's distance along
    //   the pixels stepped so far (only those inside the grown picture).
    // A solid line's segments are stepped each on its own (its joins may
    // have a pixel more or less than the painter's).  Any clip of
    // whole-pixel rectangles is taken.  False, with nothing written, where
    // fill() would leave the area to the painter for the painter's state or
    // colour, for coordinates beyond kMaxCoordinate, or for a dash pattern
    // of negative or more than 1024 pixels.  Flat ends are taken for dashed
    // lines only (a solid line with flat ends is left to the painter).
    // `aliased`: the line is one the caller draws with the painter's
    // smoothing off, whatever it is now (the pixels of that painter).
    bool line(const QPainter& painter, const PixelGeometry& g, const QColor& colour, int copies = 1,
              LineDashes dashes = {}, LineEnds ends = LineEnds::Square, bool aliased = false);

    // A picture of premultiplied colours (a symbol's) copied onto the
    // picture with its top left at `at`, each pixel over the one under it
    // as the painter's drawImage puts it there: an opaque pixel replaces
    // it, a wholly transparent one leaves it, and any other adds it to the
    // one under it times (255 - its alpha) / 255, rounded as the painter
    // rounds.  Within the clip and the rows.  False, with nothing written,
    // where the painter's state (device, composition, opacity, transform,
    // clip) or a format (the picture's: 32-bit opaque or premultiplied; the
    // copied one's: premultiplied) needs the painter.  The painter's
    // smoothing is not looked at: a copy to whole pixels has none.
    bool blend(const QPainter& painter, const QImage& source, QPoint at);

    // For the tests: whether fills, lines and copies may take the wider
    // vector steps of a processor that has them (they do by default; the
    // pixels are the same either way, and the tests see both).
    static void setWideSteps(bool on);

    // The painter's own edge arithmetic holds to here (pixels from the
    // picture's origin); beyond, the painter clips outlines first.
    static constexpr double kMaxCoordinate = 4.0e6;
    // Crossings of rows by edges, at most, in one fill (8 bytes each).
    static constexpr std::size_t kMaxCrossings = std::size_t(1) << 22;

private:
    struct Interval {
        int left, right;  // pixels [left, right)
    };
    struct Band {
        int top, bottom;           // rows [top, bottom)
        std::uint32_t first, end;  // into intervals_
    };
    struct EdgeEnds {
        std::int32_t px, py, qx, qy;  // an edge's two ends in 1/64 pixel, as the ring runs
    };
    struct Segment {
        std::int64_t x, slope;  // 16.16: x at the centre of row `top`, and its step per row
        int top, bottom;        // visible rows crossed, [top, bottom)
    };
    struct LineWriter;
    // `aliased`: the painter's smoothing is not looked at.
    bool writable(const QPainter& painter, const QColor& colour, bool aliased = false) const;
    void takeRects(const QRect* begin, const QRect* end);
    bool collectEdges(const PixelGeometry& g);
    void scan(QRgb pixel);

    QImage& image_;
    bool clipped_ = false;
    bool usable_ = true;  // false: a clip not on whole pixels
    QRegion region_;      // the clip region last taken (shared, compared cheaply)
    std::vector<Band> bands_;
    std::vector<Interval> intervals_;
    std::vector<std::int32_t> rowBands_;  // rows from clipTop_: their band, or -1
    int clipTop_ = 0, clipBottom_ = 0, clipLeft_ = 0, clipRight_ = 0;
    int rowTop_ = INT_MIN, rowBottom_ = INT_MAX;
    // Work space, kept between fills, and between fillers of one thread.
    struct WorkSpace {
        std::vector<EdgeEnds> edges;
        std::vector<Segment> segments;
        std::vector<std::int64_t> crossings;
        std::vector<std::uint32_t> rowStarts, rowFill;
        std::vector<std::int32_t> rowSteps;
        std::vector<std::int32_t> lineUnits;
    };
    static WorkSpace& threadWorkSpace();
    void swapWorkSpace(WorkSpace& w);
    std::vector<EdgeEnds> edges_;    // the edges kept, as walked
    std::vector<Segment> segments_;  // the first segmentCount_ are the fill's
    std::size_t segmentCount_ = 0;
    std::vector<std::int64_t> crossings_;  // 16.16, by row
    std::vector<std::uint32_t> rowStarts_, rowFill_;
    // By row from clipTop_: edges beginning there less those ending there
    // (all zero between fills).
    std::vector<std::int32_t> rowSteps_;
    std::vector<std::int32_t> lineUnits_;  // a line's points in 1/64 pixel
    // Runs of a line's columns up to this long are plotted without first
    // narrowing them to the visible rows.
    static constexpr std::int64_t kShortRun = 16;
    int firstRow_ = 0, endRow_ = 0;
    const EdgeRuns* runs_ = nullptr;
};

}  // namespace chartengine
