// The relay's log lines and its settings file and autostart entry.
#include "keyboard/dorvik_settings.h"
#include "keyboard/relay_log.h"

#include "platform/atomic_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace keyboard;

// Checks the relay's in-memory log, its port setting and its autostart entry through their public
// calls. The settings and autostart cases work on real files in a temporary directory of their
// own, so no case depends on another. Within a case the order matters, since each step starts from
// the state the one before it left.
TEST(RelayLog, KeptOnlyWhileEnabledAndTrimmedByTheHundred)
{
    RelayLog log;
    EXPECT_FALSE(log.add("hidden"));
    log.setEnabled(true);
    EXPECT_FALSE(log.add("   "));
    EXPECT_FALSE(log.add("\t"));
    for (int i = 0; i < 201; ++i) ASSERT_TRUE(log.add("line " + std::to_string(i)));
    // Exactly 201 also shows that the three refused lines were not stored.
    EXPECT_EQ(log.lines().size(), 201u);
    ASSERT_TRUE(log.add("next"));
    EXPECT_EQ(log.lines().size(), 102u);
    EXPECT_EQ(log.lines().front(), "line 100");
    EXPECT_EQ(log.lines().back(), "next");
}

TEST(DorvikSettings, PortKeepsTheRestOfTheFile)
{
    QTemporaryDir dir;
    DorvikSettings settings(dir.path());
    EXPECT_EQ(settings.port(), 0);
    ASSERT_TRUE(platform::writeFileAtomically(dir.path() + "/dorvik.INI",
                                              std::string("; keyboard\r\n[data]\r\nport=3\r\nOther=x\r\n")));
    DorvikSettings found(dir.path());  // the file's name in any case
    EXPECT_EQ(found.port(), 3);
    ASSERT_TRUE(found.setPort(7));
    EXPECT_EQ(found.port(), 7);
    // Only the digit changes: the comment, the other key and the CRLF line ends must survive byte
    // for byte.
    EXPECT_EQ(*platform::readWholeFile(found.path()), "; keyboard\r\n[data]\r\nport=7\r\nOther=x\r\n");
}

TEST(Autostart, ToggleWritesAndRemovesTheEntry)
{
    QTemporaryDir dir;
    Autostart autostart(dir.path() + "/autostart");
    EXPECT_FALSE(autostart.isRegistered());
    bool ok = false;
    // The result is the new state, registered or not; success comes separately through ok, so
    // false with ok true below means removed, not failed.
    EXPECT_TRUE(autostart.toggle("/opt/voldra/bin/Dorvik", {"/s", "--root", "/srv/my ship"}, &ok));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(autostart.isRegistered());
    const auto text = platform::readWholeFile(autostart.entryPath());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Exec=/opt/voldra/bin/Dorvik /s --root \"/srv/my ship\"\n"), std::string::npos);
    EXPECT_FALSE(autostart.toggle("/opt/voldra/bin/Dorvik", {"/s"}, &ok));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(QFile::exists(autostart.entryPath()));

    // An entry without a command is not a registration.
    ASSERT_TRUE(platform::writeFileAtomically(autostart.entryPath(), std::string("[Desktop Entry]\nExec=\n")));
    EXPECT_FALSE(autostart.isRegistered());
}

TEST(Autostart, ExecLineQuoting)
{
    EXPECT_EQ(Autostart::execLine("/a/Dorvik", {"/s"}), "/a/Dorvik /s");
    // A percent sign is doubled but needs no quotes; a space, dollar sign or double quote brings
    // quotes, the last two also a backslash. An empty argument becomes a quoted pair, or it would
    // vanish from the command.
    EXPECT_EQ(Autostart::execLine("/a b/Dorvik", {"100%", "$HOME", "x\"y", ""}),
              "\"/a b/Dorvik\" 100%% \"\\$HOME\" \"x\\\"y\" \"\"");
    // A raw line break would end the Exec line early, so it becomes a space.
    EXPECT_EQ(Autostart::execLine("/a/Dorvik", {"line\nbreak"}), "/a/Dorvik \"line break\"");
}
