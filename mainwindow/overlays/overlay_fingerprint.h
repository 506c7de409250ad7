// A paint device that draws nothing and sums up what is drawn on it.
//
// Two passes of the same drawing (the same shapes at the same places, pens,
// brushes, fonts, texts, images, clips, transforms and hints) give the same
// fingerprint; a change in any of them gives another.  The chart window
// runs its static overlay layers over this device to learn whether the
// composed chart bitmap still shows what they would draw now, and composes
// it again only when it does not.
#pragma once

#include <QPaintDevice>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace mainwindow {

class FingerprintEngine;

// The metrics of a 32-bit image of `size` and the resolution given, for the
// devices that stand in for the picture the layers draw into; none for a
// metric such an image leaves to QPaintDevice.
std::optional<int> ImageLikeMetric(QPaintDevice::PaintDeviceMetric metric, QSize size, double dpmX, double dpmY);

class FingerprintDevice final : public QPaintDevice {
public:
    // `dotsPerMeterX/Y`: those of the image the layers draw into for real,
    // so texts are laid out alike.
    FingerprintDevice(QSize size, int dotsPerMeterX, int dotsPerMeterY);
    ~FingerprintDevice() override;
    FingerprintDevice(const FingerprintDevice&) = delete;
    FingerprintDevice& operator=(const FingerprintDevice&) = delete;

    // The fingerprint of everything drawn since the device was made.
    std::uint64_t value() const;
    // Adds drawing done without the painter (PixelPen's lines, dots and
    // sprites: each by what it draws, its kind first).
    void add(std::uint64_t v);
    void addReal(double v);
    void addBytes(const void* data, std::size_t n);
    QPaintEngine* paintEngine() const override;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSize size_;
    int dpmX_, dpmY_;
    std::unique_ptr<FingerprintEngine> engine_;
};

}  // namespace mainwindow
