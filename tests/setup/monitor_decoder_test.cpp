// The monitor's sentence decoder: which valid sentences light which sensor
// rows, checksums, bounded sentences and fields, and the received-data panel.
#include "setup/monitor_decoder.h"
#include "setup/port_settings.h"
#include "setup/received_panel.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace setup;

namespace {

// NMEA checksum appended: "$GPGGA,...*hh\r\n".
std::string Nmea(const std::string& body)
{
    // The sum is the XOR of the characters after the start character, hence the loop from 1. The
    // body must be passed without its '*'. The tail needs six bytes with its terminating null, so
    // eight are enough.
    unsigned sum = 0;
    for (std::size_t i = 1; i < body.size(); ++i) sum ^= static_cast<unsigned char>(body[i]);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return body + tail;
}

// The decoder works on `rec` itself: the tests change ports, codes and speeds after it is built
// and expect it to follow. `rec` therefore has to stay declared before `decoder`.
struct Fixture {
    core::SetupRec rec{};
    MonitorDecoder decoder{rec};
    ReceivedPanel panel;
    Fixture()
    {
        // With zeroes throughout, no row names port 2 until `Slot` says so, and no port has a
        // speed. A test that expects text in the panel from a COM port must set `port_baud`
        // itself.
        std::memset(static_cast<void*>(&rec), 0, sizeof rec);
        decoder.setSink(&panel);
    }
    // `port` counts from 1, while the source given to `Process` counts from 0: a row on port 2
    // listens to source 1. Both values are narrowed to one byte, so keep them below 256.
    void Slot(int slot, int port, int code)
    {
        rec.sensor_table.sensor_port[slot] = static_cast<std::uint8_t>(port);
        rec.sensor_table.sensor_id[slot] = static_cast<std::uint8_t>(code);
    }
    // Compares with the full value and not with "above zero", so it holds just after a sentence
    // has lit the row, before a count-down has touched the counter.
    bool Lit(int slot) const { return decoder.counters()[std::size_t(slot)] == MonitorDecoder::kLit; }
    // Puts every counter to -1, the dark value, so that a later `Lit` can't be answered by an
    // earlier sentence.
    void Reset() { decoder.counters().fill(-1); }
};

// Ends in '*', two hex digits, CR and LF. Tests below count from the end: the first digit is at
// size - 4, the second at size - 3.
const std::string kGga = Nmea("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");

}  // namespace

TEST(MonitorDecoder, TypeTable)
{
    // The two talker letters don't matter, so GP and IN give the same index, but the start
    // character does: "!AIVDM" is type 22, "$AIVDM" is 0, the index for an unknown sentence.
    EXPECT_EQ(MonitorDecoder::TypeIndex("$GPGGA"), 1);
    EXPECT_EQ(MonitorDecoder::TypeIndex("$INGGA"), 1);
    EXPECT_EQ(MonitorDecoder::TypeIndex("!AIVDM"), 22);
    EXPECT_EQ(MonitorDecoder::TypeIndex("$AIVDM"), 0);
    EXPECT_EQ(MonitorDecoder::TypeIndex("$GPBRG"), 26);
    EXPECT_EQ(MonitorDecoder::TypeIndex("$GPXXX"), 0);
    // 360.0 itself still counts as a valid angle; only values beyond it or below zero are refused.
    EXPECT_TRUE(MonitorDecoder::AngleOutOfRange(-0.1));
    EXPECT_TRUE(MonitorDecoder::AngleOutOfRange(360.5));
    EXPECT_FALSE(MonitorDecoder::AngleOutOfRange(360.0));
}

TEST(MonitorDecoder, RowsLightForTheirPortAndSentence)
{
    // `slot` is the row, `port` the port code it listens to and `code` the sentence chosen for it.
    // Every sentence arrives on source 1, so port 2 matches and port 3 doesn't.
    struct Case {
        const char* what;
        int slot, port, code;
        std::string sentence;
        bool lights;
    };
    // Most refusals are a lit case with one thing changed, so a failure points to one rule. Fields
    // are judged for the row that wants them: a VHW without headings lights the log row 6 but not
    // the heading row 4, and an RMC without a course leaves row 3 dark. Sentences are built with a
    // correct checksum, so a dark row comes from content, port or choice.
    const Case cases[] = {
        {"GGA on GGA", 0, 2, 1, kGga, true},
        {"GGA on GLL choice", 0, 2, 2, kGga, false},
        {"GGA on another port", 0, 3, 1, kGga, false},
        {"GGA without fix", 0, 2, 1, Nmea("$GPGGA,123519,4807.038,N,01131.000,E,0,00,,,M,,M,,"), false},
        {"GGA west", 1, 2, 1, Nmea("$GPGGA,123519,4807.038,S,01131.000,W,2,08,0.9,5.4,M,46.9,M,,"), true},
        {"GGA bad hemisphere", 0, 2, 1, Nmea("$GPGGA,123519,4807.038,X,01131.000,E,1,08,0.9,5.4,M,46.9,M,,"), false},
        {"GGA empty position", 0, 2, 1, Nmea("$GPGGA,123519,,,,,1,08,0.9,5.4,M,46.9,M,,"), false},
        {"GNS", 0, 2, 0, Nmea("$GNGNS,122310.2,3722.425671,N,12258.856215,W,AAN,14,0.9,1005.543,6.5,,"), true},
        {"GNS no fix", 0, 2, 0, Nmea("$GNGNS,122310.2,3722.425671,N,12258.856215,W,NN,0,,,,,"), false},
        {"GLL", 0, 2, 2, Nmea("$GPGLL,4916.45,N,12311.12,W,225444,A,A"), true},
        {"GLL without mode", 0, 2, 2, Nmea("$GPGLL,4916.45,N,12311.12,W,225444,A"), false},
        {"GLL void", 0, 2, 2, Nmea("$GPGLL,4916.45,N,12311.12,W,225444,V,N"), false},
        {"RMC position", 0, 2, 3, Nmea("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), true},
        {"RMC course", 2, 2, 11, Nmea("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), true},
        {"RMC status V", 0, 2, 3, Nmea("$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), false},
        {"RMC status V course", 2, 2, 11, Nmea("$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,,"), false},
        {"RMC no course", 3, 2, 11, Nmea("$GPRMC,123519,A,4807.038,N,01131.000,E,0.0,,230394,,"), false},
        {"VTG", 2, 2, 10, Nmea("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K"), true},
        {"VTG no course", 2, 2, 10, Nmea("$GPVTG,,T,,M,005.5,N,010.2,K"), false},
        {"HDT", 4, 2, 20, Nmea("$HEHDT,274.07,T"), true},
        {"HDT magnetic", 5, 2, 20, Nmea("$HEHDT,274.07,M"), false},
        {"HDT out of range", 4, 2, 20, Nmea("$HEHDT,400.0,T"), false},
        {"OSD heading", 4, 2, 21, Nmea("$RAOSD,035.1,A,036.0,P,12.3,P,,,N"), true},
        {"OSD water speed", 6, 2, 41, Nmea("$RAOSD,035.1,A,036.0,P,12.3,P,,,N"), true},
        {"VHW heading", 5, 2, 22, Nmea("$VWVHW,123.4,T,120.1,M,10.5,N,19.4,K"), true},
        {"VHW log without heading", 6, 2, 40, Nmea("$VWVHW,,T,,M,10.5,N,19.4,K"), true},
        {"VHW heading missing", 4, 2, 22, Nmea("$VWVHW,,T,,M,10.5,N,19.4,K"), false},
        {"VBW", 6, 2, 42, Nmea("$VMVBW,10.1,0.2,A,10.3,0.1,A,,V,,V"), true},
        {"VBW void", 6, 2, 42, Nmea("$VMVBW,10.1,0.2,V,10.3,0.1,A,,V,,V"), false},
        {"DPT", 12, 2, 30, Nmea("$SDDPT,12.4,0.5"), true},
        {"DBT on DPT choice", 12, 2, 30, Nmea("$SDDBT,7.7,f,2.3,M,1.3,F"), false},
        {"DBT", 12, 2, 31, Nmea("$SDDBT,7.7,f,2.3,M,1.3,F"), true},
        {"TTM", 7, 2, 0, Nmea("$RATTM,11,1.5,123.4,T,12.0,271.2,T,0.3,12.4,N,TARGET,T,,123519,A"), true},
        {"TTM query", 8, 2, 0, Nmea("$RATTM,11,1.5,123.4,T,12.0,271.2,T,0.3,12.4,N,,Q,,123519,A"), true},
        {"TTM kilometres", 7, 2, 0, Nmea("$RATTM,11,1.5,123.4,T,12.0,271.2,T,0.3,12.4,K,,T,,123519,A"), false},
        {"TTM lost zero distance", 7, 2, 0, Nmea("$RATTM,11,0.0,123.4,T,12.0,271.2,T,0.3,12.4,N,,L,,,A"), false},
        {"RSD", 9, 2, 0, Nmea("$RARSD,0.5,30,,,1.2,45,,,0.3,10,6.0,N,N"), true},
        {"MWV", 13, 2, 0, Nmea("$WIMWV,214.8,R,0.1,K,A"), true},
        {"WPL", 14, 2, 0, Nmea("$GPWPL,4917.16,N,12310.64,W,003"), true},
        {"RTE", 14, 2, 0, Nmea("$GPRTE,1,1,c,0,W3IWI,DRIVWY,32CEDR"), true},
        {"VDM", 11, 2, 0, Nmea("!AIVDM,1,1,,A,13aEOK?P00PD2wVMdLDRhgvL289?,0"), true},
        {"VDO position", 1, 2, 4, Nmea("!AIVDO,1,1,,,B3aEOK?P00PD2wVMdLDRhgvL289?,0"), true},
        {"VDO heading", 5, 2, 23, Nmea("!AIVDO,1,1,,,B3aEOK?P00PD2wVMdLDRhgvL289?,0"), true},
        {"VDO AIS row", 11, 2, 0, Nmea("!AIVDO,1,1,,,B3aEOK?P00PD2wVMdLDRhgvL289?,0"), true},
        {"ZDA", 0, 2, 1, Nmea("$GPZDA,201530.00,04,07,2002,00,00"), false},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so that neither a lit counter nor a leftover piece of
        // sentence reaches the next one.
        Fixture f;
        f.Slot(c.slot, c.port, c.code);
        f.decoder.Process(1, c.sentence);
        EXPECT_EQ(f.Lit(c.slot), c.lights) << c.what;
    }
}

TEST(MonitorDecoder, OneSentenceLightsEveryRowThatNamesIt)
{
    // Rows 0 and 1 both choose GGA on port 5, which is source 4, and both must light: the search
    // may not stop at the first match. Row 2 is on the same port but chooses VTG, code 10, and
    // stays dark.
    Fixture f;
    f.Slot(0, 5, 1);
    f.Slot(1, 5, 1);
    f.Slot(2, 5, 10);
    f.decoder.Process(4, kGga);
    EXPECT_TRUE(f.Lit(0));
    EXPECT_TRUE(f.Lit(1));
    EXPECT_FALSE(f.Lit(2));
}

TEST(MonitorDecoder, WrongChecksumLightsNothingAndIsMarked)
{
    Fixture f;
    f.Slot(0, 2, 1);
    f.rec.port_baud[1] = core::kBaud4800;
    f.decoder.setSelectedSource(1);
    std::string bad = kGga;
    // Changes the second checksum digit, which stands before CR and LF. Swapping '0' for '1' and
    // anything else for '0' makes sure that the digit really differs.
    bad[bad.size() - 3] = bad[bad.size() - 3] == '0' ? '1' : '0';
    f.decoder.Process(1, bad);
    EXPECT_FALSE(f.Lit(0));
    const std::string shown = f.panel.line(1).toStdString();
    // `rfind` with position 0 tests whether the line starts with the sentence as received, wrong
    // checksum included but without CR and LF.
    EXPECT_EQ(shown.rfind(bad.substr(0, bad.size() - 2), 0), 0u) << shown;
    // The last five characters are the marker: "(*", the two digits of the checksum that would
    // have been right, and ")". The right digits are taken from the unspoilt `kGga`.
    EXPECT_EQ(shown.substr(shown.size() - 5), "(*" + kGga.substr(kGga.size() - 4, 2) + ")");

    // A good one afterwards lights and shows without the marker.
    f.decoder.Process(1, kGga);
    EXPECT_TRUE(f.Lit(0));
    EXPECT_EQ(f.panel.line(1).toStdString(), kGga.substr(0, kGga.size() - 2));
}

TEST(MonitorDecoder, FieldsOfAnEarlierSentenceAreNeverUsed)
{
    Fixture f;
    f.Slot(0, 2, 2);
    f.decoder.Process(1, Nmea("$GPGLL,4916.45,N,12311.12,W,225444,A,A"));
    EXPECT_TRUE(f.Lit(0));
    // Without this the light from the complete sentence would still be on, and the check below
    // would fail whatever the decoder did.
    f.Reset();
    // The same sentence cut short: its missing fields are not taken from
    // the one before.
    f.decoder.Process(1, Nmea("$GPGLL,4916.45,N,12311.12,W"));
    // `Nmea` gives the short sentence its own correct checksum, so it is not refused for that.
    // Only the absent status and mode fields keep the row dark; had the earlier "A,A" been left in
    // place, it would light.
    EXPECT_FALSE(f.Lit(0));
}

TEST(MonitorDecoder, SentencesAcrossReadsLongAndLost)
{
    Fixture f;
    f.Slot(0, 2, 1);
    // Split across two reads.
    f.decoder.Process(1, kGga.substr(0, 20));
    // The first 20 characters end inside the latitude, at "4807.0". The decoder has to keep them
    // until the next call brings the rest.
    EXPECT_FALSE(f.Lit(0));
    EXPECT_TRUE(f.decoder.Process(1, kGga.substr(20)));
    EXPECT_TRUE(f.Lit(0));
    f.Reset();
    // Longer than 159 characters: dropped.
    std::string longOne = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,," + std::string(120, '0');
    // The body has 62 + 120 = 182 characters and its checksum is right, so its length is the only
    // reason for the row to stay dark.
    f.decoder.Process(1, Nmea(longOne));
    EXPECT_FALSE(f.Lit(0));
    // A sentence whose end was lost does not swallow the next one.
    f.decoder.Process(1, "$GPGGA,1235" + kGga);
    // The second '$' starts a new sentence and discards the unfinished "$GPGGA,1235". If the two
    // were joined, the checksum would not match and the good sentence would be lost.
    EXPECT_TRUE(f.Lit(0));
    // Rubbish with a start character but a huge field never overruns.
    f.decoder.Process(1, "$" + std::string(5000, ',') + "\r\n");
    // Neither of these calls is followed by an expectation: the test passes if they return. The
    // first stresses the number of fields, the second the length of a single one.
    f.decoder.Process(1, "$GPTTM" + std::string(200, 'A') + "\r\n");
}

TEST(MonitorDecoder, MonitorAcknowledge)
{
    Fixture f;
    // The monitor answers with the single byte 0x06, without start character or checksum. It
    // counts only from the monitor's own port: code 4 is source 3, so the same byte on source 2
    // lights nothing.
    f.rec.sensor_table.sensor_port[kMonitorSlot] = 4;
    f.decoder.Process(2, "\x06");
    EXPECT_FALSE(f.Lit(MonitorDecoder::kMonitorCounter));
    f.decoder.Process(3, "\x06");
    EXPECT_TRUE(f.Lit(MonitorDecoder::kMonitorCounter));
}

TEST(MonitorDecoder, LineErrorsOfTheSelectedPort)
{
    Fixture f;
    f.rec.port_baud[0] = core::kBaud9600;
    f.decoder.setSelectedSource(0);
    f.decoder.Process(0, Nmea("$GPHDT,1.0,T"), 0x08 | 0x02);
    EXPECT_EQ(f.panel.line(15).toStdString(), " Overrun Error!");
    f.decoder.Process(0, Nmea("$GPHDT,1.0,T"), 0x10);
    EXPECT_EQ(f.panel.line(15).toStdString(), " Break Error!");
    // A port without a speed shows nothing, a network source always.
    Fixture g;
    // `port_baud[1]` is still zero here, so the selected COM port shows nothing. Source 13 is the
    // second network input, which has no entry of this kind to set.
    g.decoder.setSelectedSource(1);
    g.decoder.Process(1, kGga);
    EXPECT_TRUE(g.panel.line(1).isEmpty());
    g.decoder.setSelectedSource(13);
    g.decoder.Process(13, kGga);
    EXPECT_FALSE(g.panel.line(1).isEmpty());
}

TEST(ReceivedPanel, LinesByTypeInOrderOfArrival)
{
    ReceivedPanel panel;
    panel.ShowSentenceLine("$GPGGA,1");
    panel.ShowSentenceLine("$GPRMC,1");
    panel.ShowSentenceLine("$GPGGA,2");
    EXPECT_EQ(panel.line(1).toStdString(), "$GPGGA,2");
    EXPECT_EQ(panel.line(2).toStdString(), "$GPRMC,1");
    EXPECT_TRUE(panel.line(3).isEmpty());
    for (int i = 0; i < 14; ++i) panel.ShowSentenceLine("$GP" + std::to_string(100 + i) + ",x");
    // 16 types: 15 and 16 share line 15.
    EXPECT_EQ(panel.line(14).toStdString(), "$GP111,x");
    EXPECT_EQ(panel.line(15).toStdString(), "$GP113,x");
    panel.ShowSentenceLine("$GP112,y");
    EXPECT_EQ(panel.line(15).toStdString(), "$GP112,y");
    panel.Clear();
    for (int i = 1; i <= 15; ++i) EXPECT_TRUE(panel.line(i).isEmpty());
    panel.ShowSentenceLine("$GPRMC,3");
    EXPECT_EQ(panel.line(1).toStdString(), "$GPRMC,3");
}

TEST(ReceivedPanel, DataLogHeaderAndAppend)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("feed.log");
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    // The header writes the date in the system's long format, so the expected text is built the
    // same way and not spelled out.
    const QByteArray date = QLocale::system().toString(when.date(), QLocale::LongFormat).toUtf8();
    EXPECT_EQ(DataLog::Header(211, 1, when), "\r\nVOLDRA #211,  COM 2,  " + date + "  05:06:07\r\n");
    // The source counts from 0: 1 is COM 2, 12 is the first network input and -1 gives COM 0.
    // `left` cuts just before the date.
    EXPECT_EQ(DataLog::Header(0, 12, when).left(21), "\r\nVOLDRA #0,  IP 1,  ");
    EXPECT_EQ(DataLog::Header(0, -1, when).left(22), "\r\nVOLDRA #0,  COM 0,  ");

    DataLog log;
    ASSERT_TRUE(log.Open(path, 7, 1, when));
    log.WriteRaw("$GPHDT,1.0,T*1A\r\n");
    log.Close();
    // The second opening must append and write a header again. `WriteRaw` stores the bytes as they
    // come, while `WriteLine` adds CR and LF.
    ASSERT_TRUE(log.Open(path, 7, 1, when));
    log.WriteLine("$GPGGA");
    log.Close();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray header = DataLog::Header(7, 1, when);
    EXPECT_EQ(file.readAll(), header + "$GPHDT,1.0,T*1A\r\n" + header + "$GPGGA\r\n");
    // `Open` reports failure for a folder that doesn't exist; it doesn't create one.
    EXPECT_FALSE(log.Open(dir.filePath("missing/folder/x.log"), 7, 1, when));
}
