// Where a pass of overlay layers draws, found without drawing.
//
// The chart window keeps its display bitmap between passes: the kept
// composition with the last dynamic pass over it.  For the next pass it
// needs to know where that pass drew (to put the composition back there)
// and where the new one draws (to show it): DrawnAreas is that set of
// pixels, kept as a grid of tiles, and AreaRecordingDevice is a paint
// device that draws nothing and marks the tiles each drawing touches.
// The layers run over it as over the bitmap; PixelPen marks its lines,
// dots and sprites on it the same way.
//
// The areas are generous (pens' widths, joins, antialiasing and text
// overhangs are allowed for, a shape counts with its whole outline), never
// short: a pixel a layer draws always lies within them.
#pragma once

#include <QPaintDevice>
#include <QPointF>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <cstdint>
#include <memory>
#include <vector>

namespace mainwindow {

class DrawnAreas {
public:
    static constexpr int kTileWidth = 32, kTileHeight = 16;

    DrawnAreas() = default;
    explicit DrawnAreas(QSize size) { reset(size); }
    // Nothing drawn, over a picture of `size`.
    void reset(QSize size);
    QSize size() const { return size_; }

    // Marks the pixels that `rect` touches (device pixels; clipped to the picture).
    void addRect(const QRectF& rect);
    // Marks the pixels within `reach` of the segment from `a` to `b`.
    void addLine(QPointF a, QPointF b, double reach);
    // Marks the whole picture.
    void fill();
    // Adds the areas of `other` (of the same size).
    void unite(const DrawnAreas& other);

    bool empty() const { return marked_ == 0; }
    bool full() const { return marked_ == int(tiles_.size()); }
    // Tiles marked, of all tiles.
    int markedTiles() const { return marked_; }
    int tileCount() const { return int(tiles_.size()); }
    // The areas as rectangles: runs of tiles along each row of tiles,
    // clipped to the picture, top to bottom and left to right.
    std::vector<QRect> rects() const;
    QRegion region() const;

private:
    void markRow(int row, double left, double right);

    QSize size_;
    int columns_ = 0, rows_ = 0;
    int marked_ = 0;
    std::vector<std::uint8_t> tiles_;  // row by row, 1 where marked
};

class AreaRecordingEngine;

class AreaRecordingDevice final : public QPaintDevice {
public:
    // Marks into `areas` (whose size is the device's); `dotsPerMeterX/Y`:
    // those of the image the layers draw into for real, so texts are laid
    // out alike.
    AreaRecordingDevice(DrawnAreas& areas, int dotsPerMeterX, int dotsPerMeterY);
    ~AreaRecordingDevice() override;
    AreaRecordingDevice(const AreaRecordingDevice&) = delete;
    AreaRecordingDevice& operator=(const AreaRecordingDevice&) = delete;

    DrawnAreas& areas() const { return areas_; }
    QPaintEngine* paintEngine() const override;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    DrawnAreas& areas_;
    int dpmX_, dpmY_;
    std::unique_ptr<AreaRecordingEngine> engine_;
};

}  // namespace mainwindow
