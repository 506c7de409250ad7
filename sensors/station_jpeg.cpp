/*
 * Compresses a QImage to JPEG in memory through TurboJPEG, converting the pixels first where
 * needed.
 */
#include "sensors/station_jpeg.h"

#include <turbojpeg.h>

#include <algorithm>

namespace sensors {

QByteArray EncodeJpeg(const QImage& image, int quality)
{
    if (image.isNull()) return {};
    // 32-bit pixels as the platform stores them: B, G, R, X in memory.
    const QImage src = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
        ? image
        : image.convertToFormat(QImage::Format_RGB32);
    tjhandle tj = tjInitCompress();
    if (!tj) return {};
    // Null with size 0 makes the library allocate the output buffer itself, which is why tjFree
    // must release it.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, src.constBits(), src.width(), int(src.bytesPerLine()), src.height(), TJPF_BGRX, &out,
                               &size, TJSAMP_420, std::clamp(quality, 1, 100), TJFLAG_FASTDCT);
    QByteArray bytes;
    // QByteArray copies the bytes, so the buffer can be freed right after.
    if (rc == 0 && out) bytes = QByteArray(reinterpret_cast<const char*>(out), qsizetype(size));
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

}  // namespace sensors
