// The data page on the running program: a backup of the stored objects,
// a move of a limited area into the archive of deleted objects (the chart is
// asked for the area first), and loading the backup again gives back every
// object.
#include "mainwindow/pages/data_page.h"
#include "mainwindow/support/window_app.h"

#include "bridge/support/program_rig.h"
#include "records/object_database.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>

using namespace mainwindow;
using bridge_test::ProgramRig;

namespace {

// A namespace-scope constant, so makeApplication runs during static initialisation, before a test
// body builds the page's widgets. Nothing reads the value, hence maybe_unused.
[[maybe_unused]] const bool appMadeForDataPageTest = mainwindow_test::makeApplication("data_page_test");

// Stands in for the program's message boxes: overwrite and replace questions are answered yes at
// once, so a run does not stop for an answer. Box texts and upload paths are kept in order for the
// tests to read. The page gets only a pointer to it, so it is declared before the page and
// outlives it.
class YesHost final : public routes::IBackupHost {
public:
    bool confirmOverwrite(const QString&, const std::string&) override { return true; }
    routes::ReplaceAnswer askReplace(const routes::ReplaceQuestion&) override { return routes::ReplaceAnswer::Yes; }
    void showBox(routes::BoxKind, const std::string& text, const std::string&) override { boxes.push_back(text); }
    std::string auxText(int) override { return {}; }
    void sendToStation(const std::string&) override {}
    void setReplicationCountdown(int) override {}
    int routeSlotOf(std::int32_t) override { return 0; }
    void startDataUpload(const QString& path) override { uploads.push_back(path); }
    std::vector<std::string> boxes;
    std::vector<QString> uploads;
};

// Stores one line as a header and its points, numbered from 1. The id shifts the start so that two
// lines do not coincide: id 20001 starts at latitude 28600000 + 140007 = 28740007, and its third
// point lies 300 units further north and 150 further west. A failed ASSERT here leaves only this
// function, not the calling test, so the caller checks countLines afterwards.
void addLine(records::ObjectDatabase& db, std::int32_t id, int points)
{
    records::DbObjectHeader h{};
    h.kind = records::KindLine;
    h.id = id;
    h.startLat = 28600000 + id * 7;  // 47.67 N, 1/10000 minute
    h.startLon = -73440000 - id * 3;
    h.time = 1790000000;
    h.subtype = 101;
    // Must equal the number of points the loop below writes. Count and point numbers are both
    // narrowed to 16 bits, so points may not exceed 65535.
    h.count = std::uint16_t(points);
    records::setHeaderName(h, "line " + std::to_string(id));
    ASSERT_EQ(db.headers().add(records::toBytes(h)), records::IsamOk);
    for (int n = 1; n <= points; ++n) {
        records::DbPoint p{};
        p.objectId = id;
        p.number = std::uint16_t(n);
        p.lat = h.startLat + n * 100;
        p.lon = h.startLon - n * 50;
        p.time = h.time + std::uint32_t(n);
        db.WritePoint(p);
    }
}

// Walks the headers in the order of the KindId key and counts those of lines, since the index also
// holds other kinds. Any return code but IsamOk ends the walk.
int countLines(records::ObjectDatabase& db)
{
    int n = 0;
    records::Bytes rec;
    for (int rc = db.headers().first(records::key::KindId, rec); rc == records::IsamOk;
         rc = db.headers().next(records::key::KindId, rec))
        if (records::fromBytes<records::DbObjectHeader>(rec).kind == records::KindLine) ++n;
    return n;
}

}  // namespace

// One program and one database serve all three stages, and their order matters: the move empties
// the database of lines, and the load can only restore them from the backup written first.
TEST(DataPage, BackupMoveAndLoadGiveBackTheObjects)
{
    ProgramRig rig;
    std::string error;
    bridge::MainProgram* started = rig.startOnDemo("[MenuSetup]\nchartset_1=1\n", error);
    ASSERT_TRUE(started) << error;
    bridge::MainProgram& p = *started;
    records::ObjectDatabase& db = *p.database();
    addLine(db, 20001, 3);
    addLine(db, 20002, 5);
    ASSERT_EQ(countLines(db), 2);

    YesHost boxes;
    int areaRequests = 0;
    // Empty until the test fills it. The host's pickedArea captures it by reference, so assigning
    // it later plays the part of the mariner marking an area on the chart.
    std::optional<std::array<std::int32_t, 4>> area;
    DataPage::Host host;
    host.boxes = &boxes;
    const QString backup = rig.root() + "/Data/voyage";
    host.saveFile = [&](const QString& folder, const QString& filter) -> std::optional<QString> {
        EXPECT_TRUE(folder.endsWith("/Data"));
        EXPECT_EQ(filter, "Skarnelo data|*.zip");
        return backup;
    };
    host.openFile = [&](const QString&, const QString&) -> std::optional<QString> { return backup + ".zip"; };
    host.pickedArea = [&] { return area; };
    host.requestArea = [&] { ++areaRequests; };
    host.context = [] {
        bridge::DataCopyContext c;
        c.started = true;
        return c;
    };
    DataPage page(p, host);
    page.copyFrom()->setDate(QDate(2020, 1, 1));

    // Save everything; the name gets its ".zip".
    page.rgDataDataClick(bridge::DataSave);
    page.panel().rbDataAllClick(true, false, false);
    page.UpdateDataCopyChoices();
    for (int k = 0; k < 4; ++k) page.kinds()->item(k)->setCheckState(Qt::Checked);
    EXPECT_TRUE(page.panel().flags().lines);
    // Cleared so that the single move expected below can only come from this run.
    rig.pointer.moves.clear();
    ASSERT_EQ(page.btnDataExecuteClick(), 1) << (boxes.boxes.empty() ? std::string() : boxes.boxes.back());
    ASSERT_TRUE(QFileInfo::exists(backup + ".zip"));
    EXPECT_EQ(page.lastRun()->counts().lines, 2);
    // After the run the pointer waits 60 px right of and 55 px below the chart centre.
    const QRect chart = p.pointerMoves().chartArea();
    // Halves are whole-number divisions: a chart of 800 x 600 at (0, 0) gives (460, 355).
    const QPoint afterRun(chart.left() + chart.width() / 2 + 60, chart.top() + chart.height() / 2 + 55);
    ASSERT_EQ(rig.pointer.moves.size(), 1u);
    EXPECT_EQ(rig.pointer.moves[0], afterRun);

    // A move always works on an area: "Area" (OK/Cancel) asks first; Cancel
    // draws none, OK has the chart asked for it.
    page.rgDataDataClick(bridge::DataMove);
    EXPECT_TRUE(page.panel().choices().area);
    EXPECT_FALSE(page.panel().choices().areaEnabled);
    // Keeps the question open until answerNext, so that the state while it stands can be checked.
    // The clicks meanwhile return 0, as nothing has been moved.
    rig.boxes.holdAnswers = true;
    EXPECT_EQ(page.btnDataExecuteClick(), 0);
    ASSERT_EQ(rig.boxes.pendingCount(), 1u);
    EXPECT_EQ(rig.boxes.shown.back().caption, QStringLiteral("Area"));
    EXPECT_TRUE(rig.boxes.shown.back().question && rig.boxes.shown.back().okCancel);
    EXPECT_EQ(page.btnDataExecuteClick(), 0);  // asked once while it stands
    EXPECT_EQ(rig.boxes.pendingCount(), 1u);
    rig.boxes.answerNext(bridge::BoxAnswer::Cancel);
    EXPECT_EQ(areaRequests, 0);
    EXPECT_FALSE(page.panel().areaPickPending());
    EXPECT_EQ(page.btnDataExecuteClick(), 0);
    rig.boxes.answerNext(bridge::BoxAnswer::Ok);
    rig.boxes.holdAnswers = false;
    EXPECT_EQ(areaRequests, 1);
    EXPECT_TRUE(page.panel().areaPickPending());
    // In 1/10000 minute, 600000 to the degree: 90 S to 90 N and 180 W to 180 E. The whole world,
    // so both lines fall inside it.
    area = std::array<std::int32_t, 4>{-54000000, 54000000, -108000000, 108000000};
    rig.pointer.moves.clear();
    // With an area at hand, the same button now carries out the move instead of asking.
    ASSERT_EQ(page.btnDataExecuteClick(), 1);
    EXPECT_EQ(countLines(db), 0);
    EXPECT_TRUE(rig.pointer.moves.empty());  // not after a move
    EXPECT_TRUE(QFileInfo::exists(page.lastRun()->lastMoveArchive()));

    // Loading the backup gives both lines back.
    page.rgDataDataClick(bridge::DataLoad);
    EXPECT_TRUE(page.panel().choices().all);
    ASSERT_EQ(page.btnDataExecuteClick(), 1);
    EXPECT_EQ(countLines(db), 2);
}

// Works on the panel alone, without a page or a program. The panel reads and writes the setup
// record itself: an address stored after its construction counts at the next click, and the
// choices show up in data_mode and data_all.
TEST(DataPage, SendingNeedsTheSecondStationsAddressAndKindsFollowTheButtons)
{
    core::SetupRec s{};
    bridge::DataCopyPanel panel(s);
    panel.rgDataDataClick(bridge::DataToSecondStation);
    EXPECT_EQ(panel.choices().function, bridge::DataLoad);  // no address: load instead
    std::strncpy(s.transfer_ip, "10.0.0.12", sizeof s.transfer_ip);
    panel.rgDataDataClick(bridge::DataToSecondStation);
    EXPECT_EQ(panel.choices().function, bridge::DataToSecondStation);
    EXPECT_EQ(int(s.data_mode), bridge::DataToSecondStation);
    EXPECT_TRUE(panel.flags().write);

    // The display selection: only kinds whose buttons are down can be chosen.
    panel.rbDataAllClick(false, true, false);
    EXPECT_EQ(int(s.data_all), 2);
    // Only the track button is down, so tracks can be chosen while routes cannot.
    bridge::DataCopyContext ctx;
    ctx.started = true;
    ctx.trackDown = true;
    panel.UpdateDataCopyChoices(ctx);
    EXPECT_TRUE(panel.choices().kindEnabled[bridge::KindTracks]);
    EXPECT_FALSE(panel.choices().kindEnabled[bridge::KindRoutes]);
    EXPECT_FALSE(panel.choices().kinds[bridge::KindSymbols]);
    EXPECT_FALSE(panel.flags().lines);
    EXPECT_TRUE(panel.flags().selectByDialogs);

    // A pending area pick is cancelled by choosing a function again.
    panel.setAreaPickPending(true);
    panel.rgDataDataClick(bridge::DataSave);
    EXPECT_FALSE(panel.areaPickPending());
    EXPECT_EQ(panel.choices().function, bridge::DataLoad);
    // The ending is added only where it is missing, and upper or lower case makes no difference to
    // that.
    EXPECT_EQ(bridge::DataCopyPanel::withZip("/x/a"), "/x/a.zip");
    EXPECT_EQ(bridge::DataCopyPanel::withZip("/x/a.ZIP"), "/x/a.ZIP");
}
