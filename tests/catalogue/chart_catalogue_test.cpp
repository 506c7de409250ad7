// The chart catalogue list and the catalogue overlay: fills, overlap
// searches across the 180th meridian, the polygon test, and outlines drawn
// through a real projection into an image.
#include "catalogue/catalogue_overlay.h"
#include "catalogue/chart_catalogue.h"

#include "chartengine/fake_engine.h"
#include "chartengine/projection.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace catalogue;
using namespace chartengine;

namespace {

EngineUnits deg(double d) { return core::deg2nrm(d); }
GeoPoint pt(double lon, double lat) { return {deg(lon), deg(lat)}; }
GeoRect rect(double w, double s, double e, double n) { return {pt(w, s), pt(e, n)}; }

DatasetInfo info(double w, double s, double e, double n, int level, int agency = 550, std::string comment = {})
{
    DatasetInfo i;
    i.bounds = rect(w, s, e, n);
    i.level = level;
    i.producingAgency = agency;
    i.comment = std::move(comment);
    return i;
}

void ensureApplication()
{
    if (QGuiApplication::instance()) return;
    static int argc = 1;
    static char name[] = "catalogue_test";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

}  // namespace

TEST(ChartCatalogue, FillsByNamesBandsAgencyAndArea)
{
    auto db = FakeGeoDatabase::create("(S57 TEST)");
    db->addDataset("AAAAAAAA", info(10, 50, 11, 51, 6, 550, "Harbour A"));
    db->addDataset("BBBBBBBB", info(12, 50, 13, 51, 3, 540));
    db->addDataset("CCCCCCCC", info(20, 60, 21, 61, 6, 540));

    cChartCatalogue list;
    // Only pieces of 8 characters followed by ";" are names.
    ASSERT_TRUE(list.FillFromNames(db, "AAAAAAAA;BBBBBBBB"));
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.at(0).nameText(), "AAAAAAAA");
    EXPECT_EQ(list.at(0).longName, "Harbour A");
    EXPECT_EQ(list.at(0).flag, 1);
    ASSERT_TRUE(list.FillFromNames(db, "ABC;ABCDEFGHI;ZZZZZZZZ;"));
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.database(), db);

    ASSERT_TRUE(list.FillFromDatabase(db, 1u << 6, kAnyAgency));
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.at(1).nameText(), "CCCCCCCC");
    EXPECT_EQ(list.at(1).longName, "CCCCCCCC.000");  // no comment: the file name
    ASSERT_TRUE(list.FillFromDatabase(db, 0xFF, 540));
    EXPECT_EQ(list.count(), 2);
    DatasetInfo got;
    ASSERT_TRUE(list.GetDataSet(0, got));
    EXPECT_EQ(got.name, list.at(0).nameText());
    EXPECT_FALSE(list.GetDataSet(2, got));

    // Area: a closed polygon around the first two cells.
    const std::vector<std::int32_t> area{deg(9),  deg(49), deg(14), deg(49), deg(14),
                                         deg(52), deg(9),  deg(52), deg(9),  deg(49)};
    EXPECT_TRUE(list.FillFromArea(db, &area, 0xFF, kAnyAgency));
    EXPECT_EQ(list.count(), 2);
    EXPECT_TRUE(list.FillFromArea(db, nullptr, 1u << 6, kAnyAgency));
    EXPECT_EQ(list.count(), 2);
    const std::vector<std::int32_t> one{deg(9)};
    EXPECT_FALSE(list.FillFromArea(db, &one, 0xFF, kAnyAgency));
    EXPECT_EQ(list.lastError(), E_INVALIDARG);
    // Nothing listed is no success.
    EXPECT_FALSE(list.FillFromArea(db, &area, 1u << 7, kAnyAgency));
}

TEST(ChartCatalogue, CapacityGrowsInSteps)
{
    cChartCatalogue list;
    EXPECT_EQ(list.capacity(), 0u);
    const char name[] = "ABCDEFGH";
    for (int i = 0; i < 1025; ++i) {
        ASSERT_TRUE(list.Add(name, rect(0, 0, 1, 1), "x", 1));
        if (i == 0) { EXPECT_EQ(list.capacity(), 1024u); }
    }
    EXPECT_EQ(list.capacity(), 2048u);
    list.Clear();
    EXPECT_EQ(list.capacity(), 0u);
}

TEST(ChartCatalogue, OverlapAcrossTheMeridianAndBoundingBox)
{
    cChartCatalogue list;
    ASSERT_TRUE(list.Add("ACROSS18", rect(170, -10, -170, 10), "across", 1));
    EXPECT_EQ(list.FindOverlapRect(0, rect(175, -1, 179, 1)), 0);
    EXPECT_EQ(list.FindOverlapRect(0, rect(-179, -1, -175, 1)), 0);
    EXPECT_EQ(list.FindOverlapRect(0, rect(-160, -1, -150, 1)), -1);
    EXPECT_EQ(list.FindOverlapRect(0, rect(175, 11, 179, 12)), -1);
    EXPECT_EQ(list.FindOverlapRect(1, rect(175, -1, 179, 1)), -1);

    GeoBox box;
    const GeoPoint pts[] = {pt(179, 0), pt(-179, 1)};
    GeoRectFromPoints(box, pts, 2);
    EXPECT_NEAR(box.width / core::kUnitsPerDegree, 2.0, 1e-6);
    EXPECT_EQ(box.west, static_cast<std::uint32_t>(deg(179)));
    EXPECT_EQ(box.north, deg(1));
    EXPECT_EQ(box.south, 0);
}

TEST(ChartCatalogue, RectangleInPolygon)
{
    const GeoPoint ring[] = {pt(0, 0), pt(10, 0), pt(10, 10), pt(0, 10), pt(0, 0)};
    EXPECT_TRUE(RectInPolygon(rect(4, 4, 5, 5), ring, 5, true));    // wholly inside: the crossing count
    EXPECT_FALSE(RectInPolygon(rect(4, 4, 5, 5), ring, 4, false));  // the same points as an open line
    EXPECT_FALSE(RectInPolygon(rect(20, 4, 21, 5), ring, 5, true));
    EXPECT_TRUE(RectInPolygon(rect(-1, 4, 1, 5), ring, 5, true));  // an edge passes through
    // A polygon across the 180th meridian holds a rectangle on either side.
    const GeoPoint across[] = {pt(170, -5), pt(-170, -5), pt(-170, 5), pt(170, 5), pt(170, -5)};
    EXPECT_TRUE(RectInPolygon(rect(175, -1, 176, 1), across, 5, true));
    EXPECT_TRUE(RectInPolygon(rect(-176, -1, -175, 1), across, 5, true));
    EXPECT_FALSE(RectInPolygon(rect(0, -1, 1, 1), across, 5, true));
}

TEST(CatalogueOverlay, FillSlotsAndTheirResults)
{
    CXChartCatalogue overlay;
    std::int32_t n = -1, mask = -1;
    EXPECT_EQ(overlay.GetCount(n), S_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(overlay.GetBandMask(mask), S_OK);
    EXPECT_EQ(mask, 0);
    EXPECT_FALSE(overlay.database());
    EXPECT_TRUE(overlay.drawNames());

    auto db = FakeGeoDatabase::create("(S57 TEST)");
    db->addDataset("AAAAAAAA", info(10, 50, 11, 51, 6));
    ASSERT_EQ(overlay.SetAll(db, 1u << 6, kAnyAgency), S_OK);
    EXPECT_EQ(overlay.count(), 1);
    overlay.GetBandMask(mask);
    EXPECT_EQ(mask, 1 << 6);
    std::string name;
    EXPECT_EQ(overlay.GetName(0, name), S_OK);
    EXPECT_EQ(name, "AAAAAAAA");
    EXPECT_EQ(overlay.GetName(1, name), E_FAIL);
    std::int32_t l, t, r, b;
    ASSERT_EQ(overlay.GetRect(0, l, t, r, b), S_OK);
    EXPECT_EQ(l, deg(10));
    EXPECT_EQ(t, deg(51));
    int index = -1;
    EXPECT_EQ(overlay.FindNext(0, deg(10.5), deg(52), deg(12), deg(50.5), index), S_OK);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(overlay.FindNext(1, deg(10.5), deg(52), deg(12), deg(50.5), index), S_FALSE);
    EXPECT_EQ(index, -1);

    // A null database empties the list and keeps what was stored.
    EXPECT_EQ(overlay.SetAll(nullptr, 0, kAnyAgency), S_OK);
    EXPECT_EQ(overlay.count(), 0);
    EXPECT_EQ(overlay.database(), db);
    EXPECT_EQ(overlay.SetByArea(nullptr, nullptr, 0xFF, kAnyAgency), E_NOINTERFACE);
    // A failed area fill keeps no database and no mask.
    const std::vector<std::int32_t> far{deg(100), deg(0), deg(101), deg(0), deg(101), deg(1), deg(100), deg(0)};
    EXPECT_EQ(overlay.SetByArea(db, &far, 0xFF, kAnyAgency), E_FAIL);
    EXPECT_FALSE(overlay.database());
    overlay.GetBandMask(mask);
    EXPECT_EQ(mask, 0);
    EXPECT_EQ(overlay.SetByNames(db, "AAAAAAAA;"), S_OK);
    EXPECT_EQ(overlay.count(), 1);
    overlay.GetBandMask(mask);
    EXPECT_EQ(mask, 0);
    EXPECT_EQ(overlay.Release(), -1);  // counting only
    EXPECT_EQ(overlay.AddRef(), 0);
}

TEST(CatalogueOverlay, OutlinePiecesGoTheWayTheRectangleRuns)
{
    // 170 E east to 170 W seen from 0: cut at 180 into two pieces.
    auto pieces = CXChartCatalogue::OutlinePieces(deg(170), deg(-10), deg(-170), deg(10), 0);
    ASSERT_EQ(pieces.size(), 3u);  // start, after the north cut, after the south cut
    // Seen from 180 nothing is cut.
    pieces = CXChartCatalogue::OutlinePieces(deg(170), deg(-10), deg(-170), deg(10), deg(180));
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].size(), 5u);
    // 340 degrees wide (170 W east to 170 E) seen from 180: the long way,
    // cut where it passes the meridian opposite 180.
    pieces = CXChartCatalogue::OutlinePieces(deg(-170), deg(-10), deg(170), deg(10), deg(180));
    ASSERT_EQ(pieces.size(), 3u);
    std::size_t points = 0;
    for (const auto& p : pieces) points += p.size();
    EXPECT_EQ(points, 9u);
}

namespace {

struct Picture {
    QImage image{400, 300, QImage::Format_ARGB32};
    MercatorProjection projection;
    MapViewport viewport;
    Picture(double lat, double lon, std::uint32_t scale)
    {
        image.fill(Qt::white);
        TGeoProjectionInit s;
        s.scale = scale;
        s.centreLat = deg(lat);
        s.centreLon = deg(lon);
        s.pixelsPerMetreX = s.pixelsPerMetreY = 3780;
        projection.putState(s);
        viewport.putState({0, 400, 300});
    }
    QPoint client(double lon, double lat) const
    {
        PlanePoint p;
        projection.geoToPlane(pt(lon, lat), p);
        DevicePoint d;
        viewport.planeToDevice(p, d);
        const PlanePoint c = deviceToClient(d, 400, 300);
        return QPoint(static_cast<int>(std::lround(c.x)), static_cast<int>(std::lround(c.y)));
    }
    HRESULT draw(CXChartCatalogue& overlay)
    {
        QPainter painter(&image);
        return overlay.Draw(painter, &projection, &viewport, QRect(0, 0, 400, 300), Qt::red, Qt::blue, Qt::black);
    }
    int redAround(QPoint p) const
    {
        int n = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const QPoint q = p + QPoint(dx, dy);
                if (image.rect().contains(q) && image.pixelColor(q) == QColor(Qt::red)) ++n;
            }
        return n;
    }
    bool anyOther(const QRect& area) const
    {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c != QColor(Qt::white) && c != QColor(Qt::red)) return true;
            }
        return false;
    }
};

}  // namespace

TEST(CatalogueOverlay, DrawsOutlinesAndLabelsThroughTheProjection)
{
    ensureApplication();
    auto db = FakeGeoDatabase::create("(S57 TEST)");
    db->addDataset("AAAAAAAA", info(10.0, 50.0, 10.2, 50.1, 6, 550, "Harbour A"));
    db->addDataset("BBBBBBBB", info(10.3, 50.12, 10.31, 50.121, 6, 550, "Tiny"));
    CXChartCatalogue overlay;
    Picture empty(50.05, 10.1, 500000);
    EXPECT_EQ(empty.draw(overlay), S_OK);
    EXPECT_EQ(empty.image.pixelColor(200, 150), QColor(Qt::white));
    EXPECT_EQ(empty.draw(overlay), S_OK);

    ASSERT_EQ(overlay.SetAll(db, 1u << 6, kAnyAgency), S_OK);
    Picture pic(50.05, 10.1, 500000);
    ASSERT_EQ(pic.draw(overlay), S_OK);
    // The west edge, the north edge and the corners carry the outline.
    EXPECT_GT(pic.redAround(pic.client(10.0, 50.05)), 0);
    EXPECT_GT(pic.redAround(pic.client(10.1, 50.1)), 0);
    EXPECT_GT(pic.redAround(pic.client(10.2, 50.0)), 0);
    EXPECT_EQ(pic.image.pixelColor(pic.client(10.1, 50.05)), QColor(Qt::white));
    // The long name of the wide rectangle is written inside it; the tiny one
    // (under 15 pixels) gets none.
    const QPoint nw = pic.client(10.0, 50.1), se = pic.client(10.2, 50.0);
    EXPECT_TRUE(pic.anyOther(QRect(nw + QPoint(2, 2), se - QPoint(2, 2))));
    const QPoint tiny = pic.client(10.3, 50.121);
    EXPECT_FALSE(pic.anyOther(QRect(tiny.x() + 1, tiny.y() + 1, 60, 30)));

    // Without names only outlines.
    overlay.SetDrawNames(0);
    Picture plain(50.05, 10.1, 500000);
    plain.draw(overlay);
    EXPECT_FALSE(plain.anyOther(plain.image.rect()));
}

TEST(CatalogueOverlay, WideCoverageIsDrawnTheLongWayRound)
{
    ensureApplication();
    auto db = FakeGeoDatabase::create("(S57 TEST)");
    // 170 W east to 170 E: 340 degrees wide, the gap at 180.
    db->addDataset("WORLDWID", info(-170, -20, 170, 20, 1));
    CXChartCatalogue overlay;
    overlay.SetDrawNames(0);
    ASSERT_EQ(overlay.SetAll(db, 0xFF, kAnyAgency), S_OK);
    // A view centred on 180 sees both west and east edges, and no line
    // across the gap between them.
    Picture at180(0, 180, 150000000);
    ASSERT_EQ(at180.draw(overlay), S_OK);
    EXPECT_GT(at180.redAround(at180.client(-170, 0)), 0);
    EXPECT_GT(at180.redAround(at180.client(170, 0)), 0);
    EXPECT_EQ(at180.redAround(at180.client(180, 20)), 0);
    EXPECT_GT(at180.redAround(at180.client(-160, 20)), 0);
    // A view centred on 0 sees the north edge passing through.
    Picture at0(0, 0, 150000000);
    ASSERT_EQ(at0.draw(overlay), S_OK);
    EXPECT_GT(at0.redAround(at0.client(0, 20)), 0);
    EXPECT_GT(at0.redAround(at0.client(0, -20)), 0);
}
