// The query dialog offscreen: a note typed with the on-screen keyboard is
// stored when the dialog hides and is there after the database is opened
// again; pictures come only from the info folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include "mainwindow/dialogs/object_query_dialog.h"
#include "mainwindow/dialogs/on_screen_keyboard.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace dialogs {
namespace {

// One application per test, ended with it (its fonts and caches freed).
struct App {
    // QApplication keeps references to argc and argv, so they are declared before app and outlive
    // it. The name is a writable array because argv takes char pointers, and the list ends with a
    // null.
    int argc = 1;
    char name[32] = "object_query_dialog_test";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
};

// Member order matters here: destruction runs backwards, so query goes before the db it refers to,
// db before the folder it lives in, and the application last. The dialogs are locals of the tests
// and are gone before any of these.
struct QueryDialogTest : ::testing::Test {
    App app;
    QTemporaryDir dir;
    core::SetupRec setup{};
    platform::FakeClock clock;
    std::unique_ptr<records::ObjectDatabase> db;
    std::unique_ptr<bridge::ObjectQuery> query;
    records::DbObjectHeader symbol{};

    void SetUp() override
    {
        open();
        symbol.kind = records::KindSymbol;
        symbol.id = 20001;
        symbol.subtype = 2;
        symbol.count = 52;
        // Start and end are equal, so the symbol sits at a single position. The header's remaining
        // fields stay zero.
        symbol.startLat = symbol.endLat = 36000000;
        symbol.startLon = symbol.endLon = 6000000;
        records::setHeaderName(symbol, "Rock");
        ASSERT_EQ(db->headers().add(records::toBytes(symbol)), records::IsamOk);
    }
    // Closes and reopens the database on the same folder, which lets a test act out a program
    // restart. The query goes first because it refers to *db, and the old database is closed
    // before the new one opens. The fixed time keeps results independent of the real clock.
    void open()
    {
        query.reset();
        db.reset();
        db = records::ObjectDatabase::OpenDatabase(dir.path().toStdString(), setup, clock);
        ASSERT_TRUE(db);
        query = std::make_unique<bridge::ObjectQuery>(
            *db, setup, [] { return std::int64_t(1'700'000'000); }, [] { return 0; });
    }
    // Builds the path only; a test that needs the folder creates it.
    std::filesystem::path info() const { return std::filesystem::path(dir.path().toStdString()) / "info"; }
};

TEST_F(QueryDialogTest, ANoteTypedInTheDialogSurvivesARestart)
{
    {
        // The inner block ends this dialog before open() destroys the query it refers to.
        ObjectQueryDialog dlg(*query, info());
        ASSERT_TRUE(dlg.showObject(symbol, -1, 0));
        EXPECT_TRUE(
            dlg.windowTitle().startsWith(QStringLiteral("Mariner object: SYMBOL  (id: 20001)  01 / 01 - 1970")));
        EXPECT_EQ(dlg.Text->text(), QStringLiteral("Rock"));
        dlg.directKeyboardTo(dlg.ObjInfo);
        // "Enter" adds a line break, so the eight keys give WRECK, a new line and 5M.
        for (const char* key : {"W", "R", "E", "C", "K", "Enter", "5", "M"}) EXPECT_TRUE(dlg.iKeyBoard1->press(key));
        dlg.grab().save(
            QString::fromStdString((std::filesystem::temp_directory_path() / "object_query_dialog.png").string()));
        // Hiding is what stores the note; there is no separate save step.
        dlg.hide();
    }
    open();  // the program restarted
    // The stored note breaks lines with CR LF, while the edit field further down gives the same
    // text with a plain LF.
    EXPECT_EQ(query->readNote(20001, 0), "WRECK\r\n5M");
    // The name was not touched.
    records::Bytes out;
    ASSERT_EQ(db->headers().readExact(records::key::KindId, records::toBytes(symbol), out), records::IsamOk);
    EXPECT_EQ(records::headerName(records::fromBytes<records::DbObjectHeader>(out)), "Rock");

    ObjectQueryDialog dlg(*query, info());
    ASSERT_TRUE(dlg.showObject(symbol, -1, 0));
    EXPECT_EQ(dlg.ObjInfo->toPlainText(), QStringLiteral("WRECK\n5M"));
}

TEST_F(QueryDialogTest, NorwegianKeyboardForNorsk)
{
    ObjectQueryDialog dlg(*query, info());
    dlg.setScreenWidth(1280);  // the keyboards show on screens of 1200 px or more
    dlg.setLanguage(QStringLiteral("norsk"));
    ASSERT_TRUE(dlg.showObject(symbol, -1, 0));
    EXPECT_FALSE(dlg.iKeyBoard1->isVisible());
    EXPECT_TRUE(dlg.iKeyBoard2->isVisible());
    dlg.directKeyboardTo(dlg.Text);
    EXPECT_TRUE(dlg.iKeyBoard2->press(QString::fromUtf8("\u00C6")));
    EXPECT_EQ(dlg.Text->text(), QString::fromUtf8("Rock\u00C6"));
    dlg.hide();
    records::Bytes out;
    ASSERT_EQ(db->headers().readExact(records::key::KindId, records::toBytes(symbol), out), records::IsamOk);
    // The letter is stored as the single byte C6, not as the two bytes C3 86 that UTF-8 would use.
    EXPECT_EQ(records::headerName(records::fromBytes<records::DbObjectHeader>(out)), "Rock\xC6");
}

TEST_F(QueryDialogTest, PicturesComeOnlyFromTheInfoFolder)
{
    std::filesystem::create_directories(info());
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString((info() / "rock.jpg").string()), "JPG"));
    // Saved in the parent of the info folder, so it is a readable picture in the wrong place; a
    // refusal then comes from its location and not from a missing file.
    ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("outside.jpg")), "JPG"));

    ObjectQueryDialog dlg(*query, info());
    QStringList errors;
    dlg.showError = [&](const QString& e) { errors << e; };
    ASSERT_TRUE(dlg.showObject(symbol, -1, 0));
    QString chosen = dir.filePath(QStringLiteral("outside.jpg"));
    // The lambda reads chosen by reference, so assigning to it later changes what the next click
    // picks.
    dlg.pickPicture = [&] { return chosen; };
    dlg.FileBtn->click();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(dlg.ObjInfo->toPlainText().isEmpty());

    chosen = QString::fromStdString((info() / "rock.jpg").string());
    dlg.FileBtn->click();
    // A picture from the folder is written into the note as its bare file name in angle brackets,
    // followed by a line break.
    EXPECT_EQ(dlg.ObjInfo->toPlainText(), QStringLiteral("<rock.jpg>\n"));
    dlg.FileBtn->click();  // the note names a picture now: it is shown
    EXPECT_EQ(dlg.viewer()->picture().size(), QSize(40, 20));
    EXPECT_TRUE(dlg.viewer()->isVisible());

    // A note naming a file outside the folder shows nothing.
    dlg.ObjInfo->setPlainText(QStringLiteral("<../outside.jpg>"));
    // Hidden first, because the viewer is still open from the click before and would spoil the
    // visibility check.
    dlg.viewer()->hide();
    dlg.FileBtn->click();
    EXPECT_EQ(errors.size(), 2);
    EXPECT_FALSE(dlg.viewer()->isVisible());
    EXPECT_TRUE(ReadPictureBounded(dir.filePath(QStringLiteral("missing.jpg"))).isNull());
}

}  // namespace
}  // namespace dialogs

namespace dialogs {
namespace {

TEST_F(QueryDialogTest, APastTrackPointGreysNameAndNoteAndStoresNothing)
{
    // The entry is filled in after SetUp built the query, so it has to be found in setup at the
    // time the point is shown.
    core::TrackRingEntry& e = setup.SecondaryTrackRing[5];
    e.lat = core::deg2nrm(60.0);
    e.lon = core::deg2nrm(5.0);
    e.cog = 900;
    // The speed is in tenths of a knot: 105 appears as 10.5 kts.
    e.sog = 105;
    e.time = 1'700'000'000;
    ObjectQueryDialog dlg(*query, info());
    ASSERT_TRUE(dlg.showObject(symbol, -1, 0));
    dlg.Text->setText(QStringLiteral("Reef"));
    // Opening a ring point stores the symbol's edit first, then shows the point.
    ASSERT_TRUE(dlg.showRingPoint(5));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Past Track"));
    // The ring index counts from 0 and the text from 1, so entry 5 reads "Point: 6".
    EXPECT_TRUE(dlg.ObjData->toPlainText().startsWith(QStringLiteral(" Point: 6")));
    EXPECT_TRUE(dlg.ObjData->toPlainText().contains(QStringLiteral("Speed:  10.5 kts.")));
    EXPECT_FALSE(dlg.Text->isEnabled());
    EXPECT_FALSE(dlg.ObjInfo->isEnabled());
    EXPECT_TRUE(dlg.Text->text().isEmpty());
    EXPECT_FALSE(dlg.showRingPoint(6));  // an empty entry
    // The name field is empty while the point is shown; hiding must not store that emptiness over
    // "Reef", as the read below confirms.
    dlg.hide();
    EXPECT_TRUE(dlg.Text->isEnabled());
    EXPECT_EQ(query->ringIndex(), -1);

    records::Bytes out;
    ASSERT_EQ(db->headers().readExact(records::key::KindId, records::toBytes(symbol), out), records::IsamOk);
    EXPECT_EQ(records::headerName(records::fromBytes<records::DbObjectHeader>(out)), "Reef");
    // The symbol opens again with its name and note fields usable.
    ASSERT_TRUE(dlg.showObject(symbol, -1, 0));
    EXPECT_TRUE(dlg.ObjInfo->isEnabled());
    EXPECT_EQ(dlg.Text->text(), QStringLiteral("Reef"));
}

}  // namespace
}  // namespace dialogs
