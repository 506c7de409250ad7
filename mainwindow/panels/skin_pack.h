// The skin pack "osv2.dat": one file holding the bitmaps of the skinned
// panels (the skin per colour scheme and the mask that shapes the window).
//
// Layout, little-endian: magic int32 161075, entry count int32 n, n int64
// absolute entry offsets; each entry: data size int32 s, name length int32 L,
// L name bytes (each XOR `kSkinNameKey`, no terminator), s bytes of a whole
// BMP file.  The pack is read again on every load, nothing is cached.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRegion>
#include <QString>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace panels {

inline constexpr std::int32_t kSkinPackMagic = 161075;
inline constexpr std::uint8_t kSkinNameKey = 0xA7;
inline constexpr const char* kSkinPackFile = "osv2.dat";

// Result codes of the reader and loaders (the numbers of the system errors
// they stand for).
enum SkinResult : int {
    SkinOk = 0,
    SkinFileNotFound = 2,  // the pack cannot be opened, or no file name
    SkinNoTarget = 6,      // no picture to load into
    SkinBadMagic = 13,     // not a skin pack
    SkinNotFound = 1814,   // no such entry, no entry name, or its data are unreadable
};

// Finds an entry by its exact name.  Every size read from the file is held
// against the file's size before anything is allocated or read, so a damaged
// pack ends the search (SkinNotFound) instead of asking for absurd memory.
int ReadSkinPackEntry(const QString& packFile, const std::string& entryName, QByteArray& data);

// Loads an entry's bitmap into an image; the image is left as it was unless
// the result is SkinOk.  A block that is no readable bitmap is SkinNotFound.
int LoadSkinImage(QImage* image, const QString& packFile, const std::string& entryName);

// The key colour of the masks: white, with a tolerance of 10 per channel.
inline constexpr int kMaskTolerance = 10;
// True when a mask pixel counts as transparent (every channel in 245..255).
bool IsMaskTransparent(QRgb pixel);
// The window shape of a mask: one rectangle per run of opaque pixels in each
// row (top row first).  An all-white mask gives an empty region.
QRegion SkinRegionFromMask(const QImage& mask);
// Cuts the panel's shape from the mask entry; false (and the panel left
// rectangular) when the mask cannot be loaded.
bool LoadSkinRegion(QWidget* panel, const QString& packFile, const std::string& entryName);

// Writes a pack of the given (name, BMP bytes) entries.
QByteArray BuildSkinPack(const std::vector<std::pair<std::string, QByteArray>>& entries);
bool WriteSkinPack(const QString& packFile, const std::vector<std::pair<std::string, QByteArray>>& entries,
                   QString* error = nullptr);
// The BMP file bytes of an image.
QByteArray BmpBytes(const QImage& image);

}  // namespace panels
