// The questions of the manual chart updates and of the chart library, in
// the real skarn3 in its window on a private X display with openbox,
// answered as a navigator answers them: after a pause, with a click on the
// box's button (the manual update form's questions stand over its own
// pages) or the key on the box (the library's: Enter Yes, Escape No).
// Each answer reaches the step after the question: the chart database's
// manual updates and datasets as the chart administrator lists them, the
// buoy drawn on the chart or not, the component in the form's tree or not.
#include "bridge/support/program_rig.h"
#include "bridge/support/pty_pair.h"
#include "tests/common/nmea_text.h"

#include "chartengine/chart_library.h"
#include "chartengine/engine_install.h"
#include "chartengine/s57_import.h"
#include "platform/registry_store.h"
#include "tools/demochart/approach.h"
#include "tools/demochart/cell_writer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>

#include <csignal>
#include <string>

// Last: the X11 headers' macros clash with names of the headers above.
#include "bridge/support/windowed_bridge.h"

using bridge_test::binary;

namespace {

int argc = 1;
char name[] = "library_question_process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

// The chart set of the scene: the demo harbour cell round the ship and the
// approach cell far to the south-west, both in an S-57 database.
const char* const kChartSet = "(S57)";

// Where the navigator clicks inside the main window (1280 x 1005 under
// openbox's frame): the tool bar's "Tools"; on the chart, at 1:20,000 round
// the ship, the port hand approach buoy (it carries its light; a first
// click on it chooses the buoy, a click again the light).
const QPoint kToolsButton{1218, 15};
const QPoint kBuoy1{586, 461};
// Inside the tools window: its "Setup" page and the page's list of setup
// tools, which opens with its head over the list itself ("Chart library"
// one row below, "Manual update" two), and the rows the open list covers.
const QPoint kSetupPage{229, 13};
const QPoint kSetupTools{189, 46};
const QRect kBelowSetupTools{12, 60, 340, 60};
const int kListRow = 22;

// Inside the manual update form (1018 x 300).
// Its first page: the buttons over the right-hand pages, the history's
// first rows (the dataset, then its first object) and its Reject.
const QPoint kAddNew{427, 23};
const QPoint kModifyAttributes{759, 23};
const QPoint kDeleteObject{926, 23};
const QPoint kHistoryDataset{59, 43};
const QPoint kHistoryObject{109, 62};
const QPoint kReject{83, 284};
// The form's own grey between its history and its right-hand pages; a
// strip at the top and one at the foot of those pages.
const QPoint kFormGround{337, 290};
const QRect kPagesTop{350, 62, 650, 18};
const QRect kPagesFoot{350, 240, 650, 40};
// The form's question over its right-hand pages, and its "Modified By".
const QPoint kYes{581, 205};
const QPoint kNo{771, 205};
const QPoint kRespondent{668, 148};
const QPoint kRespondentOk{626, 187};
// The attributes page: Save, the component tree's second row (the buoy's
// light) and the components' Delete; the empty tree below them.
const QPoint kAttributesSave{687, 23};
const QRect kLightRow{395, 55, 110, 17};
const QPoint kLightNode{426, 63};
const QPoint kDeleteComponent{520, 276};
const QPoint kEmptyTree{426, 200};
// The Add page: the first class of its tree ("Port hand lateral buoy"),
// "From Notice to Mariners" and Continue; the notice page: the notice's
// text, its list of charts and Continue; the metrics page's Continue.
const QPoint kPortHandBuoy{473, 40};
const QPoint kFromNotice{773, 105};
const QPoint kAddContinue{824, 276};
const QPoint kNoticeText{749, 77};
const QPoint kNoticeCharts{540, 138};
const QPoint kNoticeContinue{880, 169};
const QPoint kMetricsContinue{880, 23};

// Inside the chart library window (1018 x 420): the producer's node of the
// dataset tree, the second dataset under it (the approach cell, by title)
// and "Remove Dataset".
const QPoint kProducerNode{15, 45};
const QPoint kApproachCell{199, 82};
const QPoint kRemoveDataset{276, 402};
const QRect kProducerRow{28, 38, 110, 14};
const QRect kApproachRow{48, 75, 200, 14};
const QPoint kLibraryGround{200, 250};

std::string shipFix()
{
    return voldra_test::withChecksum("$GPGGA,120000.00,4739.7800,N,12224.3000,W,1,08,0.9,10.0,M,,M,,") +
        voldra_test::withChecksum("$GPVTG,270.0,T,,M,0.0,N,0.0,K,A");
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The green of the port buoy and of its light's flare.
bool green(QRgb c) { return qGreen(c) > 200 && qRed(c) < 130 && qBlue(c) < 100; }

// skarn3 in its window on the S-57 database of the two cells, its position
// sensor on COM1, the ship lying still in the harbour approach, the
// object-class dictionary beside the program and the service marker on
// drive C: (the form rejects updates only in service mode).
struct Bridge : bridge_test::WindowedBridge {
    bridge_test::ProgramRig rig;  // its folder only
    Window tools = 0;
    Window form = 0;

    QString path(const char* relative) const { return rig.root() + QLatin1Char('/') + QLatin1String(relative); }

    std::string start()
    {
        std::string error;
        if (!desk.ready()) return "no X display with openbox";
        if (!bridge_test::makeDemoChartSet(rig.root(), kChartSet, error)) return error;
        {
            const platform::ProgramFolder folder(rig.root());
            platform::RegistryStore registry(platform::RegistryStore::defaultFolder(folder));
            const std::string cells = path("cells").toStdString();
            // Listed in the library after the harbour cell: by its title.
            demochart::CellOptions approach;
            approach.compilationScale = 50000;
            approach.intendedUsage = 4;
            approach.comment = "Dense approach cell of invented waters; not for navigation";
            if (!demochart::writeCell(demochart::buildApproach(), cells, approach, error)) return error;
            chartengine::CatalogueManager importer(chartengine::libraryFromRegistry(registry, folder));
            if (importer.setTargetDatabase(kChartSet) != chartengine::S_OK ||
                !chartengine::Succeeded(
                    importer.import(cells + "/" + std::string(demochart::kApproachCellName) + ".000")))
                return "the approach cell was not imported";
        }
        error = writeSensors(rig.root());
        if (!error.empty()) return error;
        // The dictionary and the language file, as the build puts them into
        // a program folder.
        if (!QFile::copy(binary("ManUpdate.htm"), path("ManUpdate.htm"))) return "no ManUpdate.htm";
        if (!QFile::copy(binary("english.lng"), path("english.lng"))) return "no english.lng";
        if (!QDir().mkpath(path("driveC")) || !writeFile(path("driveC/VoldraService.txt"), "service") ||
            !writeFile(path("drives.ini"), "[Drives]\nC=driveC\n"))
            return "cannot write the service marker";
        fix = shipFix();
        error = launch({QStringLiteral("--root"), rig.root(), QStringLiteral("/nosplash")});
        if (!error.empty()) return error;
        // Started: the window maximised and the chart drawn round the ship
        // at its best scale, the port buoy where the scene clicks it.
        if (!wait([&] { return desk.geometry(main).width() == 1280 && greenAt(kBuoy1) > 40; }, 90000))
            return "the chart was not drawn round the ship: " + p.output.toStdString();
        return {};
    }

    // The green pixels about a point of the chart.
    int greenAt(QPoint at)
    {
        const QImage screen = desk.grab();
        const QPoint c = desk.origin(main) + at;
        int n = 0;
        for (int y = c.y() - 18; y <= c.y() + 18; ++y)
            for (int x = c.x() - 18; x <= c.x() + 18; ++x) n += screen.valid(x, y) && green(screen.pixel(x, y));
        return n;
    }
    // The pixels of a rectangle of a window that differ from the colour at
    // `background` in it.
    int marked(Window w, QRect r, QPoint background)
    {
        const QImage screen = desk.grab();
        const QPoint o = desk.origin(w);
        const QRgb back = screen.pixel(o + background);
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += screen.pixel(o + QPoint(x, y)) != back;
        return n;
    }

    // A tool of the setup page's list, chosen with the keys as the list
    // opens: `down` rows below its head.
    bool setupTool(int down)
    {
        if (!tools || !desk.viewable(tools)) {
            desk.click(main, kToolsButton);
            if (!(tools = standing(QStringLiteral("Tools"), 10000))) return false;
            pause(500);
        }
        desk.click(tools, kSetupPage);
        pause(300);
        // The list opens over the rows below it; its tool clicked there.
        const auto below = [&] {
            return desk.grab().copy(QRect(desk.origin(tools) + kBelowSetupTools.topLeft(), kBelowSetupTools.size()));
        };
        const QImage closed = below();
        desk.click(tools, kSetupTools);
        if (!wait([&] { return below() != closed; }, 10000)) return false;
        pause(300);
        desk.click(tools, kSetupTools + QPoint(0, kListRow * down));
        pause(500);
        return p.running();
    }
    // A click on the form, the program given its time to answer it.
    void onForm(QPoint at)
    {
        desk.click(form, at);
        pause(400);
    }
    // Lower-case letters, digits and blanks typed into the field under the
    // pointer's last click.
    void type(Window w, const std::string& text)
    {
        for (char c : text)
            desk.press(w, c == ' ' ? XK_space : (c >= '0' && c <= '9') ? XK_0 + (c - '0') : XK_a + (c - 'a'));
    }
    // The navigator answers the form's question after a pause with a click
    // on its Yes or No.
    // false when no question came.
    bool answerOnForm(bool yes)
    {
        if (!wait([&] { return boxStanding(); }, 15000)) return false;
        pause(700);
        onForm(yes ? kYes : kNo);
        return true;
    }
    // A box of the form stands over its right-hand pages: a strip at their
    // top and one at their foot show the form's own grey alone (every page
    // has its lists, fields or grid there).
    bool boxStanding()
    {
        const QImage screen = desk.grab();
        const QPoint o = desk.origin(form);
        const QRgb grey = screen.pixel(o + kFormGround);
        for (const QRect& strip : {kPagesTop, kPagesFoot})
            for (int y = strip.top(); y <= strip.bottom(); ++y)
                for (int x = strip.left(); x <= strip.right(); ++x)
                    if (screen.pixel(o + QPoint(x, y)) != grey) return false;
        return true;
    }
    // "Modified By": the respondent's name kept from the last update, or
    // typed when there is none yet, and OK.
    bool respond(bool typeName)
    {
        if (!wait([&] { return boxStanding(); }, 15000)) return false;
        pause(500);
        if (typeName) {
            onForm(kRespondent);
            type(form, "watch");
        }
        onForm(kRespondentOk);
        return true;
    }

    // What the chart administrator lists of the chart set: the manual
    // updates (one line each: dataset, update, kind, class, object, date,
    // respondent, information) or the datasets.
    QStringList listed(const char* what)
    {
        QProcess admin;
        admin.start(binary("chartadmin"),
                    {QStringLiteral("--root"), rig.root(), QString::fromLatin1(what), QString::fromLatin1(kChartSet)});
        if (!admin.waitForFinished(30000)) return {QStringLiteral("chartadmin did not end")};
        return QString::fromLocal8Bit(admin.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The manual updates of a kind ("added", "deleted", "modified").
    int updates(const char* kind)
    {
        int n = 0;
        for (const QString& line : listed("updates")) n += line.split(QLatin1Char('\t')).value(2) == kind;
        return n;
    }
    bool holdsDataset(const char* dataset)
    {
        for (const QString& line : listed("datasets"))
            if (line.startsWith(QString::fromLatin1(dataset) + QLatin1Char('\t'))) return true;
        return false;
    }

    std::string ended()
    {
        return WindowedBridge::ended(
            QStringLiteral("library_questions.png"),
            "the updates: " + listed("updates").join(QStringLiteral(" | ")).toStdString() + "\n");
    }
};

}  // namespace

// The manual update form's five questions and the chart library's removal
// question, each answered No and then Yes after a pause, in one run of the
// program:
// - "Do you really want to Delete of object?" of the port buoy chosen
//   on the chart: No keeps it drawn and stores nothing; Yes (and the
//   respondent) stores the deletion and the buoy and its light leave the
//   chart;
// - "Reject update ?" of the buoy's node in the history: No keeps the
//   deletion, Yes takes it back and the buoy is drawn again;
// - "Reject all updates from the DataSet?" of the cell's node: No keeps its
//   update, Yes takes every one back;
// - "Do you really want to delete the Light ?" of the buoy's light on
//   the attributes page: No keeps it in the component tree, Yes takes it
//   out, and Save stores the buoy modified;
// - "Do you want to add an object to the Chart 'VD5DEMO1'?" of a notice to
//   mariners: No stays on the notice page (its Continue asks again), Yes
//   goes on to the position, and the buoy placed is stored added;
// - "WARNING: This will remove the dataset VD4APPR1 ..." in the chart
//   library: No keeps the dataset, Yes removes it and its compiled file.
TEST(Skarn3LibraryQuestions, EachAnswerReachesTheStepAfterItsQuestion)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    Bridge b;
    const std::string error = b.start();
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_TRUE(b.settle()) << b.ended();
    ASSERT_EQ(b.listed("updates"), QStringList()) << "the chart set holds manual updates before the scene";

    // "Manual update" of the setup tools.
    ASSERT_TRUE(b.setupTool(2)) << b.ended();
    ASSERT_TRUE(b.form = b.standing(QStringLiteral("Manual Update"), 10000)) << b.ended();
    {
        const QRect frame = b.desk.frame(b.form), inside = b.desk.geometry(b.form);
        ASSERT_EQ(inside.size(), QSize(1018, 300))
            << "the form is not of the size the scene knows: inside " << inside.width() << "x" << inside.height() << "+"
            << inside.x() << "+" << inside.y() << ", frame " << frame.width() << "x" << frame.height() << "+"
            << frame.x() << "+" << frame.y();
    }
    b.pause(500);

    // The port buoy chosen on the chart and deleted: No, then Yes.
    b.desk.click(b.main, kBuoy1);
    b.pause(400);
    b.onForm(kDeleteObject);
    ASSERT_TRUE(b.answerOnForm(false)) << "no question: " << b.ended();
    b.pause(1000);
    EXPECT_EQ(b.updates("deleted"), 0) << "deleted after No";
    EXPECT_GT(b.greenAt(kBuoy1), 40) << "the buoy is not drawn after No";
    b.onForm(kDeleteObject);
    ASSERT_TRUE(b.answerOnForm(true)) << "no question: " << b.ended();
    ASSERT_TRUE(b.respond(true)) << "no respondent's box: " << b.ended();
    EXPECT_TRUE(b.wait([&] { return b.updates("deleted") > 0; }, 10000)) << "not deleted after Yes: " << b.ended();
    EXPECT_TRUE(b.wait([&] { return b.greenAt(kBuoy1) < 5; }, 10000)) << "the buoy is still drawn after Yes";

    // The buoy's node in the history, Reject: No, then Yes.
    b.onForm(kHistoryObject);
    b.onForm(kReject);
    ASSERT_TRUE(b.answerOnForm(false)) << "no question: " << b.ended();
    b.pause(1000);
    EXPECT_GT(b.updates("deleted"), 0) << "rejected after No";
    EXPECT_LT(b.greenAt(kBuoy1), 5) << "the buoy is drawn again after No";
    b.onForm(kHistoryObject);
    b.onForm(kReject);
    ASSERT_TRUE(b.answerOnForm(true)) << "no question: " << b.ended();
    EXPECT_TRUE(b.wait([&] { return b.updates("deleted") == 0; }, 10000)) << "not rejected after Yes: " << b.ended();
    EXPECT_TRUE(b.wait([&] { return b.greenAt(kBuoy1) > 40; }, 10000)) << "the buoy is not drawn again after Yes";

    // Deleted again; the cell's node in the history, Reject: No, then Yes.
    b.desk.click(b.main, kBuoy1);
    b.pause(400);
    b.onForm(kDeleteObject);
    ASSERT_TRUE(b.answerOnForm(true)) << "no question: " << b.ended();
    ASSERT_TRUE(b.respond(false)) << "no respondent's box: " << b.ended();
    ASSERT_TRUE(b.wait([&] { return b.updates("deleted") > 0; }, 10000)) << "not deleted again: " << b.ended();
    b.onForm(kHistoryDataset);
    b.onForm(kReject);
    ASSERT_TRUE(b.answerOnForm(false)) << "no question: " << b.ended();
    b.pause(1000);
    EXPECT_GT(b.updates("deleted"), 0) << "the cell's updates rejected after No";
    b.onForm(kHistoryDataset);
    b.onForm(kReject);
    ASSERT_TRUE(b.answerOnForm(true)) << "no question: " << b.ended();
    EXPECT_TRUE(b.wait([&] { return b.listed("updates").isEmpty(); }, 10000))
        << "the cell's updates not rejected after Yes: " << b.ended();
    EXPECT_TRUE(b.wait([&] { return b.greenAt(kBuoy1) > 40; }, 10000)) << "the buoy is not drawn again";

    // The buoy's attributes: its light deleted from its components,
    // No, then Yes, and saved.
    b.desk.click(b.main, kBuoy1);
    b.pause(400);
    b.onForm(kModifyAttributes);
    ASSERT_TRUE(b.wait([&] { return b.marked(b.form, kLightRow, kEmptyTree) > 30; }, 10000))
        << "no light under the buoy: " << b.ended();
    b.onForm(kLightNode);
    b.onForm(kDeleteComponent);
    ASSERT_TRUE(b.answerOnForm(false)) << "no question: " << b.ended();
    b.pause(500);
    EXPECT_GT(b.marked(b.form, kLightRow, kEmptyTree), 30) << "the light left the tree after No";
    b.onForm(kLightNode);
    b.onForm(kDeleteComponent);
    ASSERT_TRUE(b.answerOnForm(true)) << "no question: " << b.ended();
    EXPECT_TRUE(b.wait([&] { return b.marked(b.form, kLightRow, kEmptyTree) < 3; }, 5000))
        << "the light stayed in the tree after Yes";
    b.onForm(kAttributesSave);
    ASSERT_TRUE(b.respond(false)) << "no respondent's box: " << b.ended();
    EXPECT_TRUE(b.wait([&] { return b.updates("modified") == 1; }, 10000)) << "not saved: " << b.ended();

    // A port hand buoy added from a notice to mariners to the harbour cell:
    // No, then Yes, its position clicked on the chart, saved.
    b.onForm(kAddNew);
    b.onForm(kPortHandBuoy);
    b.onForm(kFromNotice);
    b.onForm(kAddContinue);
    b.onForm(kNoticeText);
    b.type(b.form, "ntm 12");
    // The harbour cell: the list's second chart.
    b.onForm(kNoticeCharts);
    b.desk.press(b.form, XK_Down);
    b.desk.press(b.form, XK_Return);
    b.pause(400);
    b.onForm(kNoticeContinue);
    ASSERT_TRUE(b.answerOnForm(false)) << "no question: " << b.ended();
    b.pause(1000);
    EXPECT_EQ(b.updates("added"), 0) << "added after No";
    // Still the notice page: its Continue asks again.
    b.onForm(kNoticeContinue);
    ASSERT_TRUE(b.answerOnForm(true)) << "no question: " << b.ended();
    b.pause(1500);
    // The position: a click on the chart, where the view now stands.
    b.desk.click(b.main, {600, 300});
    b.pause(500);
    b.onForm(kMetricsContinue);
    b.pause(500);
    b.onForm(kAttributesSave);
    ASSERT_TRUE(b.respond(false)) << "no respondent's box: " << b.ended();
    EXPECT_TRUE(b.wait([&] { return b.updates("added") == 1; }, 10000)) << "not added after Yes: " << b.ended();
    bool toHarbourCell = false;
    for (const QString& line : b.listed("updates"))
        toHarbourCell |= line.startsWith(QStringLiteral("VD5DEMO1\t")) && line.contains(QStringLiteral("\tadded\t"));
    EXPECT_TRUE(toHarbourCell) << "the added buoy is not in the chart of the notice";

    // "Chart library": the approach cell chosen and removed, No, then Yes.
    const QString compiled = b.path("DataBases") + QStringLiteral("/%1/VD4APPR1.C00").arg(QLatin1String(kChartSet));
    ASSERT_TRUE(QFile::exists(compiled)) << compiled.toStdString();
    ASSERT_TRUE(b.setupTool(1)) << b.ended();
    Window library = 0;
    ASSERT_TRUE(library = b.standing(QStringLiteral("Chart Library"), 10000)) << b.ended();
    // The library lists its catalogue (the producer's row written), the
    // producer's node opened to show the approach cell's row.
    const auto written = [&](QRect row) { return b.marked(library, row, kLibraryGround) > 20; };
    const auto removeApproach = [&](bool yes) {
        if (!b.wait([&] { return written(kProducerRow); }, 30000)) return false;
        for (int tries = 0; tries < 3 && !written(kApproachRow); ++tries) {
            b.desk.click(library, kProducerNode);
            b.wait([&] { return written(kApproachRow); }, 5000);
        }
        if (!written(kApproachRow)) return false;
        b.pause(500);
        b.desk.click(library, kApproachCell);
        b.pause(1000);
        b.desk.click(library, kRemoveDataset);
        return b.answer(yes, QStringLiteral("S57 Importer"));
    };
    ASSERT_TRUE(removeApproach(false)) << "no question, or it stayed: " << b.ended();
    b.pause(1000);
    EXPECT_TRUE(b.holdsDataset("VD4APPR1")) << "removed after No";
    EXPECT_TRUE(QFile::exists(compiled)) << "its file removed after No";
    ASSERT_TRUE(removeApproach(true)) << "no question, or it stayed: " << b.ended();
    // The library tells the removal.
    ASSERT_TRUE(b.answer(true, QStringLiteral("S57 Importer"))) << "the removal was not told: " << b.ended();
    EXPECT_FALSE(b.holdsDataset("VD4APPR1")) << "not removed after Yes";
    EXPECT_FALSE(QFile::exists(compiled)) << "its file is still there after Yes";
    EXPECT_TRUE(b.holdsDataset("VD5DEMO1")) << "the harbour cell went too";

    // Switched off (SIGTERM): the program ends, the updates kept.
    ::kill(pid_t(b.pid), SIGTERM);
    ASSERT_TRUE(b.p.process.waitForFinished(30000)) << b.ended();
    EXPECT_EQ(b.p.process.exitCode(), 0) << b.ended();
    EXPECT_EQ(b.updates("modified"), 1);
    EXPECT_EQ(b.updates("added"), 1);
}
