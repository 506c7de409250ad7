// The setup program as started from the build: ended by the system it
// stores the settings as on a normal close; a second copy and a start beside
// the main program say why they do not run and leave the settings alone.
#include "core/settings.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "support/setup_test_support.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace setuptest;

namespace {

QString Program() { return QString::fromUtf8(VOLDRA_BINARY_DIR) + "/bin/setup"; }

// Bounds for a program start and end: a loaded machine running the
// sanitizer build can take many seconds; the waits end as soon as it is done.
constexpr int kStartMs = 60000;
constexpr int kEndMs = 60000;

void Start(QProcess& p, const QString& root, QProcess::ProcessChannelMode mode = QProcess::ForwardedErrorChannel)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // A mailbox of this test program's own: runs of other builds beside it
    // must not see its requests.
    env.insert("KELVO_MAILBOX", "/kelvo-setup-program-test-" + QString::number(::getpid()));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(mode);
    p.start(Program(), {"--root", root});
}

}  // namespace

TEST(SetupProgram, TerminatedItStoresTheSettingsAndOneCopyRuns)
{
    ensureApp();
    ASSERT_TRUE(QFile::exists(Program())) << "build the setup program first";
    QTemporaryDir root;
    {
        // COM2 mapped to nothing usable: the monitor's open fails quietly.
        QFile ports(root.filePath("ports.ini"));
        ASSERT_TRUE(ports.open(QIODevice::WriteOnly));
        QByteArray map = "[Ports]\n";
        for (int n = 1; n <= 12; ++n)
            map += "COM" + QByteArray::number(n) + "=" + root.filePath("none").toUtf8() + "\n";
        ports.write(map);
        QFile ini(root.filePath("Skarnelo.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[NmeaPort]\nsensor_port_1=2\nsensor_id_1=1\nport_alarm=255\n[ShipData]\nboat_length=182\n");
    }
    QProcess first;
    Start(first, root.path());
    ASSERT_TRUE(first.waitForStarted(kStartMs));
    ASSERT_TRUE(waitFor([&] { return platform::SingleInstance::isRunning("VOLDRA Setup", root.path()); }, kStartMs));
    // The program's files from beside the program, as the build put them
    // there: the manual updates' object-class dictionary and the alarm sound.
    for (const char* name : {"ManUpdate.htm", "alarm.wav"}) {
        const QString delivered = QString::fromUtf8(VOLDRA_BINARY_DIR) + "/bin/" + name;
        ASSERT_TRUE(QFile::exists(delivered)) << name;
        ASSERT_TRUE(waitFor([&] { return QFile::exists(root.filePath(name)); }, kStartMs)) << name;
        QFile built(delivered), installed(root.filePath(name));
        ASSERT_TRUE(built.open(QIODevice::ReadOnly) && installed.open(QIODevice::ReadOnly));
        EXPECT_EQ(installed.readAll(), built.readAll()) << name;
    }

    // A second copy says why it does not run, on standard error and in its
    // box, writing nothing; ended by the system while its box stands.
    QProcess second;
    Start(second, root.path(), QProcess::SeparateChannels);
    QByteArray told;
    ASSERT_TRUE(waitFor(
        [&] {
            told += second.readAllStandardError();
            return told.contains("setup: Setup is already running") || second.state() == QProcess::NotRunning;
        },
        kStartMs))
        << told.toStdString();
    EXPECT_TRUE(told.contains("setup: Setup is already running")) << told.toStdString();
    pump(500);
    EXPECT_EQ(second.state(), QProcess::Running) << "no box stands to say so";
    second.terminate();
    ASSERT_TRUE(second.waitForFinished(kEndMs));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(root.filePath("dta4.res")));

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(kEndMs));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    core::SetupRec rec{};
    const core::SettingsLoadReport report =
        core::LoadSettings(rec, platform::ProgramFolder(root.path()), core::SettingsProgram::Main);
    EXPECT_EQ(report.record, core::RecordFileStatus::Read);
    EXPECT_EQ(rec.sensor_table.sensor_port[0], 2);
    EXPECT_EQ(rec.sensor_table.sensor_id[0], 1);
    EXPECT_EQ(+rec.boat_length, 182);
    EXPECT_EQ(rec.port_active[1], 1);  // the commit ran
}

TEST(SetupProgram, RefusesToRunBesideTheMainProgram)
{
    ensureApp();
    ASSERT_TRUE(QFile::exists(Program()));
    QTemporaryDir root;
    platform::SingleInstance mainProgram("VOLDRA", root.path());
    ASSERT_TRUE(mainProgram.acquire());
    QProcess p;
    Start(p, root.path(), QProcess::SeparateChannels);
    ASSERT_TRUE(p.waitForStarted(kStartMs));
    // It says why, in its box and on standard error, and never takes the
    // settings.
    QByteArray told;
    EXPECT_TRUE(waitFor(
        [&] {
            told += p.readAllStandardError();
            return told.contains("setup: Stop VOLDRA and try again!");
        },
        kStartMs))
        << told.toStdString();
    pump(1500);
    EXPECT_FALSE(platform::SingleInstance::isRunning("VOLDRA Setup", root.path()));
    EXPECT_FALSE(QFile::exists(root.filePath("dta4.res")));
    p.kill();
    p.waitForFinished(kEndMs);
    EXPECT_FALSE(QFile::exists(root.filePath("dta4.res")));
}
