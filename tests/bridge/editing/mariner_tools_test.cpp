/*
 * Drives the symbol and line toolbars of MarinerTools without a window or a database. The tools
 * keep their choices in the shared SetupRec and their drawing state in modes(), while effects on
 * stored lines go out through the callbacks of MarinerToolHost, which the fixture records in
 * vectors. A typical path is to choose a tool, start drawing or editing, set the mode fields that
 * the chart would set, then finish and look at the modes, the bars and the recorded calls.
 */
#include "bridge/editing/mariner_tools.h"

#include <gtest/gtest.h>

#include <vector>

using namespace bridge;

namespace {

// The host callbacks capture this fixture and write into its members. The tools are declared last
// and so are destroyed first, while those members still exist.
struct ToolsTest : ::testing::Test {
    core::SetupRec setup{};
    double now = 45000.5;  // a date-time value
    std::vector<std::int32_t> deleted;
    std::vector<std::pair<std::int32_t, core::GeoPoint>> closing;
    std::vector<std::pair<std::int32_t, std::uint16_t>> rewritten;
    bool sarVisible = false;
    std::unique_ptr<MarinerTools> tools;

    void SetUp() override
    {
        // Both now and sarVisible are read through the fixture at call time, so a test can change
        // them after the tools exist.
        MarinerToolHost host;
        host.nowDateTime = [this] { return now; };
        host.nowUnix = [] { return std::int64_t(1'700'000'000); };
        host.deleteLine = [this](std::int32_t id) { deleted.push_back(id); };
        host.addClosingPoint = [this](std::int32_t id, const core::GeoPoint& p) { closing.push_back({id, p}); };
        host.rewriteLineHeader = [this](std::int32_t id, std::uint16_t subtype, std::uint32_t) {
            rewritten.push_back({id, subtype});
            return true;
        };
        host.sarDialogVisible = [this] { return sarVisible; };
        tools = std::make_unique<MarinerTools>(setup, host);
    }
};

TEST_F(ToolsTest, FixedSymbolsChooseYellowUntilAColourIsChosen)
{
    for (int n = 1; n <= 4; ++n) {
        // Set back to another colour in each round, so that every one of the four buttons has to
        // choose colour 4 by itself. Button 1 gives tool 50, button 4 gives tool 53.
        setup.symb_colour = 2;
        tools->selectionBarShown = true;
        tools->SyBtnFixed(n);
        EXPECT_EQ(setup.symb_tool, 49 + n);
        EXPECT_EQ(setup.symb_colour, 4);
        EXPECT_FALSE(tools->selectionBarShown);
    }
    tools->SyColour(6);
    EXPECT_EQ(setup.symb_colour, 6);
    tools->SyColour(7);  // no such colour button
    EXPECT_EQ(setup.symb_colour, 6);
}

TEST_F(ToolsTest, CustomisingASymbolButtonKeepsItsImageAndCode)
{
    // The button index counts from 0. SyExecute remembers it in symb_btn, and the image picked
    // next is stored for that button. The tool code comes from the image, not from the button:
    // image 3 gives 18 and image 40 gives 7.
    tools->SyExecute(8, 3);  // SyBtn9 showing image 3
    EXPECT_EQ(setup.symb_btn, 8);
    EXPECT_EQ(setup.symb_tool, 18);
    tools->SymbToolBtnClick(40);
    EXPECT_EQ(setup.symb_imsge[8], 40);  // the ninth "symb_imsge_%d" entry
    EXPECT_EQ(setup.symb_tool, 7);
    // Image numbers beyond the table change nothing.
    tools->SymbToolBtnClick(77);
    EXPECT_EQ(setup.symb_imsge[8], 40);
    EXPECT_EQ(SymbolCodeOfImage(-1), 0);
    EXPECT_EQ(SymbolCodeOfImage(50), 0);
}

TEST_F(ToolsTest, DrawingMovesTheAfterDateOnlyWhenNowIsOutsideTheSpan)
{
    struct Case {
        double from, to, after;
        double expectedAfter;
    };
    // The date moves back to now when two things hold: now lies outside the span, and the after
    // date is later than now. The last case fails the second condition, so its date stays at now -
    // 1 although the span is past.
    for (const Case& c : {Case{now - 10, now - 5, now + 1, now},     // span in the past, after tomorrow
                          Case{now + 5, now + 10, now + 1, now},     // span in the future
                          Case{now - 1, now + 1, now + 1, now + 1},  // now inside the span
                          Case{now - 10, now - 5, now - 1, now - 1}}) {
        setup.obj_sel_from = c.from;
        setup.obj_sel_to = c.to;
        setup.obj_sel_after = c.after;
        tools->LiDrawExecute();
        // The unary plus hands the macro a plain value instead of a reference to the record's
        // field.
        EXPECT_DOUBLE_EQ(+setup.obj_sel_after, c.expectedAfter) << c.from - now << " " << c.to - now;
        // Put back because LiDrawExecute may have moved it; otherwise sy_drawExecute would start
        // from an already corrected date.
        setup.obj_sel_after = c.after;
        tools->sy_drawExecute();
        EXPECT_DOUBLE_EQ(+setup.obj_sel_after, c.expectedAfter);
    }
}

TEST_F(ToolsTest, FinishClosesAPolylineAndASecondFinishClosesTheBar)
{
    tools->lineBarShown = true;
    tools->LiTool(1);
    tools->LiDrawExecute();
    auto& m = tools->modes();
    EXPECT_EQ(m.ObjectEditMode, 1);
    EXPECT_EQ(m.LineKind, 2);
    // Stands for what the chart does while the user draws: a selected line with several points and
    // a known start. Finishing adds that start once more as the last point, which closes the
    // figure.
    m.SelectedDbId = 10005;
    m.RouteMode = 4;
    m.NewObjectStart = {100, 200};
    tools->LiOkExecute();
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_EQ(closing[0].first, 10005);
    EXPECT_EQ(closing[0].second, (core::GeoPoint{100, 200}));
    EXPECT_EQ(m.ObjectEditMode, 0);
    EXPECT_EQ(m.LineKind, 0);
    EXPECT_EQ(m.SelectedDbId, 0);
    EXPECT_TRUE(tools->lineBarShown);
    // The first finish left ObjectEditMode at 0, so there is no drawing to end and this one puts
    // the bar away.
    tools->LiOkExecute();
    EXPECT_FALSE(tools->lineBarShown);
    EXPECT_TRUE(tools->ArrangePanelsReq);
}

TEST_F(ToolsTest, ALineOfOnePointIsRemovedAndAnEditedLineTakesTheColour)
{
    tools->LiTool(0);
    tools->LiDrawExecute();
    tools->modes().SelectedDbId = 10007;
    // RouteMode 1 means that the line has got no further than its first point. Such a line is
    // deleted and gets no closing point.
    tools->modes().RouteMode = 1;
    tools->LiOkExecute();
    EXPECT_EQ(deleted, (std::vector<std::int32_t>{10007}));
    EXPECT_TRUE(closing.empty());

    // The chosen colour reaches the stored line as the subtype of its header, hence the 5 in the
    // recorded pair.
    tools->LiColour(5);
    tools->LiEditExecute();
    EXPECT_EQ(tools->modes().DrawObjectType, 3);
    tools->modes().SelectedDbId = 10008;
    sarVisible = true;
    tools->LiOkExecute();
    ASSERT_EQ(rewritten.size(), 1u);
    EXPECT_EQ(rewritten[0], (std::pair<std::int32_t, std::uint16_t>{10008, 5}));
    EXPECT_EQ(tools->modes().SelectedDbId, 10008);  // kept while the search pattern dialog is open
}

TEST_F(ToolsTest, ModesOfTheBarsAndTheDialog)
{
    tools->sy_delExecute();
    // Deleting has its own state for each bar, 5 for symbols and 3 for lines.
    EXPECT_EQ(tools->modes().RouteEditState, 5);
    EXPECT_TRUE(tools->ChartRedrawReq);
    tools->SyOkExecute();
    EXPECT_EQ(tools->modes().RouteEditState, 0);
    EXPECT_EQ(tools->modes().ObjectEditMode, 0);
    tools->LiDdelExecute();
    EXPECT_EQ(tools->modes().RouteEditState, 3);
    tools->LiSpecial(5);
    EXPECT_EQ(setup.line_tool, 5);
    EXPECT_EQ(setup.line_colour, 4);

    tools->symbolBarShown = true;
    // The two bars take each other's place: opening the line bar hides the symbol bar.
    tools->btnEditLineClick();
    EXPECT_FALSE(tools->symbolBarShown);
    EXPECT_TRUE(tools->lineBarShown);
    tools->btnHideClick();
    EXPECT_FALSE(tools->lineBarShown);
    EXPECT_FALSE(tools->symbolButton);
    EXPECT_EQ(tools->WpRedrawCountdown, 1);
    tools->TimeFromChange(44000);
    EXPECT_EQ(+setup.obj_sel_from, 44000);
    EXPECT_EQ(tools->WpRedrawCountdown, 3);
    tools->rbLastClick();
    EXPECT_EQ(+setup.obj_sel_fixed, 0);
    tools->rbSpanClick();
    EXPECT_EQ(+setup.obj_sel_fixed, 1);
}

}  // namespace
