// A colour calibration archive whose installation is killed at its rename
// of the colour folder (a preloaded library kills the process right after
// the rename, as a power cut would): the program folder keeps a whole colour
// set, the old one or the new one, never none; what the cut left beside it
// is settled, and logged, when the setup program or the main program starts
// next.
#include "setup/colour_archive.h"
#include "platform/single_instance.h"
#include "support/setup_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <zip.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

using namespace setuptest;

namespace {

QString swapProgram(const char* program) { return QString::fromUtf8(VOLDRA_BINARY_DIR) + "/bin/" + program; }

void swapArchive(const QString& path, const std::map<std::string, std::string>& entries)
{
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, data] : entries) {
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        ASSERT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    ASSERT_EQ(zip_close(z), 0);
}

QByteArray swapFileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

void swapWriteFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// The installation of `archive` into `color` in a process of its own (this
// program again, running only the child test below) that is killed right
// after its rename of the colour folder.  True when it was killed so.
bool installKilledAtRename(const QString& archive, const QString& color, QString& output)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", VOLDRA_KILL_SHIM);
    env.insert("KILL_AFTER_RENAME_OF", "Color");
    // A sanitizer runtime would refuse a library preloaded before it.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    env.insert("VOLDRA_COLOUR_CHILD_ARCHIVE", archive);
    env.insert("VOLDRA_COLOUR_CHILD_FOLDER", color);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ColourSwapChild.*"});
    if (!child.waitForFinished(60000)) return false;
    output = QString::fromLocal8Bit(child.readAll());
    return child.exitStatus() == QProcess::CrashExit && output.contains("killed after the rename");
}

}  // namespace

// Runs only as the child of the scene below.
TEST(ColourSwapChild, InstallsTheArchive)
{
    const QString archive = qEnvironmentVariable("VOLDRA_COLOUR_CHILD_ARCHIVE");
    if (archive.isEmpty()) GTEST_SKIP() << "only as the child of the colour swap scene";
    ensureApp();
    QString error;
    if (!setup::UnzipColorCalibration(archive, qEnvironmentVariable("VOLDRA_COLOUR_CHILD_FOLDER"), &error))
        std::printf("not installed: %s\n", qPrintable(error));
}

TEST(ColourSwap, AnInstallationKilledAtItsRenameLeavesAWholeSetAndBothProgramsSettleIt)
{
    ensureApp();
    for (const char* program : {"setup", "skarn3"})
        ASSERT_TRUE(QFile::exists(swapProgram(program))) << "build " << program << " first";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString color = root.filePath("Color");
    ASSERT_TRUE(QDir().mkpath(color));
    // Two whole sets, told apart by their monitor's name (and a note in
    // the day monitor's description).
    auto oldSet = wholeColourSet("old monitor"), newSet = wholeColourSet("new monitor");
    ASSERT_FALSE(oldSet.empty());
    oldSet["DAY.MON"] += "[note]\nname=old\n";
    newSet["DAY.MON"] += "[note]\nname=new\n";
    const auto writeOldSet = [&] {
        for (const auto& [name, data] : oldSet)
            swapWriteFile(color + "/" + QString::fromStdString(name), QByteArray::fromStdString(data));
    };
    writeOldSet();
    const QString archive = root.filePath("cal.czp");
    swapArchive(archive, newSet);

    // Each start settles what the cut left: the setup program, then the main
    // program (which on this folder without charts ends after its start).
    struct Start {
        const char* program;
        QStringList arguments;
    };
    const Start starts[] = {
        {"setup", {"--root", root.path()}},
        {"skarn3", {"--root", root.path(), "/nosplash", "--unattended"}},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.program);
        QString childOutput;
        ASSERT_TRUE(installKilledAtRename(archive, color, childOutput)) << childOutput.toStdString();

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KELVO_MAILBOX", "/kelvo-colour-swap-test-" + QString::number(::getpid()));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(swapProgram(start.program), start.arguments);
        ASSERT_TRUE(p.waitForStarted(30000));
        QString output;
        const bool settled = waitFor(
            [&] {
                p.waitForReadyRead(50);
                output += QString::fromLocal8Bit(p.readAll());
                return output.contains("Color: the set in use kept") || output.contains("Color was missing");
            },
            60000);
        if (p.state() != QProcess::NotRunning) {
            p.terminate();
            if (!p.waitForFinished(30000)) p.kill();
        }
        p.waitForFinished(5000);
        output += QString::fromLocal8Bit(p.readAll());
        EXPECT_TRUE(settled) << output.toStdString();

        // A whole set, the old one or the new one, and nothing left beside it.
        const QByteArray monitor = swapFileText(color + "/Monitor.cfg"), day = swapFileText(color + "/DAY.MON");
        const bool isOld = monitor.toStdString() == oldSet["Monitor.cfg"] && day.toStdString() == oldSet["DAY.MON"];
        const bool isNew = monitor.toStdString() == newSet["Monitor.cfg"] && day.toStdString() == newSet["DAY.MON"];
        EXPECT_TRUE(isOld || isNew) << monitor.toStdString();
        EXPECT_FALSE(QFileInfo::exists(root.filePath(".Color.new")));
        EXPECT_FALSE(QFileInfo::exists(root.filePath(".Color.old")));
        EXPECT_FALSE(QFileInfo::exists(color + "/.set-complete"));
        // Back to the old set for the next round.
        writeOldSet();
    }
}
