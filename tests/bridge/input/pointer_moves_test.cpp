// The program's pointer moves: every question box of the main program finds
// the pointer 25 px left of and 60 px below the last cursor position before
// it opens (plain messages leave it), a zoom by click puts the pointer on the
// chart centre only once the full redraw has run, and the 100 ms tick keeps
// the pointer inside the right screen edge except in service mode.
#include "bridge/support/program_rig.h"

#include "bridge/editing/chart_editing.h"
#include "bridge/input/pointer_moves.h"
#include "chart/map_view.h"
#include "records/object_database.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <optional>

using namespace bridge;
using bridge_test::ProgramRig;

namespace {

[[maybe_unused]] const bool appMadeForPointerMovesTest = [] {
    // One application for the folder's test program, whichever source makes it.
    if (QCoreApplication::instance()) return true;
    static int argc = 1;
    static char name[] = "pointer_moves_test";
    static char* argv[] = {name};
    new QGuiApplication(argc, argv);
    return true;
}();

TEST(PointerMoves, QuestionTargetIsTheRememberedCursorOrTheChartCentre)
{
    FakePointer pointer;
    PointerMoves moves(&pointer, QSize(1280, 1024));
    moves.setChartArea([] { return QRect(100, 50, 800, 600); });
    // Before any cursor was seen on the chart: the chart area's centre.
    moves.beforeQuestion();
    moves.noteCursor(QPoint(400, 300));
    moves.beforeQuestion();
    // Asked twice (the switch-off moves before its question box does): the
    // same place, not twice the offset.
    moves.beforeQuestion();
    moves.belowScreenCentre();
    moves.toChartCentre();
    moves.toChartPoint(QPoint(10, 20));
    const std::vector<QPoint> expected{{475, 410}, {375, 360}, {375, 360}, {615, 572}, {500, 350}, {110, 70}};
    EXPECT_EQ(pointer.moves, expected);

    // No window: the chart area is the screen.
    PointerMoves bare(&pointer, QSize(1280, 1024));
    EXPECT_EQ(bare.cursorScreenPos(), QPoint(640, 512));
    // No pointer at all: nothing to move, nothing breaks.
    PointerMoves none(nullptr, QSize(1280, 1024));
    none.beforeQuestion();
    bool request = true;
    none.afterFullRedraw(request);
    EXPECT_FALSE(request);
    none.keepInsideRightEdge(false);
}

TEST(PointerMoves, RightEdgeClampAndCentreRequest)
{
    struct Case {
        int x;
        bool serviceMode;
        std::optional<QPoint> movedTo;
    };
    const Case cases[] = {
        {1279, false, QPoint(1270, 77)},                               // past the edge: back to width - 10, same y
        {1271, false, QPoint(1270, 77)}, {1270, false, std::nullopt},  // on the limit: left alone
        {600, false, std::nullopt},      {1279, true, std::nullopt},   // service mode: the pointer may go anywhere
    };
    for (const Case& c : cases) {
        FakePointer pointer;
        pointer.at = QPoint(c.x, 77);
        PointerMoves moves(&pointer, QSize(1280, 1024));
        moves.keepInsideRightEdge(c.serviceMode);
        if (c.movedTo) {
            ASSERT_EQ(pointer.moves.size(), 1u) << c.x;
            EXPECT_EQ(pointer.moves[0], *c.movedTo) << c.x;
        } else {
            EXPECT_TRUE(pointer.moves.empty()) << c.x << " service " << c.serviceMode;
        }
    }

    FakePointer pointer;
    PointerMoves moves(&pointer, QSize(1280, 1024));
    moves.setChartArea([] { return QRect(0, 40, 1000, 701); });
    bool request = false;
    moves.afterFullRedraw(request);
    EXPECT_TRUE(pointer.moves.empty());
    request = true;
    moves.afterFullRedraw(request);
    EXPECT_FALSE(request);
    ASSERT_EQ(pointer.moves.size(), 1u);
    EXPECT_EQ(pointer.moves[0], QPoint(500, 390));
}

TEST(PointerMoves, EveryQuestionOfTheProgramMovesThePointerFirst)
{
    ProgramRig rig;
    MainProgram& p = rig.make();
    p.pointerMoves().noteCursor(QPoint(400, 300));
    std::vector<std::pair<bool, QPoint>> atShow;  // question?, pointer when the box opened
    rig.boxes.onShow = [&](const BoxRequest& box) { atShow.emplace_back(box.question, rig.pointer.at); };
    rig.pointer.at = QPoint(900, 900);

    // The program's own boxes, the language messages and the switch-off.
    EXPECT_EQ(p.boxes().show({QStringLiteral("???"), QStringLiteral("Make a route?"), BoxIcon::Question, true}),
              BoxAnswer::No);
    rig.pointer.at = QPoint(900, 900);
    p.messages().ShowLngMessage(QStringLiteral("AuxText"), 22, 4 | 32);
    rig.pointer.at = QPoint(900, 900);
    rig.boxes.answers = {BoxAnswer::No};
    EXPECT_FALSE(p.ExitExecute(SwitchOffCause::ExitButton));
    const QPoint target(375, 360);
    ASSERT_EQ(atShow.size(), 3u);
    for (const auto& [question, at] : atShow) {
        EXPECT_TRUE(question);
        EXPECT_EQ(at, target);
    }

    // Plain messages leave the pointer where it is.
    atShow.clear();
    rig.pointer.moves.clear();
    p.boxes().show({QStringLiteral("Warning !"), QStringLiteral("Turn"), BoxIcon::Warning});
    p.messages().ShowLngMessage(QStringLiteral("AuxText"), 16, 48);
    ASSERT_EQ(atShow.size(), 2u);
    EXPECT_TRUE(rig.pointer.moves.empty());
}

TEST(PointerMoves, ZoomClickCentresThePointerAfterTheFullRedraw)
{
    ProgramRig rig;
    std::string error;
    MainProgram* started = rig.startOnDemo("[MenuSetup]\nchartset_1=1\n", error);
    ASSERT_TRUE(started) << error;
    MainProgram& p = *started;
    ChartEditing& editing = p.editing();
    ASSERT_TRUE(editing.ready());
    const QRect area(0, 0, 1000, 700);
    p.pointerMoves().setChartArea([area] { return area; });

    rig.pointer.moves.clear();
    rig.pointer.at = QPoint(300, 200);
    const int step = p.ZoomStep();
    editing.mouseDown(MouseButton::Left, 300, 200, true);
    ASSERT_NE(p.ZoomStep(), step);
    EXPECT_TRUE(p.requests().PointerCentreReq);
    EXPECT_TRUE(rig.pointer.moves.empty());  // not before the chart is redrawn

    ASSERT_TRUE(ProgramRig::waitFor([&] {
        p.scheduler().fire(Tick::Ms100);
        return !p.requests().PointerCentreReq;
    }));
    ASSERT_FALSE(rig.pointer.moves.empty());
    EXPECT_EQ(rig.pointer.moves.back(), QPoint(500, 350));

    // The same tick keeps the pointer off the right screen edge.
    const int width = p.pointerMoves().screen().width();
    rig.pointer.at = QPoint(width - 1, 640);
    p.scheduler().fire(Tick::Ms100);
    EXPECT_EQ(rig.pointer.at, QPoint(width - 10, 640));
}

TEST(PointerMoves, RefusedDeletionOfAYoungTrackWarnsBelowTheScreenCentre)
{
    ProgramRig rig;
    std::string error;
    MainProgram* started = rig.startOnDemo("[MenuSetup]\nchartset_1=1\n", error);
    ASSERT_TRUE(started) << error;
    MainProgram& p = *started;
    records::ObjectDatabase& db = *p.database();
    records::DbObjectHeader track{};
    track.kind = records::KindTrack;
    track.id = 1701;
    track.count = 5;
    track.time =
        std::uint32_t(std::chrono::duration_cast<std::chrono::seconds>(rig.clock.nowUtc().time_since_epoch()).count()) -
        86400;
    ASSERT_EQ(db.headers().add(records::toBytes(track)), records::IsamOk);

    std::optional<QPoint> atShow;
    rig.boxes.onShow = [&](const BoxRequest& box) {
        EXPECT_EQ(box.caption, QStringLiteral("Error !"));
        EXPECT_FALSE(box.question);
        atShow = rig.pointer.at;
    };
    db.DeleteConfirmed = true;
    EXPECT_EQ(db.DeleteObject(records::KindTrack, 1701), records::ObjectDatabase::DeleteResult::RefusedYoungTrack);
    ASSERT_TRUE(atShow);
    const QSize screen = p.pointerMoves().screen();
    EXPECT_EQ(*atShow, QPoint(screen.width() / 2 - 25, screen.height() / 2 + 60));
}

}  // namespace
