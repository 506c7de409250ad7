// The legend of a chart view on the real engine as the view pans from one
// chart's content to another's and back: each picture's legend names the
// cell drawn at the view's centre and the magnetic variation nearest to
// the whole degrees of that centre, also when the legend was read there
// before.
#include "chart/map_manager.h"

#include "chart/support/chart_workspace.h"
#include "tools/demochart/cell_writer.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <string>
#include <vector>

using namespace chart;

namespace {

[[maybe_unused]] auto* const kAppEnvironment = chart_test::addGuiApplicationEnvironment();

constexpr double kSouth = 54.00, kNorth = 54.06, kMiddleLat = 54.03;

// A small 1:20,000 cell between two longitudes: coverage, one depth area
// and a magnetic variation at each of the given longitudes.
demochart::Chart variationCell(const char* name, double west, double east,
                               const std::vector<std::pair<double, const char*>>& variations)
{
    using namespace demochart;
    Chart c;
    c.name = name;
    const int cover = c.addEdge({{west, kNorth}, {east, kNorth}, {east, kSouth}, {west, kSouth}, {west, kNorth}});
    const auto area = [&](const char* acronym, AttributeValues attributes) {
        Feature f;
        f.acronym = acronym;
        f.primitive = Primitive::Area;
        f.rings = {{{cover, false}}};
        f.attributes = std::move(attributes);
        c.add(std::move(f));
    };
    area("M_COVR", {{"CATCOV", "1"}});
    area("DEPARE", {{"DRVAL1", "10"}, {"DRVAL2", "20"}});
    for (const auto& [lon, value] : variations) {
        Feature v;
        v.acronym = "MAGVAR";
        v.primitive = Primitive::Point;
        v.point = {lon, kMiddleLat};
        v.attributes = {{"VALMAG", value}};
        c.add(std::move(v));
    }
    return c;
}

// West: one cell just west of 10 E.  East: one cell across 11 E with a
// variation on either side of it: from 10 E the western one is nearer,
// from 11 E the eastern one.
chart_test::ChartWorkspace& workspace()
{
    static chart_test::ChartWorkspace w("Variation");
    static const std::string imported = [] {
        const std::string folder = w.root.path().toStdString() + "/variation";
        QDir().mkpath(QString::fromStdString(folder));
        std::string error;
        const demochart::CellOptions options;
        if (!demochart::writeCell(variationCell("VD5VARWE", 9.90, 10.00, {{9.95, "2.5"}}), folder, options, error))
            return "west cell: " + error;
        if (!demochart::writeCell(variationCell("VD5VAREA", 10.95, 11.05, {{10.96, "-3"}, {11.02, "4"}}), folder,
                                  options, error))
            return "east cell: " + error;
        return w.importCells("Variation", {folder + "/VD5VARWE.000", folder + "/VD5VAREA.000"});
    }();
    chart_test::abortOnFailure(imported);
    return w;
}

}  // namespace

TEST(LegendContent, EachPanShowsTheCellAndVariationAtTheCentre)
{
    chart_test::OwnerCodes codes;
    EngineServices engine{workspace().registry, workspace().folder};
    MapManager manager{engine};
    MapView view;
    manager.Init("");
    view.OwnerCallback = codes.callback();
    view.Init(27);
    view.SetClientSize(QSize(600, 400));
    TMapViewInitialValues values;
    values.centreLat = core::deg2nrm(kMiddleLat);
    values.centreLon = core::deg2nrm(9.95);
    values.scale = 20000;
    values.NorthArrow = 0;
    values.FlatBackground = 1;
    manager.AddView(&view, &values);

    struct Pan {
        double lon;
        const char* cell;
        double variation;
    };
    // Out and back: the second visit of each place reads what was read there.
    for (const Pan& pan : {Pan{9.95, "VD5VARWE", 2.5}, Pan{10.97, "VD5VAREA", -3.0}, Pan{11.03, "VD5VAREA", 4.0},
                           Pan{9.95, "VD5VARWE", 2.5}, Pan{10.97, "VD5VAREA", -3.0}, Pan{11.03, "VD5VAREA", 4.0}}) {
        SCOPED_TRACE("centre at " + std::to_string(pan.lon) + " E");
        ASSERT_EQ(view.SetView(20000, core::deg2nrm(pan.lon), core::deg2nrm(kMiddleLat), 0, 0), S_OK);
        ASSERT_TRUE(view.WaitForScene(20000));
        // Each picture asks twice, as the main window does.
        for (int ask = 0; ask < 2; ++ask) {
            std::vector<TMapLegendData> legend;
            ASSERT_TRUE(view.GetLegend(&legend, nullptr));
            ASSERT_EQ(legend.size(), 1u);
            EXPECT_EQ(legend.front().dataset.substr(0, 8), pan.cell);
            EXPECT_DOUBLE_EQ(legend.front().magneticVariation, pan.variation);
            EXPECT_EQ(legend.front().drawnHere, 1);
        }
    }
    manager.RemoveView(view.ViewId);
}
