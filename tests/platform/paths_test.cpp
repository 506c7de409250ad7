/*
 * Tests how Windows-style paths are mapped onto a program folder on a case-sensitive file system.
 * Each path is resolved part by part against the names on disk, drive letters go through a map,
 * and a path that would leave its base gives no result. The fixture builds a fresh tree for each
 * test, with a folder beside the program folder as bait for escapes. The root can also come from
 * the command line, and the drive map from an INI file in the program folder.
 */
#include "platform/paths.h"

#include "platform/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::ProgramFolder;

// Lets GoogleTest print a QString as text when a comparison fails. It stands outside the unnamed
// namespace because it is found through the namespace of QString, the global one.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Owns the temporary tree. The folder is deleted with the fixture, so what one test creates is not
// seen by the next.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        root_ = tmp_.filePath("prog");
        driveC_ = tmp_.filePath("driveC");
        QDir top(tmp_.path());
        ASSERT_TRUE(top.mkpath("prog/Log"));
        ASSERT_TRUE(top.mkpath("prog/Data_A"));
        ASSERT_TRUE(top.mkpath("prog/color"));
        ASSERT_TRUE(top.mkpath("driveC/Service"));
        // Lies beside prog and driveC and really exists, so refusing a path to it cannot be
        // explained by a missing file.
        ASSERT_TRUE(top.mkpath("secret"));
        ASSERT_TRUE(platform::writeFileAtomically(root_ + "/color/MONITOR.CFG", std::string_view("[Monitor]\n")));
        ASSERT_TRUE(platform::writeFileAtomically(root_ + "/dta4.res", std::string_view("x")));
    }

    QTemporaryDir tmp_;
    QString root_;
    QString driveC_;
};

}  // namespace

TEST_F(PathsTest, ResolvesWindowsPathsBelowTheProgramFolder)
{
    const ProgramFolder folder(root_, {{'c', driveC_}});
    // One row pairs a Windows path with the result wanted; an empty result stands for a refusal.
    struct Case {
        const char* text;
        QString expected;  // empty: not available
    };
    // A trailing separator is kept in the result, and doubled ones collapse. Going up is allowed
    // while it stays inside: Log\..\dta4.res ends in the root, but \Log\..\..\secret climbs one
    // level too far. The same limit holds for a mapped drive.
    const Case cases[] = {
        {".\\dta4.res", root_ + "/dta4.res"},
        {".\\DTA4.RES", root_ + "/dta4.res"},
        {"\\Data_A\\id", root_ + "/Data_A/id"},
        {"\\data_a\\ID", root_ + "/Data_A/ID"},  // missing name kept as written
        {"Color\\Monitor.cfg", root_ + "/color/MONITOR.CFG"},
        {"\\log\\", root_ + "/Log/"},
        {"\\Log\\", root_ + "/Log/"},
        {"Log", root_ + "/Log"},
        {"\\NewDir\\Sub\\f.txt", root_ + "/NewDir/Sub/f.txt"},
        {"\\", root_ + "/"},
        {".", root_},
        {"Log\\..\\dta4.res", root_ + "/dta4.res"},
        {"a\\\\b/c", root_ + "/a/b/c"},
        {"/etc/passwd", root_ + "/etc/passwd"},  // a leading separator means the program folder
        {"C:\\service\\", driveC_ + "/Service/"},
        {"c:SERVICE", driveC_ + "/Service"},
        {"C:\\", driveC_ + "/"},
        {"..\\secret", {}},
        {"\\Log\\..\\..\\secret", {}},
        {"C:\\..\\secret", {}},
        {"E:\\marker.txt", {}},        // unmapped drive
        {"\\\\server\\share\\x", {}},  // network path
    };
    for (const Case& c : cases) {
        const auto got = folder.resolve(c.text);
        if (c.expected.isEmpty()) {
            // The refused path is printed with what it resolved to, so a failure shows where it
            // escaped.
            EXPECT_FALSE(got.has_value()) << c.text << " -> " << got.value_or("").toStdString();
        } else {
            ASSERT_TRUE(got.has_value()) << c.text;
            EXPECT_EQ(*got, c.expected) << c.text;
        }
    }
}

TEST_F(PathsTest, ExactSpellingWinsOverOtherCases)
{
    ASSERT_TRUE(QDir(root_).mkdir("log"));  // now both "Log" and "log" exist
    const ProgramFolder folder(root_, {});
    EXPECT_EQ(folder.resolve("\\log\\x"), root_ + "/log/x");
    EXPECT_EQ(folder.resolve("\\Log\\x"), root_ + "/Log/x");
    // Neither name matches exactly, so the order decides: L is 0x4C and l is 0x6C, which puts Log
    // first.
    EXPECT_EQ(folder.resolve("\\LOG\\x"), root_ + "/Log/x");  // first in name order
}

TEST_F(PathsTest, DriveMapComesFromTheProgramFolder)
{
    EXPECT_TRUE(ProgramFolder(root_).drives().empty());
    EXPECT_FALSE(ProgramFolder(root_).resolve("C:\\x").has_value());

    // The file name is in mixed case and one letter carries a colon; both are accepted. G has no
    // target and XY is not a single letter, so only C and F are left.
    ASSERT_TRUE(platform::writeFileAtomically(
        root_ + "/Drives.INI", "[drives]\r\nc=" + driveC_.toStdString() + "\r\nF:=usb\r\nG=\r\nXY=/tmp\r\n"));
    const ProgramFolder folder(root_);
    EXPECT_EQ(folder.drives().size(), 2u);
    EXPECT_EQ(folder.resolve("C:\\SERVICE"), driveC_ + "/Service");
    EXPECT_EQ(folder.resolve("f:\\a.txt"), root_ + "/usb/a.txt");  // relative to the program folder
    EXPECT_FALSE(folder.resolve("G:\\a.txt").has_value());
}

TEST_F(PathsTest, RootArgumentAndEnsureFolder)
{
    QStringList args{"skarn3", "--root", root_, "-s"};
    // The option and its value are taken out of the list, in the two-argument form as well as the
    // one with an equals sign, so later parsing does not meet them.
    EXPECT_EQ(ProgramFolder::takeRootArgument(args), root_);
    EXPECT_EQ(args, (QStringList{"skarn3", "-s"}));
    QStringList eq{"setup", "--root=" + root_};
    EXPECT_EQ(ProgramFolder::takeRootArgument(eq), root_);
    EXPECT_EQ(eq, QStringList{"setup"});
    QStringList none{"x"};
    EXPECT_TRUE(ProgramFolder::takeRootArgument(none).isEmpty());

    const std::string rootText = root_.toStdString();
    const char* argv[] = {"Sentrel", "--root", rootText.c_str()};
    EXPECT_EQ(ProgramFolder::fromArguments(3, argv).root(), root_);
    // Without the option the current directory is the root.
    EXPECT_EQ(ProgramFolder::fromArguments(QStringList{"Sentrel"}).root(), QDir::currentPath());

    // The closing slash is dropped from the root, which keeps joined paths from getting two.
    const ProgramFolder folder(root_ + "/", {});
    EXPECT_EQ(folder.root(), root_);
    const auto temp = folder.ensureFolder("\\TEMP\\a\\");
    ASSERT_TRUE(temp.has_value());
    // Both missing levels are created, with the spelling of the request.
    EXPECT_EQ(*temp, root_ + "/TEMP/a/");
    EXPECT_TRUE(QFileInfo(*temp).isDir());
    EXPECT_EQ(folder.ensureFolder("\\log\\"), root_ + "/Log/");  // existing folder, other case
    EXPECT_FALSE(folder.ensureFolder("..\\outside").has_value());
    // The refusal must come before anything is created on disk.
    EXPECT_FALSE(QFileInfo::exists(tmp_.filePath("outside")));
    EXPECT_FALSE(folder.ensureFolder("dta4.res").has_value());  // a file is in the way

    platform::setProgramFolder(folder);
    EXPECT_EQ(platform::programFolder().root(), root_);
}
