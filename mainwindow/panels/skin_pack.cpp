/*
 * Reads and writes skin packs and turns mask pictures into widget shapes. A pack is a magic
 * number, an entry count, a table of 64-bit offsets, then blocks of data size, name length, XORed
 * name and data, with the integers little-endian. ReadSkinPackEntry finds a block, LoadSkinImage
 * decodes it and LoadSkinRegion applies it as a widget's mask. BuildSkinPack writes the same
 * layout, so reader and writer must change together.
 */
#include "mainwindow/panels/skin_pack.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>
#include <QWidget>

#include <cstring>

namespace panels {

namespace {

// Assembled by shifts, so the result does not depend on the machine's byte order: 01 02 00 00
// gives 513. A short read returns false and leaves v untouched.
bool readI32(QFile& f, std::int32_t& v)
{
    unsigned char b[4];
    if (f.read(reinterpret_cast<char*>(b), 4) != 4) return false;
    v = std::int32_t(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                     std::uint32_t(b[3]) << 24);
    return true;
}

bool readI64(QFile& f, std::int64_t& v)
{
    unsigned char b[8];
    if (f.read(reinterpret_cast<char*>(b), 8) != 8) return false;
    std::uint64_t u = 0;
    // Starts at the last byte because it is the most significant one; each later step shifts it
    // further up.
    for (int i = 7; i >= 0; --i) u = u << 8 | b[i];
    v = std::int64_t(u);
    return true;
}

void putI32(QByteArray& out, std::int32_t v)
{
    const auto u = std::uint32_t(v);
    for (int i = 0; i < 4; ++i) out.append(char((u >> (8 * i)) & 0xFF));
}

void putI64(QByteArray& out, std::int64_t v)
{
    const auto u = std::uint64_t(v);
    for (int i = 0; i < 8; ++i) out.append(char((u >> (8 * i)) & 0xFF));
}

}  // namespace

// Walks the offset table and returns the first entry whose name matches, so a later duplicate is
// never reached. A malformed block ends the search with SkinNotFound, even if good entries follow.
// data is assigned only on success.
int ReadSkinPackEntry(const QString& packFile, const std::string& entryName, QByteArray& data)
{
    if (packFile.isEmpty()) return SkinFileNotFound;
    QFile f(packFile);
    if (!f.open(QIODevice::ReadOnly)) return SkinFileNotFound;
    const std::int64_t fileSize = f.size();
    std::int32_t magic = 0;
    if (!readI32(f, magic) || magic != kSkinPackMagic) return SkinBadMagic;
    if (entryName.empty()) return SkinNotFound;
    std::int32_t n = 0;
    if (!readI32(f, n) || n < 0) return SkinNotFound;
    // The table never holds more offsets than the file has room for.
    const std::int64_t room = (fileSize - 8) / 8;
    // A 100-byte file has room for 11 offsets, so a claimed count of a million is cut to 11 before
    // memory is reserved. room cannot be negative, as 8 bytes have already been read.
    const std::int64_t count = std::min<std::int64_t>(n, room);
    std::vector<std::int64_t> offsets;
    offsets.reserve(std::size_t(count));
    for (std::int64_t i = 0; i < count; ++i) {
        std::int64_t off = 0;
        if (!readI64(f, off)) break;
        offsets.push_back(off);
    }
    for (const std::int64_t off : offsets) {
        // A block needs at least 8 bytes for its two lengths, hence the upper limit.
        if (off < 0 || off > fileSize - 8 || !f.seek(off)) break;
        std::int32_t size = 0, nameLength = 0;
        if (!readI32(f, size) || !readI32(f, nameLength)) break;
        // The name length is checked against the rest of the file before the read, in 64 bits so
        // that the comparison cannot overflow.
        if (nameLength < 0 || size < 0 || std::int64_t(nameLength) > fileSize - off - 8) break;
        const QByteArray name = f.read(nameLength);
        if (name.size() != nameLength) break;
        if (std::size_t(nameLength) != entryName.size()) continue;
        // Stored names are XORed with kSkinNameKey, and applying the same key again restores them.
        bool same = true;
        for (int i = 0; i < nameLength && same; ++i)
            same = char(std::uint8_t(name[i]) ^ kSkinNameKey) == entryName[std::size_t(i)];
        if (!same) continue;
        if (std::int64_t(size) > fileSize - off - 8 - nameLength) return SkinNotFound;
        QByteArray block = f.read(size);
        if (block.size() != size) return SkinNotFound;
        data = std::move(block);
        return SkinOk;
    }
    return SkinNotFound;
}

// Decodes into a local image first, so the caller's picture stays as it was on every failure. Data
// that does not decode is reported as SkinNotFound.
int LoadSkinImage(QImage* image, const QString& packFile, const std::string& entryName)
{
    if (!image) return SkinNoTarget;
    if (packFile.isEmpty()) return SkinFileNotFound;
    if (entryName.empty()) return SkinNotFound;
    QByteArray data;
    const int r = ReadSkinPackEntry(packFile, entryName, data);
    if (r != SkinOk) return r;
    QImage loaded;
    if (!loaded.loadFromData(data, "BMP")) return SkinNotFound;
    *image = std::move(loaded);
    return SkinOk;
}

// All three channels must be near white; one darker channel keeps the pixel in the panel.
bool IsMaskTransparent(QRgb pixel)
{
    constexpr int lo = 255 - kMaskTolerance;
    return qRed(pixel) >= lo && qGreen(pixel) >= lo && qBlue(pixel) >= lo;
}

// Turns each row into one-pixel-high runs of opaque pixels: two white, three black, one white
// gives a run at x 2, width 3. Scanning down and rightwards yields the sorted, non-touching
// rectangles that QRegion::setRects requires.
QRegion SkinRegionFromMask(const QImage& mask)
{
    const QImage m = mask.convertToFormat(QImage::Format_RGB32);
    QRegion region;
    std::vector<QRect> rects;
    for (int y = 0; y < m.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(m.constScanLine(y));
        int x = 0;
        while (x < m.width()) {
            while (x < m.width() && IsMaskTransparent(row[x])) ++x;
            const int x0 = x;
            while (x < m.width() && !IsMaskTransparent(row[x])) ++x;
            // A row ending in white leaves x equal to x0, which must not add an empty rectangle.
            if (x > x0) rects.emplace_back(x0, y, x - x0, 1);
        }
    }
    region.setRects(rects.data(), int(rects.size()));
    return region;
}

// On failure the widget keeps the mask it had.
bool LoadSkinRegion(QWidget* panel, const QString& packFile, const std::string& entryName)
{
    if (!panel) return false;
    QImage mask;
    if (LoadSkinImage(&mask, packFile, entryName) != SkinOk || mask.isNull()) return false;
    panel->setMask(SkinRegionFromMask(mask));
    return true;
}

QByteArray BuildSkinPack(const std::vector<std::pair<std::string, QByteArray>>& entries)
{
    QByteArray out;
    putI32(out, kSkinPackMagic);
    putI32(out, std::int32_t(entries.size()));
    // Blocks start after the 8-byte header and the table: 56 for six entries. An 11-letter name
    // with 100 bytes of data puts the next block at 175. Both loops must run in the same order or
    // the offsets point to the wrong blocks.
    std::int64_t at = 8 + 8 * std::int64_t(entries.size());
    for (const auto& [name, data] : entries) {
        putI64(out, at);
        at += 8 + std::int64_t(name.size()) + data.size();
    }
    for (const auto& [name, data] : entries) {
        putI32(out, std::int32_t(data.size()));
        putI32(out, std::int32_t(name.size()));
        for (const char c : name) out.append(char(std::uint8_t(c) ^ kSkinNameKey));
        out.append(data);
    }
    return out;
}

bool WriteSkinPack(const QString& packFile, const std::vector<std::pair<std::string, QByteArray>>& entries,
                   QString* error)
{
    // QSaveFile replaces the target only on commit, so a failed write leaves an existing pack
    // intact.
    QSaveFile f(packFile);
    if (!f.open(QIODevice::WriteOnly) || f.write(BuildSkinPack(entries)) < 0 || !f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

QByteArray BmpBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "BMP");
    return bytes;
}

}  // namespace panels
