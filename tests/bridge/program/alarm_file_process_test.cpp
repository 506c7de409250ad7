// A damaged "alarm.wav" in the program folder of the built skarn3: a file
// cut after 100 bytes whose head claims 44 KB of sound, and a 1.5 GB file
// with a valid head.  When the position sensor's loss alarm sounds, each is
// told once, in a box and in the log folder ("the alarm cannot be heard:
// alarm.wav ..."), never reported as playing, and the big one is not read
// into memory.
#include "bridge/support/sound_scene.h"
#include "tests/common/nmea_text.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <string>

namespace {

int argc = 1;
char name[] = "alarm_file_process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

void put32(QByteArray& b, std::uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); }
void put16(QByteArray& b, std::uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); }

// The head of a 22050 Hz mono 16-bit PCM wave file claiming `dataBytes`.
QByteArray waveHead(std::uint32_t dataBytes)
{
    QByteArray b;
    b.append("RIFF");
    put32(b, 36 + dataBytes);
    b.append("WAVEfmt ");
    put32(b, 16);
    put16(b, 1);
    put16(b, 1);
    put32(b, 22050);
    put32(b, 44100);
    put16(b, 2);
    put16(b, 16);
    b.append("data");
    put32(b, dataBytes);
    return b;
}

// The most memory the process has held, in MB (0 when unknown).
long peakMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong() / 1024;
    return 0;
}

}  // namespace

TEST(AlarmFileProcess, ADamagedAlarmFileIsToldOnceAndNeverPlays)
{
    struct Case {
        const char* what;
        QByteArray head;
        qint64 size;  // the file's size (sparse beyond the head)
        const char* told;
    };
    const Case cases[] = {
        {"cut after 100 bytes", waveHead(44100) + QByteArray(56, 0), 100, "alarm.wav is cut short"},
        {"1.5 GB with a valid head", waveHead(1500000000u), 1500000044ll, "alarm.wav is longer than 10 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bridge_test::ProgramRig rig;  // its folder only
        const QString root = rig.root();
        std::string error;
        ASSERT_TRUE(bridge_test::makeDemoChartSet(root, "DEMO", error)) << error;
        sound_scene::Pty com1;
        ASSERT_TRUE(com1.open());
        {
            QFile ports(root + QStringLiteral("/ports.ini"));
            ASSERT_TRUE(ports.open(QIODevice::WriteOnly));
            ports.write(("[Ports]\nCOM1=" + com1.device + "\n").c_str());
        }
        bridge_test::writeIni(root,
                              "[NmeaPort]\nport_active_1=1\nport_baud_1=1\nsensor_port_1=1\nsensor_id_1=1\n"
                              "port_alarm=255\n[ShipData]\nname=TEST SHIP\nmmsi=257999004\n"
                              "[MenuSetup]\nchartset_1=1\n");
        {
            QFile wav(root + QStringLiteral("/alarm.wav"));
            ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
            wav.write(c.head.left(int(std::min<qint64>(c.head.size(), c.size))));
            ASSERT_TRUE(wav.resize(c.size));
        }
        // No sound server at all: the file is refused before any is sought.
        QTemporaryDir none;
        sound_scene::Running run;
        sound_scene::startSkarn3(run, root, QStringLiteral("unix:") + none.filePath(QStringLiteral("no-server")));
        ASSERT_TRUE(run.program.waitForStarted(10000));
        ASSERT_TRUE(run.waitFor(QStringLiteral("stage: maximised"), 60000)) << run.output.toStdString();
        const std::string gga =
            voldra_test::withChecksum("$GPGGA,120000.00,4739.7800,N,12224.6000,W,1,08,0.9,10.0,M,,M,,");
        for (int i = 0; i < 10; ++i) {
            com1.write(gga);
            run.pump(300);
        }
        const QString told = QStringLiteral("<AlarmSound> the alarm cannot be heard: ") + QLatin1String(c.told);
        ASSERT_TRUE(run.waitFor(told, 60000)) << run.output.toStdString();
        // Three more cycles: told once, on screen once, never playing.
        run.pump(7500);
        EXPECT_EQ(run.output.count(QStringLiteral("<AlarmSound> the alarm cannot be heard")), 1)
            << run.output.toStdString();
        EXPECT_EQ(run.output.count(QStringLiteral("The alarm cannot be heard: alarm.wav")), 1)
            << "not told on screen once";
        EXPECT_FALSE(run.output.contains(QStringLiteral("the alarm sound plays"))) << run.output.toStdString();
        EXPECT_LT(peakMegabytes(run.program.processId()), 1000) << "the sound file was read into memory";
        run.program.terminate();
        ASSERT_TRUE(run.program.waitForFinished(20000));
        QFile log(root + QStringLiteral("/log/alarm-sound.log"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << "no log/alarm-sound.log";
        EXPECT_EQ(QString::fromUtf8(log.readAll()).count(QLatin1String(c.told)), 1);
    }
}
