// JPEG pictures of the station link (screen dump and remote chart view),
// encoded with libjpeg-turbo.
#pragma once

#include <QByteArray>
#include <QImage>

namespace sensors {

inline constexpr int kStationJpegQuality = 75;

// The JPEG bytes of an image; empty for a null image or when encoding fails.
QByteArray EncodeJpeg(const QImage& image, int quality = kStationJpegQuality);

}  // namespace sensors
