/*
 * Checks display formatting and small conversion helpers against exact texts and values, mostly as
 * tables of cases run in a loop. Positions, distances and travel times become texts, day numbers
 * become seconds since 1970, and system error codes become Winsock numbers and then messages. The
 * image tests compare single pixels and need the shared QGuiApplication before they build a
 * cursor. The rest covers the data set list and independence from the process locale.
 */
#include "core/formatting.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <netdb.h>

using namespace core;

namespace {

// The position texts carry the degree sign as the single byte 0xB0.
std::string withDegree(std::string text)
{
    for (char& c : text) {
        if (c == '@') c = kDegreeSign;
    }
    return text;
}

// Built on the first call and then reused. argc and argv are static too, because QGuiApplication
// keeps referring to them for its whole lifetime.
QGuiApplication& guiApp()
{
    static int argc = 1;
    static char name[] = "formatting_test";
    static char* argv[] = {name, nullptr};
    // The platform has to be chosen before the application is constructed. The offscreen one needs
    // no display, and a value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) { qputenv("QT_QPA_PLATFORM", "offscreen"); }
    static QGuiApplication app(argc, argv);
    return app;
}

}  // namespace

TEST(FormatLatLonTest, HemispheresAndTruncation)
{
    struct Case {
        // Ten-thousandths of a minute, 600000 to the degree: 35523456 is 59 * 600000 + 123456,
        // that is 59 degrees 12.3456 minutes, cut to 12.345.
        std::int32_t value;
        bool lon;
        const char* text;
    };
    const Case cases[] = {
        {35523456, false, " 59@ 12.345' N"},  {-35523456, true, "059@ 12.345' W"},
        {-35523456, false, " 59@ 12.345' S"}, {35523456, true, "059@ 12.345' E"},
        {0, false, " 00@ 00.000' N"},       // zero is north
        {0, true, "000@ 00.000' E"},        // and east
        {-1, false, " 00@ 00.000' S"},      // a tenth of a ten-thousandth south
        {599999, false, " 00@ 59.999' N"},  // 59.9999 minutes truncate to 59.999
        {-599999, true, "000@ 59.999' W"},    {600000, false, " 01@ 00.000' N"},
        {54000000, false, " 90@ 00.000' N"},  {108000000, true, "180@ 00.000' E"},
        {-108000000, true, "180@ 00.000' W"}, {INT32_MIN, true, "3579@ 08.364' W"},  // out of range, but no overflow
    };
    for (const Case& c : cases) { EXPECT_EQ(FormatLatLon(c.value, c.lon), withDegree(c.text)) << c.value; }
    // The table takes its degree sign from kDegreeSign, so this check alone fixes the byte itself.
    // Index 3 follows the three characters of the degrees.
    EXPECT_EQ(FormatLatLon(35523456, false)[3], '\xB0');
}

TEST(FormatDistanceTest, UnitsAndRounding)
{
    struct Case {
        bool force;
        double nm;
        const char* text;
        bool metres;
    };
    // Without force, values below 0.1 turn into metres at 1851.8518 m per mile: 0.0999 gives 185.
    // Miles show two decimals up to 10, one up to 100 and none above. Forced distances above 10000
    // m become kilometres, and the result is still true for them.
    const Case cases[] = {
        {false, 0.05, "93", true},     {false, 12.34, "12.3", false},
        {true, 10.0, "19.", true},  // 18,518 m shown in km with a full stop
        {false, 0.1, "0.10", false},   {false, 0.0999, "185", true},
        {false, 10.0, "10.00", false}, {false, 100.0, "100.0", false},
        {false, 100.5, "100", false},  // %.0f rounds half to even
        {false, 123.6, "124", false},  {true, 5.0, "9259", true},
        {true, 5.4, "10000", true},  // 9999.99 m: not above 10000
        {false, 0.0, "0", true},       {false, -1.0, "-1852", true},
    };
    for (const Case& c : cases) {
        std::string text = "old";
        EXPECT_EQ(FormatDistance(c.force, c.nm, text), c.metres) << c.nm;
        EXPECT_EQ(text, c.text) << c.nm;
    }
    std::string text;
    FormatDistance(false, 1e300, text);  // huge, still a whole text
    EXPECT_EQ(text.size(), 301u);
}

TEST(FormatEtaTest, Table)
{
    struct Case {
        float d, s;
        const char* text;
    };
    // The time is d / s in hours: 1 / 7 h is 8.571 minutes, shown as 8 m. 34 s. From one hour on
    // the seconds are dropped, and from one day on the days come first. A speed of zero or below,
    // a NaN or a huge quotient gives the dots.
    const Case cases[] = {
        {1.0F, 0.0F, ".............. "},  {1.0F, -3.0F, ".............. "},   {1.0F, 2.0F, "30 m. 00 s."},
        {48.5F, 1.0F, "2 d. 0 h. 30 m."}, {10.0F, 10.0F, "1 h. 00 m."},       {0.0F, 10.0F, "0 m. 00 s."},
        {1.0F, 3.0F, "20 m. 00 s."},      {25.0F, 1.0F, "1 d. 1 h. 00 m."},   {23.99F, 1.0F, "23 h. 59 m."},
        {1.0F, 7.0F, "8 m. 34 s."},       {1e30F, 1e-30F, ".............. "},  // too long to tell
        {NAN, 1.0F, ".............. "},   {1.0F, NAN, ".............. "},
    };
    for (const Case& c : cases) { EXPECT_EQ(FormatEta(c.d, c.s), c.text) << c.d << " / " << c.s; }
}

TEST(DateTimeToTimeTest, DaysAndLimits)
{
    // Tests run with TZ=UTC.
    struct Case {
        double in;
        double after;
        std::int32_t out;
    };
    // Day 25569 is 1970-01-01, and one second is added to midnight: (45000 - 25569) * 86400 + 1 =
    // 1678838401. Failure returns -1 in two ways: a value outside the accepted range is also reset
    // to 0, while 100000.0 keeps its value because only the seconds do not fit.
    const Case cases[] = {
        {25569.0, 25569.0, 1},           // 1970-01-01 00:00:01
        {25569.75, 25569.75, 1},         // the time of day is dropped
        {45000.5, 45000.5, 1678838401},  // 2023-03-15 00:00:01
        {150000.0, 0.0, -1},             // out of range: value set to 0
        {-1.0, 0.0, -1},
        {0.0, 0.0, -1},                  // 1899 does not fit
        {100000.0, 100000.0, -1},        // 2173: beyond 32 bits
        {50424.0, 50424.0, 2147472001},  // 2038-01-19, the last whole day
        {NAN, 0.0, -1},
    };
    for (const Case& c : cases) {
        double v = c.in;
        EXPECT_EQ(DateTimeToTime(v), c.out) << c.in;
        if (std::isnan(c.after)) continue;
        EXPECT_EQ(v, c.after) << c.in;
    }
}

TEST(WinsockErrorTextTest, MessagesAndMappings)
{
    EXPECT_EQ(WinsockErrorText(10060), "#10060 Connection timed out. ");
    EXPECT_EQ(WinsockErrorText(10013), "#10013 Permissin denied");
    EXPECT_EQ(WinsockErrorText(10051), "#10051 Network is unreachable. ");
    EXPECT_EQ(WinsockErrorText(11004), "#11004 Valid name, no data record of requested type.");
    EXPECT_EQ(WinsockErrorText(10004), "#10004 Interrupted function call.");
    EXPECT_EQ(WinsockErrorText(5), "Error #: 5");
    EXPECT_EQ(WinsockErrorText(10059), "Error #: 10059");
    EXPECT_EQ(WinsockErrorText(-1), "Error #: -1");

    EXPECT_EQ(WinsockCodeFromErrno(ECONNREFUSED), 10061);
    EXPECT_EQ(WinsockCodeFromErrno(ETIMEDOUT), 10060);
    EXPECT_EQ(WinsockCodeFromErrno(EADDRINUSE), 10048);
    EXPECT_EQ(WinsockCodeFromErrno(EWOULDBLOCK), 10035);
    EXPECT_EQ(WinsockCodeFromErrno(EHOSTUNREACH), 10065);
    // An errno without a Winsock counterpart passes through unchanged, whereas an unknown socket
    // error below gives 0.
    EXPECT_EQ(WinsockCodeFromErrno(EIO), EIO);
    EXPECT_EQ(WinsockCodeFromResolverError(EAI_NONAME), 11001);
    EXPECT_EQ(WinsockCodeFromResolverError(EAI_AGAIN), 11002);
    EXPECT_EQ(WinsockCodeFromResolverError(0), 0);
    EXPECT_EQ(WinsockCodeFromSocketError(QAbstractSocket::ConnectionRefusedError), 10061);
    EXPECT_EQ(WinsockCodeFromSocketError(QAbstractSocket::HostNotFoundError), 11001);
    EXPECT_EQ(WinsockCodeFromSocketError(QAbstractSocket::SocketTimeoutError), 10060);
    EXPECT_EQ(WinsockCodeFromSocketError(QAbstractSocket::UnknownSocketError), 0);
    // Every mapped code has a message.
    for (int e : {EINTR, EACCES, EINVAL, EMFILE, EINPROGRESS, ENOTCONN, ECONNRESET, EPIPE, ENETDOWN}) {
        // A known code starts with #, the fallback text with E, so the first character tells them
        // apart.
        EXPECT_EQ(WinsockErrorText(WinsockCodeFromErrno(e)).front(), '#') << e;
    }
}

TEST(SwapRgbTest, RedAndBlueExchanged)
{
    static_assert(SwapRgb(0x00112233u) == 0x00332211u);
    // The top byte is cleared as well, so swapping twice restores only values whose top byte is
    // zero.
    EXPECT_EQ(SwapRgb(0xFF112233u), 0x00332211u);
    EXPECT_EQ(SwapRgb(0x0000FF00u), 0x0000FF00u);
    EXPECT_EQ(SwapRgb(SwapRgb(0x00ABCDEFu)), 0x00ABCDEFu);
}

TEST(ImageHelpersTest, CursorMasks)
{
    QImage src(3, 2, QImage::Format_RGB32);
    src.fill(QColor(0xFF, 0x00, 0xFF));  // magenta: transparent
    src.setPixel(1, 0, qRgb(10, 20, 30));
    src.setPixel(2, 1, qRgb(0, 0, 0));
    QImage mask;
    QImage colour;
    // Transparent pixels become white in the mask and black in the colour image. The opaque black
    // pixel at (2, 1) is black in both, so only the mask tells it from a transparent one.
    ASSERT_TRUE(MakeCursorMasks(src, 0xFF00FFu, mask, colour));
    EXPECT_EQ(mask.size(), src.size());
    EXPECT_EQ(mask.pixel(0, 0) & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(colour.pixel(0, 0) & 0xFFFFFFu, 0x000000u);
    EXPECT_EQ(mask.pixel(1, 0) & 0xFFFFFFu, 0x000000u);
    EXPECT_EQ(colour.pixel(1, 0) & 0xFFFFFFu, 0x0A141Eu);
    EXPECT_EQ(mask.pixel(2, 1) & 0xFFFFFFu, 0x000000u);
    EXPECT_FALSE(MakeCursorMasks(QImage(), 0, mask, colour));

    // QCursor and QPixmap need an existing QGuiApplication, so it is created before the first
    // cursor call; the mask checks above handle only QImage objects.
    guiApp();
    EXPECT_FALSE(CursorFromBitmap(QImage(), 0xFF00FFu, 0, 0).has_value());
    const auto cursor = CursorFromBitmap(src, 0xFF00FFu, 1, 1);
    ASSERT_TRUE(cursor.has_value());
    EXPECT_EQ(cursor->hotSpot(), QPoint(1, 1));
    const QImage shown = cursor->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
    EXPECT_EQ(shown.pixel(1, 0), qRgba(10, 20, 30, 255));
}

TEST(ImageHelpersTest, SwapImageColours)
{
    auto make = [] {
        QImage img(2, 2, QImage::Format_RGB32);
        img.setPixel(0, 0, qRgb(255, 0, 0));
        img.setPixel(1, 0, qRgb(0, 255, 0));
        img.setPixel(0, 1, qRgb(255, 255, 255));
        img.setPixel(1, 1, qRgb(1, 2, 3));
        return img;
    };
    std::vector<QImage> list{make(), make()};
    // Colours are 0xRRGGBB, and from[i] is replaced by to[i]; the pairs run in order, each over
    // the result of the earlier ones.
    const std::uint32_t from[] = {0xFF0000u, 0x00FF00u};
    const std::uint32_t to[] = {0x00FF00u, 0x0000FFu};
    // Red becomes green and then, green being later in the list, blue.
    SwapImageColours(&list, 0, from, -1, nullptr, to);
    const QImage& r = list[0];
    EXPECT_EQ(r.pixel(0, 0), qRgba(0, 0, 255, 255));
    EXPECT_EQ(r.pixel(1, 0), qRgba(0, 0, 255, 255));
    EXPECT_EQ(qAlpha(r.pixel(0, 1)), 0);  // white is transparent
    EXPECT_EQ(r.pixel(1, 1), qRgba(1, 2, 3, 255));
    EXPECT_EQ(list[1].pixel(0, 0) & 0xFFFFFFu, 0xFF0000u);  // the other image untouched

    // Into another list and index.
    std::vector<QImage> target(3);
    SwapImageColours(&list, 1, std::span(from, 1), 2, &target, std::span(to, 1));
    EXPECT_EQ(target[2].pixel(0, 0), qRgba(0, 255, 0, 255));
    EXPECT_TRUE(target[0].isNull());

    // Nothing happens on bad arguments.
    const std::vector<QImage> before = list;
    SwapImageColours(nullptr, 0, from, -1, nullptr, to);
    SwapImageColours(&list, 2, from, -1, nullptr, to);
    SwapImageColours(&list, -1, from, -1, nullptr, to);
    SwapImageColours(&list, 1, from, 5, nullptr, to);
    SwapImageColours(&list, 1, {}, -1, nullptr, {});
    SwapImageColours(&list, 1, from, -1, nullptr, std::span(to, 1));
    EXPECT_EQ(list[1], before[1]);
}

TEST(DataSetListTest, RebuildKeepsUncheckedAndSkipsServiceSets)
{
    const std::vector<DataSetListEntry> current = {{"Baltic", false}, {"North Sea", true}, {"Old", false}};
    const std::vector<std::string> sets = {"North Sea",     "",         "Baltic", "CHART SUPPLEMENTARY INFORMATION",
                                           "ChartletsBase", "TestBase", "Norway"};
    // The order comes from sets, not from current: Old is missing there and drops out, Norway is
    // new and starts checked, Baltic stays unchecked.
    const auto out = RebuildDataSetList(current, sets);
    const std::vector<DataSetListEntry> want = {{"North Sea", true}, {"Baltic", false}, {"Norway", true}};
    EXPECT_EQ(out, want);
    // Each row adds 16 to a base of 6: 3 * 16 + 6 = 54. Seven entries give only 86, the height of
    // five rows, so the list stops growing.
    EXPECT_EQ(DataSetListHeight(7), 86);
    EXPECT_EQ(DataSetListHeight(0), 6);
    EXPECT_EQ(DataSetListHeight(3), 54);
}

TEST(FormatDistanceTest, DecimalPointWhateverTheLocale)
{
    // A process locale with a decimal comma must not change the texts.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that old points to.
    const std::string saved = old != nullptr ? old : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) { GTEST_SKIP() << "no German locale installed"; }
    std::string text;
    FormatDistance(false, 12.34, text);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "12.3");
}
