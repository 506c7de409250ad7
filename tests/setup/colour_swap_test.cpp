// A colour calibration archive installed from the setup program's chart page
// (its "Install new Screen Calibration File" button), killed at its exchange
// of the colour folder (a preloaded library kills the process right after
// the first rename that names the folder, as a power cut would): before any
// program starts again, `Color` holds a whole set, the new one, never none;
// what the cut left beside it is settled, and logged, when the setup program
// or the main program starts next: the set in use kept.
#include "catalogue/colour_calibration.h"
#include "setup/chart_database_manager.h"
#include "setup/chart_install_page.h"
#include "platform/registry_store.h"
#include "platform/single_instance.h"
#include "support/setup_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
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

// The colour set in `color` is whole (as setup and the main program judge
// a set): empty when it is, else what it lacks.
std::string whyNotWhole(const QString& color)
{
    const QFileInfo info(color);
    if (!info.isDir()) return "no folder " + color.toStdString();
    catalogue::ColorCalibrator calibrator(platform::ProgramFolder(info.path()));
    calibrator.setColourFolder(info.fileName().toStdString() + "\\");
    calibrator.setLog([](const std::string&) {});
    return calibrator.CheckSet();
}

// The installation of `archive` into the program folder `root` from the
// setup program's chart page, in a process of its own (this program again,
// running only the child test below) that is killed right after its first
// rename of the colour folder.  True when it was killed so.
bool installKilledAtRename(const QString& archive, const QString& root, QString& output)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", VOLDRA_KILL_SHIM);
    env.insert("KILL_AFTER_RENAME_OF", "Color");
    // A sanitizer runtime would refuse a library preloaded before it.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    env.insert("VOLDRA_COLOUR_CHILD_ARCHIVE", archive);
    env.insert("VOLDRA_COLOUR_CHILD_ROOT", root);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ColourSwapChild.*"});
    if (!child.waitForFinished(60000)) return false;
    output = QString::fromLocal8Bit(child.readAll());
    return child.exitStatus() == QProcess::CrashExit && output.contains("killed after the rename");
}

}  // namespace

// Runs only as the child of the scene below: the navigator presses the
// page's button, picks the archive and answers yes.
TEST(ColourSwapChild, InstallsTheArchive)
{
    const QString archive = qEnvironmentVariable("VOLDRA_COLOUR_CHILD_ARCHIVE");
    if (archive.isEmpty()) GTEST_SKIP() << "only as the child of the colour swap scene";
    ensureApp();
    const platform::ProgramFolder folder(qEnvironmentVariable("VOLDRA_COLOUR_CHILD_ROOT"));
    platform::RegistryStore registry(platform::RegistryStore::defaultFolder(folder));
    const auto manager = setup::SetupManager::create(folder, registry);
    ASSERT_NE(manager, nullptr);
    setup::ChartInstallHooks hooks;
    hooks.message = [](const QString& title, const QString& text) {
        std::printf("%s: %s\n", qPrintable(title), qPrintable(text));
    };
    hooks.question = [](const QString&, const QString&) { return true; };
    hooks.openColourFile = [&] { return archive; };
    hooks.startProgram = [](const QString&, const QStringList&, const QString&) { return false; };
    setup::ChartInstallPage page(*manager, folder, hooks);
    auto* button = page.findChild<QPushButton*>(QStringLiteral("btnNewColorFiles"));
    ASSERT_NE(button, nullptr);
    button->click();
}

TEST(ColourSwap, AnInstallationKilledAtItsExchangeLeavesTheNewSetWholeAndBothProgramsKeepIt)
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
        ASSERT_TRUE(installKilledAtRename(archive, root.path(), childOutput)) << childOutput.toStdString();

        // Before any program starts: `Color` is there, whole, and holds the
        // new set (the exchange was made in one step).
        EXPECT_EQ(whyNotWhole(color), "") << childOutput.toStdString();
        EXPECT_EQ(swapFileText(color + "/DAY.MON").toStdString(), newSet["DAY.MON"]);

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
                return output.contains("Color: the set in use kept") || output.contains("Color was missing") ||
                    output.contains("Color is missing");
            },
            60000);
        if (p.state() != QProcess::NotRunning) {
            p.terminate();
            if (!p.waitForFinished(30000)) p.kill();
        }
        p.waitForFinished(5000);
        output += QString::fromLocal8Bit(p.readAll());
        EXPECT_TRUE(settled) << output.toStdString();
        EXPECT_TRUE(output.contains("Color: the set in use kept")) << output.toStdString();
        EXPECT_FALSE(output.contains("Color was missing")) << output.toStdString();

        // The new set, whole, and nothing left beside it.
        EXPECT_EQ(whyNotWhole(color), "");
        EXPECT_EQ(swapFileText(color + "/Monitor.cfg").toStdString(), newSet["Monitor.cfg"]);
        EXPECT_EQ(swapFileText(color + "/DAY.MON").toStdString(), newSet["DAY.MON"]);
        EXPECT_FALSE(QFileInfo::exists(root.filePath(".Color.new")));
        EXPECT_FALSE(QFileInfo::exists(root.filePath(".Color.old")));
        EXPECT_FALSE(QFileInfo::exists(color + "/.set-complete"));
        // Back to the old set for the next round.
        writeOldSet();
    }
}
