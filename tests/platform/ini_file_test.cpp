/*
 * Tests an INI store that follows the Windows private-profile rules while keeping the file's own
 * text. Content comes in as bytes or from a path, is looked up and edited in memory without regard
 * to case, and goes out through toBytes, save or saveAs. The one-shot profile functions do the
 * same on a path in a single call. Several tests compare the complete output, so comments, blank
 * lines, order and line breaks that an edit should not touch are covered too.
 */
#include "platform/ini_file.h"

#include "platform/atomic_file.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::IniFile;

namespace {

// Holds the awkward cases on purpose: spaces around a key and its value, an equals sign inside a
// value, a quoted value and a lone quote. Both the reading and the writing tests depend on its
// exact bytes.
const char* const kSample =
    "; Skarnelo settings\r\n"
    "[NmeaPort]\r\n"
    "port_active_1=1\r\n"
    "  Port_Baud_1 =  2  \r\n"
    "tcp_adr_1=192.168.1.5\r\n"
    "; a comment inside the section\r\n"
    "\r\n"
    "[ShipData]\r\n"
    "name=  M/V Orvang Star \r\n"
    "boat_length=100\r\n"
    "formula=a=b+c\r\n"
    "quoted=\"  spaced  \"\r\n"
    "lone=\"\r\n";

}  // namespace

TEST(IniFile, ReadsWithPrivateProfileSemantics)
{
    IniFile ini;
    ini.loadFromBytes(kSample);
    EXPECT_EQ(ini.readString("nmeaport", "PORT_BAUD_1", "x"), "2");
    EXPECT_EQ(ini.readString("ShipData", "name"), "M/V Orvang Star");
    // The line is split at its first equals sign; later ones belong to the value.
    EXPECT_EQ(ini.readString("ShipData", "formula"), "a=b+c");
    // One enclosing pair of quotes is removed and protects the spaces inside, while the unquoted
    // name above loses its outer spaces.
    EXPECT_EQ(ini.readString("ShipData", "quoted"), "  spaced  ");
    // A single quote has no partner, so it stays part of the value.
    EXPECT_EQ(ini.readString("ShipData", "lone"), "\"");
    EXPECT_EQ(ini.readString("ShipData", "missing", "def"), "def");
    EXPECT_EQ(ini.readString("Nowhere", "name", "def"), "def");
    EXPECT_EQ(ini.readString("NmeaPort", "; a comment inside the section", "def"), "def");
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"NmeaPort", "ShipData"}));
    // Keys come in file order with the file's spelling, trimmed, and without the comment line.
    EXPECT_EQ(ini.keys("NMEAPORT"), (std::vector<std::string>{"port_active_1", "Port_Baud_1", "tcp_adr_1"}));
    EXPECT_TRUE(ini.hasKey("shipdata", "BOAT_LENGTH"));
    EXPECT_FALSE(ini.hasSection("Dialogs"));
}

TEST(IniFile, ReadIntTakesTheLeadingNumber)
{
    IniFile ini;
    ini.loadFromBytes(
        "[S]\nplain=42\nneg=-5\nplus=+7\nlead=  12abc\nword=abc\nempty=\nhex=0x1F\n"
        "big=4294967295\nwide=300\n");
    struct Case {
        const char* key;
        int expected;
    };
    // An empty value counts as absent and gives the default 99, but text without a number gives 0.
    // Hex is understood: 0x1F = 16 + 15 = 31. 4294967295 is 2^32 - 1 and wraps to -1 in 32 bits.
    const Case cases[] = {
        {"plain", 42}, {"neg", -5}, {"plus", 7}, {"lead", 12},  {"word", 0},
        {"empty", 99}, {"hex", 31}, {"big", -1}, {"wide", 300}, {"missing", 99},
    };
    for (const Case& c : cases) EXPECT_EQ(ini.readInt("s", c.key, 99), c.expected) << c.key;
}

TEST(IniFile, WritesInPlaceAppendsIntoSectionAndKeepsTheRest)
{
    IniFile ini;
    ini.loadFromBytes(kSample);
    ASSERT_TRUE(ini.writeString("NMEAPORT", "port_baud_1", "3"));         // in place, file spelling kept
    ASSERT_TRUE(ini.writeInt("NmeaPort", "port_xmit_1", -12));            // appended after the last key
    ASSERT_TRUE(ini.writeString("Dialogs", "copy_after", "12.12.2026"));  // new section at the end
    ASSERT_TRUE(ini.writeString("Dialogs", "symb_btn", "4"));
    EXPECT_TRUE(ini.isModified());

    // Only the rewritten line loses its spaces around the equals sign; the name line keeps its
    // own. The added key goes before the comment that ends its section, and the new section is set
    // off by a blank line.
    const std::string expected =
        "; Skarnelo settings\r\n"
        "[NmeaPort]\r\n"
        "port_active_1=1\r\n"
        "Port_Baud_1=3\r\n"
        "tcp_adr_1=192.168.1.5\r\n"
        "port_xmit_1=-12\r\n"
        "; a comment inside the section\r\n"
        "\r\n"
        "[ShipData]\r\n"
        "name=  M/V Orvang Star \r\n"
        "boat_length=100\r\n"
        "formula=a=b+c\r\n"
        "quoted=\"  spaced  \"\r\n"
        "lone=\"\r\n"
        "\r\n"
        "[Dialogs]\r\n"
        "copy_after=12.12.2026\r\n"
        "symb_btn=4\r\n";
    EXPECT_EQ(ini.toBytes(), expected);
}

TEST(IniFile, RefusesMalformedNamesAndFlattensLineBreaks)
{
    IniFile ini;
    EXPECT_FALSE(ini.writeString("", "k", "v"));
    EXPECT_FALSE(ini.writeString("A]B", "k", "v"));
    EXPECT_FALSE(ini.writeString("S", "a=b", "v"));
    EXPECT_FALSE(ini.writeString("S", "", "v"));
    EXPECT_FALSE(ini.writeString("S", "[x", "v"));
    EXPECT_FALSE(ini.writeString("S", ";x", "v"));
    EXPECT_FALSE(ini.writeString("S", "a\nb", "v"));
    // A refused write must not leave an empty section behind, although most of these calls name a
    // valid one.
    EXPECT_TRUE(ini.sections().empty());

    // Written as it stands, this value would add a section and a key to the file when it is read
    // again.
    ASSERT_TRUE(ini.writeString("S", "name", "first\r\n[Evil]\r\nx=1"));
    IniFile back;
    back.loadFromBytes(ini.toBytes());
    EXPECT_EQ(back.sections(), std::vector<std::string>{"S"});
    // Each CR and each LF turns into one space, so a CR LF pair leaves two.
    EXPECT_EQ(back.readString("S", "name"), "first  [Evil]  x=1");
}

TEST(IniFile, DeleteKeyAndSection)
{
    IniFile ini;
    ini.loadFromBytes("[A]\nx=1\ny=2\nX=3\n[B]\n; about b\nz=1\n[C]\nw=1\n");
    EXPECT_TRUE(ini.deleteKey("a", "X"));  // every line of the key goes
    EXPECT_FALSE(ini.hasKey("A", "x"));
    EXPECT_EQ(ini.keys("A"), std::vector<std::string>{"y"});
    // Deleting what is no longer there reports false, so the result tells whether something was
    // removed.
    EXPECT_FALSE(ini.deleteKey("A", "x"));
    EXPECT_FALSE(ini.deleteKey("None", "x"));
    // The comment inside the section goes with it, as the bytes compared below show.
    EXPECT_TRUE(ini.deleteSection("b"));
    EXPECT_FALSE(ini.deleteSection("b"));
    EXPECT_EQ(ini.toBytes(), "[A]\ny=2\n[C]\nw=1\n");  // line breaks of the file kept
}

TEST(IniFile, ByteOrderMarkOfAnEditorIsKept)
{
    IniFile ini;
    ini.loadFromBytes("\xEF\xBB\xBF[Monitor]\nResFact=120\n");
    // The mark stands directly before the bracket, so it has to be skipped for the first section
    // to be recognised.
    EXPECT_EQ(ini.readInt("Monitor", "ResFact", 100), 120);
    ASSERT_TRUE(ini.writeInt("Monitor", "Brightness", 128));
    EXPECT_EQ(ini.toBytes(), "\xEF\xBB\xBF[Monitor]\nResFact=120\nBrightness=128\n");
}

TEST(IniFile, FirstSectionAndKeyOfANameCount)
{
    IniFile ini;
    // Holds a key before any section, a repeated key and a repeated section, to show which one
    // wins.
    ini.loadFromBytes("k=outside\n[S]\nk=1\nk=2\n[s]\nk=3\nj=4\n");
    EXPECT_EQ(ini.readString("S", "k"), "1");
    // j stands in the second [s], which is hidden by the first, so the default is returned.
    EXPECT_EQ(ini.readString("S", "j", "none"), "none");
    EXPECT_EQ(ini.sections(), std::vector<std::string>{"S"});
    EXPECT_EQ(ini.keys("S"), std::vector<std::string>{"k"});
    ASSERT_TRUE(ini.writeString("s", "k", "9"));
    // The write changes the line a read would find, k=1, and leaves the shadowed duplicates alone.
    EXPECT_EQ(ini.toBytes(), "k=outside\n[S]\nk=9\nk=2\n[s]\nk=3\nj=4\n");
}

TEST(IniFile, FileRoundTripAndOneShotCalls)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Skarnelo.ini");

    // A path without a file acts as an empty set of values, so reads give their defaults.
    IniFile missing(path);
    EXPECT_EQ(missing.readInt("ShipData", "mmsi", 27071947), 27071947);
    EXPECT_EQ(platform::getProfileString(path, "ShipData", "name", "none"), "none");

    ASSERT_TRUE(platform::writeFileAtomically(path, std::string_view(kSample)));
    EXPECT_EQ(platform::getProfileString(path, "shipdata", "NAME"), "M/V Orvang Star");
    EXPECT_EQ(platform::getProfileInt(path, "ShipData", "boat_length", 0), 100);

    ASSERT_TRUE(platform::writeProfileString(path, "ShipData", "name", "Nordl\xE6ndingen \xB0"));
    IniFile ini;
    ASSERT_TRUE(ini.load(path));
    EXPECT_EQ(ini.readString("ShipData", "name"), "Nordl\xE6ndingen \xB0");
    EXPECT_EQ(ini.readString("NmeaPort", "tcp_adr_1"), "192.168.1.5");
    // Still the first key, so the one-shot write replaced the line where it stood.
    EXPECT_EQ(ini.keys("ShipData").front(), "name");

    // Saving a copy leaves the original alone.
    ASSERT_TRUE(ini.writeInt("ShipData", "boat_length", 120));
    ASSERT_TRUE(ini.saveAs(dir.filePath("copy.ini")));
    EXPECT_EQ(platform::getProfileInt(path, "ShipData", "boat_length", 0), 100);
    EXPECT_EQ(platform::getProfileInt(dir.filePath("copy.ini"), "ShipData", "boat_length", 0), 120);
    // Writing the copy counts as saving: the change made before it is no longer pending.
    EXPECT_FALSE(ini.isModified());

    // Made without a path and never loaded from one, so save has no target and must fail.
    IniFile unbound;
    EXPECT_FALSE(unbound.save());
}

TEST(IniFile, AFileThatCannotBeReadIsNeverOverwritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Skarnelo.ini");
    const std::string content = "[ShipData]\nmmsi=257000000\n";
    ASSERT_TRUE(platform::writeFileAtomically(path, content));
    // Grown (sparse) beyond what a reader accepts: present but unreadable.
    QFile file(path);
    // One byte over the limit is enough to make the load fail, while the file still exists.
    ASSERT_TRUE(file.resize(qint64(platform::kDefaultMaxFileBytes) + 1));

    IniFile ini;
    EXPECT_FALSE(ini.load(path));
    // Editing in memory still works after the failed load; it is save that must refuse, or the
    // file would be replaced by this one key.
    ASSERT_TRUE(ini.writeString("ShipData", "name", "x"));
    QString error;
    EXPECT_FALSE(ini.save(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(platform::writeProfileString(path, "ShipData", "name", "x"));
    // Any replacement would have changed the size, so the same size shows that neither write got
    // through.
    EXPECT_EQ(QFileInfo(path).size(), qint64(platform::kDefaultMaxFileBytes) + 1);

    // Cutting off the added tail brings back the original bytes, so the reads below prove the old
    // content survived and no name was added.
    ASSERT_TRUE(file.resize(qint64(content.size())));
    EXPECT_EQ(platform::getProfileInt(path, "ShipData", "mmsi", 0), 257000000);
    EXPECT_EQ(platform::getProfileString(path, "ShipData", "name", "none"), "none");
}
