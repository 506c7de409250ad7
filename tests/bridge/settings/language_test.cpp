/*
 * Checks how the language engine turns a folder of ".lng" files into an ordered list of text
 * assignments for windows, lists and grid columns. A typical test writes small files into a
 * temporary folder, builds an engine on it, lets fillList find the files and choose one, and calls
 * apply. Two filters then pick the assignments of one element out of the returned list. The engine
 * keeps its selection and its global texts between calls, so globalText and messageText depend on
 * what was selected and applied before them.
 */
#include "bridge/settings/language.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace bridge;

namespace {

class LanguageTest : public ::testing::Test {
protected:
    // The ASSERT needs a void function and leaves only this one: after a failed open the failure
    // is recorded, but the calling test goes on. The file closes when f goes out of scope, so its
    // bytes are on disk before an engine looks for them.
    void write(const QString& name, const QByteArray& text)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // The assignments of one element and operation.
    static std::vector<TextAssignment> of(const std::vector<TextAssignment>& all, const QString& window,
                                          const QString& element, TextOp op)
    {
        // The order of application is kept, so [0] is the first assignment made to the element and
        // back() the one that stands in the end.
        std::vector<TextAssignment> out;
        for (const auto& a : all)
            if (a.window == window && a.element == element && a.op == op) out.push_back(a);
        return out;
    }
    static QStringList added(const std::vector<TextAssignment>& all, const QString& window, const QString& list)
    {
        // Position in this list equals position in the control as long as the list was empty
        // before its first AddEntry.
        QStringList out;
        for (const auto& a : of(all, window, list, TextOp::AddEntry)) out.push_back(a.text);
        return out;
    }

    // GoogleTest builds a new fixture object for each test, so no test sees the language files of
    // another; the folder is deleted with the object.
    QTemporaryDir dir;
};

TEST_F(LanguageTest, ListsTheLanguageFilesSortedAndClampsTheStoredIndex)
{
    write("norsk.lng", "");
    write("English.LNG", "");
    write("deutsch.lng", "");
    write("notes.txt", "");
    write(".lng", "");
    LanguageEngine engine(dir.path());
    EXPECT_EQ(engine.fillList(1), 1);
    // The order ignores case: by plain character codes "English" would come before "deutsch". The
    // extension matches in either case, while "notes.txt" and the bare ".lng" are left out.
    EXPECT_EQ(engine.languages(), (QStringList{"deutsch", "English", "norsk"}));
    // The path keeps the spelling found on disk, which a case-sensitive file system needs to open
    // the file.
    EXPECT_EQ(QFileInfo(engine.languageFile(1)).fileName(), "English.LNG");
    // A stored index equal to the number of files, or negative, selects the first.
    EXPECT_EQ(engine.fillList(3), 0);
    EXPECT_EQ(engine.fillList(-1), 0);
    EXPECT_EQ(engine.fillList(2), 2);
    // Index 2 of the sorted list is "norsk"; fillList alone settles this, without a call of apply.
    EXPECT_TRUE(engine.isNorwegian());
}

TEST_F(LanguageTest, WithoutAnyFileControlsKeepTheirTextsAndListsAndGlobalsRead)
{
    LanguageEngine engine(dir.path());
    EXPECT_EQ(engine.fillList(0), -1);
    EXPECT_TRUE(engine.globalText("AuxText", "22").isEmpty());  // before the first application
    const auto out = engine.apply(engine.selected());
    EXPECT_EQ(engine.selected(), -1);
    EXPECT_TRUE(of(out, "Form1", "TabSafety", TextOp::Caption).empty());
    EXPECT_TRUE(of(out, "Form1", "ExitBtn", TextOp::Hint).empty());
    // Lists are built by adding, so a missing text still adds an entry, "!", and the later entries
    // keep their positions. A caption without a text gives no assignment at all and the control
    // stays as it was.
    EXPECT_EQ(added(out, "Form1", "cmbSetup"), QStringList(7, "!"));
    EXPECT_EQ(added(out, "TrackDlg", "cbTimeLast"), QStringList(8, "!"));
    // The help lines have the keys "2" to "43", which makes 42 entries.
    EXPECT_EQ(added(out, "Form1", "F1Text"), QStringList(42, "!"));
    EXPECT_EQ(engine.globalText("AuxText", "22"), "!");
    EXPECT_EQ(engine.globalText("Notice", "6"), "!");
    // Captions with a fixed default.
    ASSERT_EQ(of(out, "PositionDlg", "", TextOp::Caption).size(), 1u);
    EXPECT_EQ(of(out, "PositionDlg", "", TextOp::Caption)[0].text, "!");
    EXPECT_EQ(of(out, "Form1", "btnLiList", TextOp::Hint)[0].text, "!");
    // Messages: "Error:" and the number.
    EXPECT_EQ(engine.messageText("C-Map", 105), "Error:105");
}

TEST_F(LanguageTest, AppliesTheSelectedFileInTableOrder)
{
    write("english.lng",
          "[MenuSafety]\r\n1=Safety\r\n[ToolBar]\r\nh1=Switch off|now\r\n2b=Dusk\r\n"
          "[AuxText]\r\n22=Track too young|not deleted\r\n[Nmea]\r\n4=Cursor\r\n"
          "[BtnHint]\r\n49=never read\r\n[MenuChart]\r\n1e=never read\r\n1f=Lights\r\n"
          "[F1Text]\r\n2=F1 help\r\n[ArpaDlg]\r\n1b=ARPA target\r\n"
          "[WpDlg]\r\n11=Speed\r\n[SetupPort]\r\n1=Inputs\r\n[sardlg]\r\n3=Parallel\r\n"
          "[Nmea]\r\n13=second section of a name is not read\r\n");
    LanguageEngine engine(dir.path());
    ASSERT_EQ(engine.fillList(0), 0);
    LanguageContext context;
    context.ownIpText = "10.0.0.5";
    const auto out = engine.apply(0, context);

    EXPECT_EQ(of(out, "Form1", "TabSafety", TextOp::Caption)[0].text, "Safety");
    // Captions and hints keep their "|"; global texts break the line there.
    EXPECT_EQ(of(out, "Form1", "ExitBtn", TextOp::Hint)[0].text, "Switch off|now");
    // The "|" becomes a line break followed by one space, hence the blank before "not".
    EXPECT_EQ(engine.globalText("AuxText", "22"), "Track too young\r\n not deleted");
    EXPECT_EQ(engine.globalText("ArpaDlg", "1b"), "ARPA target");
    // One key, several elements.
    EXPECT_EQ(of(out, "Form1", "txCursor", TextOp::Caption)[0].text, "Cursor");
    EXPECT_EQ(of(out, "Form1", "txCursor2", TextOp::Caption)[0].text, "Cursor");
    // List entries in place; "1e" is skipped, so "1f" is the fifth entry.
    const auto dusk = of(out, "Form1", "Daylight", TextOp::SetEntry);
    // Size 1 shows that entries set in place are skipped when their key is missing: of this list
    // the file holds just "2b".
    ASSERT_EQ(dusk.size(), 1u);
    EXPECT_EQ(dusk[0].index, 1);
    const auto lights = of(out, "Form1", "cklChart", TextOp::SetEntry);
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0].index, 4);
    EXPECT_EQ(lights[0].text, "Lights");
    EXPECT_EQ(added(out, "Form1", "F1Text")[0], "F1 help");
    EXPECT_EQ(added(out, "Form1", "F1Text")[1], "!");
    // Section names compare without regard to case.
    EXPECT_EQ(of(out, "SarDlg", "rgType", TextOp::SetEntry)[0].text, "Parallel");
    // Key 13 stands only in the second [Nmea] section, so it counts as missing and the caption
    // gets no assignment.
    EXPECT_TRUE(of(out, "Form1", "txAlert", TextOp::Caption).empty());
    // Grid columns: the read one and the fixed "ROT".
    const auto columns = of(out, "WpDlg", "Grid", TextOp::ColumnText);
    // Column 4 has its text from key 11 of [WpDlg]; column 9 is assigned without a key in the
    // file.
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].index, 4);
    EXPECT_EQ(columns[0].text, "Speed");
    EXPECT_EQ(columns[1].index, 9);
    EXPECT_EQ(columns[1].text, "ROT");
    EXPECT_EQ(of(out, "SetupPort", "", TextOp::Caption)[0].text, "Inputs (own IP:10.0.0.5)");

    // The log page's hour list is rebuilt and its first entry selected.
    const QStringList hours = added(out, "Form1", "cbLogHr");
    ASSERT_EQ(hours.size(), 24);
    EXPECT_EQ(hours.front(), "00:00");
    EXPECT_EQ(hours.back(), "23:00");
    const auto clearAt = std::find_if(out.begin(), out.end(), [](const TextAssignment& a) {
        return a.element == "cbLogHr" && a.op == TextOp::ClearList;
    });
    const auto selectAt = std::find_if(out.begin(), out.end(), [](const TextAssignment& a) {
        return a.element == "cbLogHr" && a.op == TextOp::SelectEntry;
    });
    // Both searches must have found something before the iterators are compared and selectAt is
    // dereferenced. Clearing has to come first, as it would otherwise undo the selection.
    ASSERT_NE(clearAt, out.end());
    ASSERT_NE(selectAt, out.end());
    EXPECT_LT(clearAt, selectAt);
    EXPECT_EQ(selectAt->index, 0);
    EXPECT_EQ(of(out, "TrackDlg", "cbTimeLast", TextOp::SelectEntry)[0].index, -1);
    // For this operation the index field carries the height, not a position in a list.
    EXPECT_EQ(of(out, "Form1", "F1Panel", TextOp::Height)[0].index, 697);

    // Applying the same language again gives the same result.
    EXPECT_EQ(engine.apply(0, context), out);
}

TEST_F(LanguageTest, ConditionalRowsFollowTheProgramState)
{
    write("english.lng", "[MenuData]\r\n2c=Transfer\r\n[MenuSetup]\r\n5f=Keyboard test\r\n");
    LanguageEngine engine(dir.path());
    engine.fillList(0);

    LanguageContext plain;
    auto out = engine.apply(0, plain);
    auto third = of(out, "Form1", "rgDataData", TextOp::SetEntry);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].index, 2);
    // The file has a text for "2c", but without a transfer address the entry is still set, to
    // "N/A", so no older text remains there.
    EXPECT_EQ(third[0].text, "N/A");
    EXPECT_EQ(added(out, "Form1", "cmbAux").size(), 4);
    EXPECT_TRUE(of(out, "Form1", "Arpa1Btn", TextOp::Hint).empty());

    LanguageContext full;
    full.transferAddress = "10.1.1.20";
    full.serviceMode = true;
    full.keyboardPresent = true;
    full.radarInputText2 = "X-band";
    out = engine.apply(0, full);
    third = of(out, "Form1", "rgDataData", TextOp::SetEntry);
    EXPECT_EQ(third[0].text, "Transfer");
    EXPECT_EQ(added(out, "Form1", "cmbAux").back(), "Keyboard test");
    // Each radar button hint depends on its own input text: setting the second one gives the first
    // button nothing.
    EXPECT_TRUE(of(out, "Form1", "Arpa1Btn", TextOp::Hint).empty());
    EXPECT_EQ(of(out, "Form1", "Arpa2Btn", TextOp::Hint).back().text, "X-band");

    // 462 single reads and the 42 help lines at most; the two conditional
    // reads only under their condition.
    EXPECT_EQ(LanguageEngine::tableReads(full), 462 + 42);
    EXPECT_EQ(LanguageEngine::tableReads(plain), 462 + 42 - 2);
}

TEST_F(LanguageTest, GlobalTextsWithTheirPreviousTextAsDefaultKeepIt)
{
    write("a.lng", "[ArpaDlg]\r\n1a=Own ship\r\n1c=AIS target\r\n");
    write("b.lng", "[ArpaDlg]\r\n1c=AIS-Ziel\r\n");
    LanguageEngine engine(dir.path());
    engine.fillList(0);
    engine.apply(0);
    // The second file lacks "1a", so the text from the first one stays, while "1c" is replaced.
    // "1b" is in neither file and remains empty instead of turning into "!".
    engine.apply(1);
    EXPECT_EQ(engine.globalText("ArpaDlg", "1a"), "Own ship");
    EXPECT_EQ(engine.globalText("ArpaDlg", "1c"), "AIS-Ziel");
    EXPECT_EQ(engine.globalText("ArpaDlg", "1b"), "");
}

TEST_F(LanguageTest, MessagesComeFromTheSelectedFile)
{
    write("english.lng", "[C-Map]\r\n105=Main view failed\r\n");
    write("deutsch.lng", "[C-Map]\r\n105=Hauptansicht|fehlt\r\n[cTree]\r\n301=Dateimodus\r\n");
    LanguageEngine engine(dir.path());
    // Before any selection the messages come from "english.lng".
    EXPECT_EQ(engine.messageText("C-Map", 105), "Main view failed");
    ASSERT_EQ(engine.fillList(0), 0);
    ASSERT_EQ(engine.languages().front(), "deutsch");
    engine.apply(0);
    // The first entry is not English: its own file holds the messages, "|" kept.
    EXPECT_EQ(engine.messageText("C-Map", 105), "Hauptansicht|fehlt");
    EXPECT_EQ(engine.messageText("ctree", 301), "Dateimodus");
    // A missing key gives the default.
    EXPECT_EQ(engine.messageText("C-Map", 104), "Error:104");
    engine.apply(1);
    EXPECT_EQ(engine.messageText("C-Map", 105), "Main view failed");
    // Key 301 exists only in the German file applied before; messages do not fall back to an
    // earlier language.
    EXPECT_EQ(engine.messageText("cTree", 301), "Error:301");
    EXPECT_EQ(engine.caption("C-Map"), "C-Map");
}

}  // namespace
