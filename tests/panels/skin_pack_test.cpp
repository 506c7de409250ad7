/*
 * Builds skin packs in memory, writes them to a temporary folder and reads them back through the
 * entry reader and the image loader. Intact packs check the matching of names, while packs with
 * altered bytes check that the search ends with a result code. Further tests turn a mask picture
 * into a window region, and the last one takes the program's own pictures through the whole path
 * from pack to region.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "mainwindow/panels/skin_art.h"
#include "mainwindow/panels/skin_pack.h"

using namespace panels;

namespace {

// Made before the tests run and never deleted. The arguments are static because Qt refers to them
// for the application's whole life.
const bool appMadeForSkinPackTest = [] {
    static int argc = 1;
    static char name[] = "skin_pack_test";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    return true;
}();

// Each test gets a fixture of its own and with it an empty temporary folder, so packs of one test
// are not seen by another.
class SkinPack : public ::testing::Test {
protected:
    // The file is closed when f goes out of scope, so the bytes are on disk before the caller
    // opens the path. Separate names let one test keep several packs side by side.
    QString write(const QByteArray& bytes, const char* name = "osv2.dat")
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

// Overwrites four bytes with a number, lowest byte first; -3 becomes FD FF FF FF. The cast to
// unsigned keeps the shifts of a negative number well defined. The four bytes must already exist
// in the array.
void putI32(QByteArray& b, qsizetype at, std::int32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = char((std::uint32_t(v) >> (8 * i)) & 0xFF);
}

}  // namespace

TEST_F(SkinPack, FindsAnEntryByItsExactName)
{
    // The third name begins with a capital S, so the search for skin3B3.bmp below must miss it.
    const QString pack = write(BuildSkinPack({{"first.bmp", "AAAA"}, {"skin3B1.bmp", "BBBBBB"}, {"Skin3B3.bmp", "C"}}));
    QByteArray data;
    EXPECT_EQ(ReadSkinPackEntry(pack, "skin3B1.bmp", data), SkinOk);
    EXPECT_EQ(data, QByteArray("BBBBBB"));
    EXPECT_EQ(ReadSkinPackEntry(pack, "skin3b1.bmp", data), SkinNotFound);  // case counts
    EXPECT_EQ(ReadSkinPackEntry(pack, "skin3B3.bmp", data), SkinNotFound);
    EXPECT_EQ(ReadSkinPackEntry(pack, "", data), SkinNotFound);
    EXPECT_EQ(ReadSkinPackEntry(dir.filePath("missing.dat"), "first.bmp", data), SkinFileNotFound);
    // An empty path gives the same result as a file that does not exist.
    EXPECT_EQ(ReadSkinPackEntry(QString(), "first.bmp", data), SkinFileNotFound);
    // The names are stored scrambled, never in the clear.
    QFile f(pack);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("skin3B1"));
}

TEST_F(SkinPack, DamagedPacksEndTheSearchWithinTheFile)
{
    // The pack starts with its magic number at byte 0 and the entry count at byte 4. The first
    // entry follows at byte 8, with its data size at byte 24 and its name length at byte 28. The
    // damage below is aimed at these places.
    const QByteArray good = BuildSkinPack({{"a.bmp", "1234"}, {"b.bmp", "5678"}});
    QByteArray data;

    QByteArray badMagic = good;
    putI32(badMagic, 0, 161076);
    EXPECT_EQ(ReadSkinPackEntry(write(badMagic, "magic.dat"), "a.bmp", data), SkinBadMagic);

    // Shorter than its table promises: the first short read ends the search.
    EXPECT_EQ(ReadSkinPackEntry(write(good.left(good.size() - 6), "short.dat"), "b.bmp", data), SkinNotFound);
    // Twenty bytes end before the first entry's data size at byte 24, so not even one entry can be
    // read.
    EXPECT_EQ(ReadSkinPackEntry(write(good.left(20), "table.dat"), "b.bmp", data), SkinNotFound);

    // Sizes beyond the file are refused before any allocation.
    QByteArray hugeCount = good;
    putI32(hugeCount, 4, 0x7FFFFFFF);
    // The count alone does not spoil the pack: the first entry is intact and is found before the
    // search reaches the end of the file.
    EXPECT_EQ(ReadSkinPackEntry(write(hugeCount, "count.dat"), "a.bmp", data), SkinOk);
    QByteArray hugeName = good;
    putI32(hugeName, 8 + 16 + 4, 0x7FFFFFF0);  // name length of the first entry
    // The search for the second entry has to get past the first, whose name length is broken, and
    // ends there.
    EXPECT_EQ(ReadSkinPackEntry(write(hugeName, "name.dat"), "b.bmp", data), SkinNotFound);
    QByteArray hugeData = good;
    putI32(hugeData, 8 + 16, 0x7FFFFFF0);  // data size of the first entry
    EXPECT_EQ(ReadSkinPackEntry(write(hugeData, "data.dat"), "a.bmp", data), SkinNotFound);
    QByteArray negative = good;
    putI32(negative, 4, -3);
    // With a count below zero there is no entry to look at. The magic number is still right, so
    // the result is SkinNotFound and not SkinBadMagic.
    EXPECT_EQ(ReadSkinPackEntry(write(negative, "negative.dat"), "a.bmp", data), SkinNotFound);
}

TEST_F(SkinPack, LoadersLeaveTheTargetAloneOnFailure)
{
    QImage red(4, 3, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString pack = write(BuildSkinPack({{"red.bmp", BmpBytes(red)}, {"junk.bmp", "not a bitmap"}}));
    QImage img;
    // The missing target is reported although the entry exists.
    EXPECT_EQ(LoadSkinImage(nullptr, pack, "red.bmp"), SkinNoTarget);
    EXPECT_EQ(LoadSkinImage(&img, pack, "red.bmp"), SkinOk);
    EXPECT_EQ(img.size(), QSize(4, 3));
    EXPECT_EQ(img.pixelColor(1, 1), QColor(Qt::red));
    // The entry is in the pack but does not decode as a picture, which gives the same code as a
    // missing entry.
    EXPECT_EQ(LoadSkinImage(&img, pack, "junk.bmp"), SkinNotFound);
    EXPECT_EQ(LoadSkinImage(&img, pack, "none.bmp"), SkinNotFound);
    EXPECT_EQ(LoadSkinImage(&img, QString(), "red.bmp"), SkinFileNotFound);
    // The 4 by 3 picture from the one successful load is still there after three failures.
    EXPECT_EQ(img.size(), QSize(4, 3));
}

TEST(SkinMask, RegionIsTheRunsOfOpaquePixels)
{
    QImage m(10, 3, QImage::Format_RGB32);
    m.fill(Qt::white);
    // White stands for transparent, so an all-white mask gives an empty region.
    EXPECT_TRUE(SkinRegionFromMask(m).isEmpty());
    m.setPixelColor(0, 0, QColor(0, 0, 0));
    // One channel 11 below white is enough to make a pixel opaque, even with the other two at 255;
    // 5 below in all three is not.
    m.setPixelColor(1, 0, QColor(244, 255, 255));  // just outside the tolerance: opaque
    m.setPixelColor(2, 0, QColor(250, 250, 250));  // inside: transparent
    m.setPixelColor(9, 0, QColor(10, 10, 10));
    m.setPixelColor(4, 2, QColor(0, 0, 0));
    const QRegion r = SkinRegionFromMask(m);
    // Row 0 gives the runs 0 to 1 and 9, and row 2 the single pixel 4. Pixel 2 is transparent and
    // ends the first run.
    EXPECT_EQ(r.rectCount(), 3);
    EXPECT_TRUE(r.contains(QPoint(0, 0)));
    EXPECT_TRUE(r.contains(QPoint(1, 0)));
    EXPECT_FALSE(r.contains(QPoint(2, 0)));
    EXPECT_TRUE(r.contains(QPoint(9, 0)));
    EXPECT_FALSE(r.contains(QPoint(5, 1)));
    EXPECT_EQ(r.boundingRect(), QRect(0, 0, 10, 3));
}

TEST_F(SkinPack, TheProgramsOwnSkinsRoundTrip)
{
    std::vector<std::pair<std::string, QByteArray>> entries;
    for (const auto& [name, picture] : DefaultSkinPictures()) entries.emplace_back(name, BmpBytes(picture));
    const QString pack = dir.filePath("osv2.dat");
    ASSERT_TRUE(WriteSkinPack(pack, entries));
    QImage mask;
    // Later checks depend on this mask, so the test stops here if it cannot be loaded.
    ASSERT_EQ(LoadSkinImage(&mask, pack, "skin3BM.bmp"), SkinOk);
    EXPECT_EQ(mask.size(), QSize(kConningWidth, kConningHeight));
    const QRegion shape = SkinRegionFromMask(mask);
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));  // rounded corner cut away
    EXPECT_TRUE(shape.contains(QPoint(kConningWidth / 2, kConningHeight / 2)));
    QImage skin;
    EXPECT_EQ(LoadSkinImage(&skin, pack, "skin3C3.bmp"), SkinOk);
    EXPECT_EQ(skin.size(), QSize(kAutopilotWidth, kAutopilotHeight));
}
