/*
 * Checks how the chart legend turns dataset records into grid texts and tab captions, and what it
 * asks of its host while tabs change and keys arrive. New records are assigned to data() and take
 * effect with UpdateDataSets(). The Host only notes each call, so the window test can count
 * highlights and redraws. That test is one sequence with running totals: a step added in the
 * middle shifts the numbers expected after it.
 */
#include "catalogue/forms/chart_legend_window.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace catalogue;

namespace {

// Widgets need a QApplication, and a process may have just one. Qt keeps references to argc and
// argv, so they are static, and the object is left alive until the process ends.
void ensureLegendApp()
{
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "catalogue_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

struct Host final : ILegendHost {
    std::string presentationVersion() const override { return "4.0"; }
    // Notes byte 15 of the id, where dataset() puts its tag, or -1 for a null id, which clears the
    // highlight.
    void highlightDataset(const DatasetId* id) override { highlights.push_back(id ? (*id)[15] : -1); }
    void requestChartRedraw() override { ++redraws; }
    void releaseLegendButton() override { ++released; }
    void forwardKey(int key, Qt::KeyboardModifiers) override { keys.push_back(key); }
    int mainWindowHeight() const override { return 1024; }
    int chartPanelWidth() const override { return 1000; }
    std::vector<int> highlights;
    int redraws = 0;
    int released = 0;
    std::vector<int> keys;
};

TMapLegendData dataset(const char* name, int tag, bool current = false)
{
    TMapLegendData d;
    d.fileName = name;
    d.producer = "Norwegian Hydrographic Service, Stavanger, chart production department";
    d.official = true;
    d.compilationScale = 50000;
    d.depthUnits = "Metres";
    d.magneticVariation = 1.26;
    // A count of days from 30 December 1899: 46000 gives the 09.12.2025 expected below.
    d.editionDate = 46000;
    d.editionNumber = 3;
    d.updateNumber = 12;
    d.safetyDepth = 10;
    d.safetyContour = 0;
    d.current = current;
    d.id[15] = std::uint8_t(tag);
    return d;
}

}  // namespace

TEST(ChartLegend, ValuesAndTabTexts)
{
    auto v = legendValues(dataset("NO4D0610.000", 1));
    EXPECT_EQ(v[0], "ver. 4.6.0.33");
    EXPECT_EQ(v[4], "Official");
    EXPECT_EQ(v[5], "1:50000");
    EXPECT_EQ(v[9], "1.3");
    EXPECT_EQ(v[13], "09.12.2025");
    EXPECT_EQ(v[17], "10");
    EXPECT_EQ(v[18], "0");
    TMapLegendData none = dataset("x", 1);
    // Zero is a real depth and prints as "0", as checked above; -1 stands for no contour.
    none.safetyContour = -1;
    none.official = false;
    v = legendValues(none);
    EXPECT_EQ(v[18], "none");
    EXPECT_EQ(v[4], "Non - Official");
    EXPECT_EQ(legendTabText("NO4D0610.000"), "NO4D0610");
    EXPECT_EQ(legendTabText("ABCD"), "ABCD");
    EXPECT_EQ(legendTabText("AB.000"), "AB.000");  // "." within the first four characters
    EXPECT_EQ(legendTabText("ABCD.000"), "ABCD");
}

TEST(ChartLegend, TabsHighlightAndNoEndlessRedraw)
{
    ensureLegendApp();
    Host host;
    ChartLegendWindow legend(host);
    // No dataset: no tabs, empty values, the highlight left as it was.
    legend.show();
    EXPECT_EQ(legend.tabs().count(), 0);
    EXPECT_TRUE(legend.grid().item(1, 1)->text().isEmpty());
    EXPECT_TRUE(host.highlights.empty());
    EXPECT_EQ(legend.windowTitle(), "Chart legend,  preslib. ver. 4.0");

    // One dataset: one tab, no highlight.
    legend.data() = {dataset("NO4D0610.000", 1)};
    legend.UpdateDataSets();
    EXPECT_EQ(legend.tabs().count(), 1);
    EXPECT_EQ(legend.grid().item(1, 1)->text(), "NO4D0610.000");
    EXPECT_EQ(host.redraws, 0);

    // Two datasets: the current one highlighted, once; the main window's
    // refill after each redraw asks for no further redraw.
    legend.data() = {dataset("NO4D0610.000", 1), dataset("NO5F1714.000", 2, true)};
    legend.UpdateDataSets();
    // The tab follows the record marked current, here the second one, not the first in the list.
    EXPECT_EQ(legend.tabs().currentIndex(), 1);
    ASSERT_EQ(host.highlights.size(), 1u);
    EXPECT_EQ(host.highlights[0], 2);
    EXPECT_EQ(host.redraws, 1);
    // Each redraw brings another refill, so a refill that asked for a redraw would keep the two
    // going without end. Five refills with the same current dataset leave the count at 1.
    for (int i = 0; i < 5; ++i) legend.UpdateDataSets();
    EXPECT_EQ(host.redraws, 1);
    // Another tab: another highlight.
    legend.tabs().setCurrentIndex(0);
    EXPECT_EQ(host.highlights.back(), 1);
    EXPECT_EQ(host.redraws, 2);
    // The long producer is cut and shown whole as the hint.
    EXPECT_FALSE(legend.grid().item(2, 1)->toolTip().isEmpty());
    EXPECT_TRUE(legend.grid().item(5, 1)->toolTip().isEmpty());
    QDir().mkpath(QString::fromUtf8(VOLDRA_BINARY_DIR) + "/dialogs_png");
    // Lets pending layout and paint events run before the window is grabbed.
    QApplication::processEvents();
    legend.grab().save(QString::fromUtf8(VOLDRA_BINARY_DIR) + "/dialogs_png/chart_legend.png");

    // Keys go on to the main window; Esc closes and clears the highlight.
    QTest::keyClick(&legend, Qt::Key_PageUp);
    EXPECT_EQ(host.keys, std::vector<int>({Qt::Key_PageUp}));
    QTest::keyClick(&legend, Qt::Key_Escape);
    EXPECT_FALSE(legend.isVisible());
    EXPECT_EQ(host.released, 1);
    EXPECT_EQ(host.highlights.back(), -1);
    // One redraw for the current dataset, one for the change of tab and one for clearing the
    // highlight make 3.
    EXPECT_EQ(host.redraws, 3);
}
