// Drawing the real cell US5WA22M: pixel probes at known places, the safety
// contour, soundings, buoys and lights where the cell has them, night
// colours, a turned view, and the scene record.
#include "support/chart_fixture.h"

#include "chartengine/portrayal/s57_codes.h"
#include "chartengine/portrayal/scene_drawer.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace chartengine;
using namespace chartengine::testing;

namespace {

constexpr int kRenderW = 1920, kRenderH = 1080;

SceneView harbourView(std::uint32_t scale = 20000)
{
    SceneView v;
    v.centreLat = 47.27;
    v.centreLon = -122.42;
    v.scale = scale;
    return v;
}

DisplayParameters safetyParams(double contour)
{
    DisplayParameters p;
    p.set(param::kSafetyContour, contour);
    p.set(param::kSafetyDepth, contour);
    return p;
}

QColor at(const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); }

// Is any pixel of a square around (x, y) exactly that colour?
bool near(const QImage& img, QPointF p, int half, const QColor& c)
{
    for (int y = int(p.y()) - half; y <= int(p.y()) + half; ++y)
        for (int x = int(p.x()) - half; x <= int(p.x()) + half; ++x)
            if (x >= 0 && y >= 0 && x < img.width() && y < img.height() && QColor(img.pixel(x, y)) == c) return true;
    return false;
}

class PortrayalRender : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "portrayal_render_test";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance()) app_ = new QGuiApplication(argc, argv);
        ASSERT_EQ(importedCell().result, S_OK);
        db_ = importedCell().database;
        drawer_ = new SceneDrawer({db_});
        day_ = new QImage(kRenderW, kRenderH, QImage::Format_RGB32);
        scene_ = std::make_shared<GeoInfo>();
        ASSERT_EQ(drawer_->draw(harbourView(), *day_, safetyParams(5), scene_), S_OK);
    }
    static void TearDownTestSuite()
    {
        delete drawer_;
        delete day_;
        scene_.reset();
    }

    // Objects of some classes in the view, with their pixels.
    static std::vector<std::pair<GeoObjectPtr, QPointF>> objectsInView(std::initializer_list<int> classes,
                                                                       const SceneView& view = harbourView())
    {
        MercatorProjection proj;
        MapViewport vp;
        drawer_->setUp(view, QSize(kRenderW, kRenderH), proj, vp);
        GeoQueryPtr q;
        db_->newQuery(q);
        GeoRect all{{core::deg2nrm(-123), core::deg2nrm(47)}, {core::deg2nrm(-122), core::deg2nrm(48)}};
        q->setArea(all, view.scale);
        q->run();
        std::vector<std::pair<GeoObjectPtr, QPointF>> out;
        auto e = q->objects();
        for (GeoObjectPtr o; e->next(o) == S_OK;) {
            if (std::find(classes.begin(), classes.end(), o->classCode()) == classes.end()) continue;
            if (o->geometry().points.empty()) continue;
            PlanePoint pl, dv;
            proj.geoToPlane(o->geometry().points.front(), pl);
            vp.planeToDevice(pl, dv);
            const QPointF px((kRenderW + 1) / 2 + dv.x, kRenderH / 2 - dv.y);
            if (px.x() < 40 || px.y() < 40 || px.x() > kRenderW - 40 || px.y() > kRenderH - 40) continue;
            out.emplace_back(o, px);
        }
        return out;
    }

    static QGuiApplication* app_;
    static GeoDatabasePtr db_;
    static SceneDrawer* drawer_;
    static QImage* day_;
    static GeoInfoPtr scene_;
};
QGuiApplication* PortrayalRender::app_ = nullptr;
GeoDatabasePtr PortrayalRender::db_;
SceneDrawer* PortrayalRender::drawer_ = nullptr;
QImage* PortrayalRender::day_ = nullptr;
GeoInfoPtr PortrayalRender::scene_;

TEST_F(PortrayalRender, LandWaterAndNoDataAtKnownPlaces)
{
    // Land south-west of Commencement Bay, the bay's 9.1 m depth area
    // (between safety contour 5.4 and deep contour 30: medium deep), and
    // the picture beyond the cell's coverage in the east.
    EXPECT_EQ(at(*day_, 396, 857), tokenColour(kDayBright, Token::LANDA));
    EXPECT_EQ(at(*day_, 396, 198), tokenColour(kDayBright, Token::DEPMD));
    EXPECT_EQ(at(*day_, 1886, 527), tokenColour(kDayBright, Token::NODTA));
}

TEST_F(PortrayalRender, DepthAreasAreShadedBySafetyContour)
{
    // The same deep-water pixel: not shallower than a 5 m safety contour
    // (medium deep), shallower than 20 m (medium shallow); two shades: deep
    // or very shallow.
    QImage img(kRenderW, kRenderH, QImage::Format_RGB32);
    ASSERT_EQ(drawer_->draw(harbourView(), img, safetyParams(20)), S_OK);
    EXPECT_EQ(at(img, 396, 198), tokenColour(kDayBright, Token::DEPMS));
    auto two = safetyParams(5);
    two.set(param::kTwoShades, 1);
    ASSERT_EQ(drawer_->draw(harbourView(), img, two), S_OK);
    EXPECT_EQ(at(img, 396, 198), tokenColour(kDayBright, Token::DEPDW));
    ASSERT_EQ(drawer_->draw(harbourView(), img, safetyParams(20)), S_OK);
    two.set(param::kSafetyContour, 20);
    ASSERT_EQ(drawer_->draw(harbourView(), img, two), S_OK);
    EXPECT_EQ(at(img, 396, 198), tokenColour(kDayBright, Token::DEPVS));
}

TEST_F(PortrayalRender, SafetyContourLineFollowsTheChosenContour)
{
    // Vertices of the 5.4 m contours: drawn as the safety contour with a
    // 5 m setting, as plain contours with a 9 m setting (then 9.1 m is the
    // safety contour).  Depth areas and contours only, so that no symbol
    // hides a line.
    SceneDrawer only({db_});
    only.setFilter(std::make_shared<FunctionQueryFilter>(
        [](const IGeoObject& o) { return o.classCode() == s57::DEPCNT || o.classCode() == s57::DEPARE; }));
    QImage deep(kRenderW, kRenderH, QImage::Format_RGB32), shallow(kRenderW, kRenderH, QImage::Format_RGB32);
    ASSERT_EQ(only.draw(harbourView(), deep, safetyParams(9)), S_OK);
    ASSERT_EQ(only.draw(harbourView(), shallow, safetyParams(5)), S_OK);
    const QColor sc = tokenColour(kDayBright, Token::DEPSC);
    const QColor cn = tokenColour(kDayBright, Token::DEPCN);
    int checked = 0, safety = 0, plain = 0;
    for (const auto& [o, px0] : objectsInView({s57::DEPCNT})) {
        if (std::abs(s57::number(*o, s57::VALDCO) - 5.4) > 1e-6) continue;
        if (s57::number(*o, s57::SCAMIN, 1e9) < 20000) continue;  // not shown at this scale
        const auto& g = o->geometry();
        MercatorProjection proj;
        MapViewport vp;
        drawer_->setUp(harbourView(), QSize(kRenderW, kRenderH), proj, vp);
        const GeoPoint mid = g.points[g.points.size() / 2];
        PlanePoint pl;
        proj.geoToPlane(mid, pl);
        const QPointF px((kRenderW + 1) / 2 + pl.x, kRenderH / 2 - pl.y);
        if (px.x() < 5 || px.y() < 5 || px.x() >= kRenderW - 5 || px.y() >= kRenderH - 5) continue;
        if (near(deep, px, 3, sc)) continue;  // other dark lines close by
        ++checked;
        if (near(shallow, px, 1, sc)) ++safety;

        if (near(deep, px, 1, cn)) ++plain;
    }
    ASSERT_GE(checked, 10);
    EXPECT_GE(safety, checked * 9 / 10);
    EXPECT_GE(plain, checked * 9 / 10);
    // The scene record names the contour used.
    double used = 0;
    EXPECT_EQ(
        scene_->datasetProperty(db_.get(), ObjectId::forDataset("US5WA22M"), GeoInfo::kPropertySafetyContour, used),
        S_OK);
    EXPECT_NEAR(used, 5.4, 1e-6);
}

TEST_F(PortrayalRender, SoundingsAppearWhereTheCellHasThem)
{
    // Only depth areas and soundings at harbour scale: every sounding in
    // the picture darkens its neighbourhood.
    SceneDrawer only({db_});
    only.setFilter(std::make_shared<FunctionQueryFilter>(
        [](const IGeoObject& o) { return o.classCode() == s57::SOUNDG || o.classCode() == s57::DEPARE; }));
    const SceneView view = harbourView(8000);
    QImage img(kRenderW, kRenderH, QImage::Format_RGB32);
    ASSERT_EQ(only.draw(view, img, safetyParams(5)), S_OK);
    MercatorProjection proj;
    MapViewport vp;
    only.setUp(view, QSize(kRenderW, kRenderH), proj, vp);
    int total = 0, seen = 0;
    for (const auto& [o, px0] : objectsInView({s57::SOUNDG}, view)) {
        const auto& g = o->geometry();
        for (const auto& p : g.points) {
            PlanePoint pl;
            proj.geoToPlane(p, pl);
            const QPointF px((kRenderW + 1) / 2 + pl.x, kRenderH / 2 - pl.y);
            if (px.x() < 10 || px.y() < 10 || px.x() >= kRenderW - 10 || px.y() >= kRenderH - 10) continue;
            ++total;
            int darkest = 255;
            for (int y = int(px.y()) - 5; y <= int(px.y()) + 5; ++y)
                for (int x = int(px.x()) - 6; x <= int(px.x()) + 6; ++x)
                    darkest = std::min(darkest, qGray(img.pixel(x, y)));
            if (darkest < 140) ++seen;
        }
    }
    ASSERT_GE(total, 30);
    EXPECT_GE(seen, total * 95 / 100) << seen << " of " << total;
}

TEST_F(PortrayalRender, BuoysAndLightsAppearInTheirColours)
{
    // Buoys: their first colour just above their position.
    int buoys = 0, buoysSeen = 0;
    for (const auto& [o, px] : objectsInView({s57::BOYLAT, s57::BOYSPP, s57::BCNLAT, s57::BCNSPP})) {
        const auto colours = s57::list(*o, s57::COLOUR);
        if (colours.empty()) continue;
        static const std::map<int, Token> kTok{
            {1, Token::CHWHT}, {2, Token::CHBLK}, {3, Token::CHRED}, {4, Token::CHGRN}, {6, Token::CHYLW}};
        auto t = kTok.find(colours.front());
        if (t == kTok.end()) continue;
        ++buoys;
        if (near(*day_, QPointF(px.x(), px.y() - 5), 2, tokenColour(kDayBright, t->second))) ++buoysSeen;
    }
    ASSERT_GE(buoys, 5);
    EXPECT_GE(buoysSeen, buoys * 8 / 10) << buoysSeen << " of " << buoys;
    // All-round lights: the flare in the light's colour south-east of it.
    int lights = 0, lightsSeen = 0;
    for (const auto& [o, px] : objectsInView({s57::LIGHTS})) {
        if (!std::isnan(s57::number(*o, s57::SECTR1))) continue;
        const auto colours = s57::list(*o, s57::COLOUR);
        const int c = colours.empty() ? 1 : colours.front();
        const Token t = c == 3 ? Token::LITRD : c == 4 ? Token::LITGN : Token::LITYW;
        ++lights;
        const double d = 6.0 * 3.78 * 0.55;
        if (near(*day_, QPointF(px.x() + d * 0.707, px.y() + d * 0.707), 2, tokenColour(kDayBright, t))) ++lightsSeen;
    }
    ASSERT_GE(lights, 5);
    EXPECT_GE(lightsSeen, lights * 8 / 10) << lightsSeen << " of " << lights;
}

TEST_F(PortrayalRender, SectorLightDrawsItsArcFromSeaward)
{
    // Browns Point light: white, sector 2..217 degrees from seaward, so the
    // arc runs from 182 through west to 37 degrees around the light.
    const auto lights = objectsInView({s57::LIGHTS}, [] {
        SceneView v = harbourView(5000);
        v.centreLat = 47.3059103;
        v.centreLon = -122.4442639;
        return v;
    }());
    SceneView v = harbourView(5000);
    v.centreLat = 47.3059103;
    v.centreLon = -122.4442639;
    QImage img(kRenderW, kRenderH, QImage::Format_RGB32);
    ASSERT_EQ(drawer_->draw(v, img, safetyParams(5)), S_OK);
    bool sector = false;
    for (const auto& [o, light] : lights) {
        if (std::isnan(s57::number(*o, s57::SECTR1))) continue;
        const QPointF px = light;
        sector = true;
        const double r = 20.0 * 3.78;
        const QColor arc = tokenColour(kDayBright, Token::LITYW);
        auto onArc = [&](double bearing) {
            const double a = bearing * M_PI / 180.0;
            return near(img, QPointF(px.x() + r * std::sin(a), px.y() - r * std::cos(a)), 2, arc);
        };
        EXPECT_TRUE(onArc(289.5));  // the middle of the sector, west-north-west
        EXPECT_TRUE(onArc(200.0));
        EXPECT_FALSE(onArc(110.0));  // the dark side, east-south-east
    }
    EXPECT_TRUE(sector);
}

TEST_F(PortrayalRender, NightUsesNightColours)
{
    QImage night(kRenderW, kRenderH, QImage::Format_RGB32);
    SceneView v = harbourView();
    v.colourTable = kNight;
    ASSERT_EQ(drawer_->draw(v, night, safetyParams(5)), S_OK);
    EXPECT_EQ(at(night, 396, 857), tokenColour(kNight, Token::LANDA));
    EXPECT_EQ(at(night, 396, 198), tokenColour(kNight, Token::DEPMD));
    EXPECT_EQ(at(night, 1886, 527), tokenColour(kNight, Token::NODTA));
    EXPECT_NE(tokenColour(kNight, Token::LANDA), tokenColour(kDayBright, Token::LANDA));
    // Nothing of the day palette's bright land is left.
    int dayLand = 0;
    for (int y = 0; y < kRenderH; y += 7)
        for (int x = 0; x < kRenderW; x += 7)
            if (QColor(night.pixel(x, y)) == tokenColour(kDayBright, Token::LANDA)) ++dayLand;
    EXPECT_EQ(dayLand, 0);
}

TEST_F(PortrayalRender, RotatedViewIsRotated)
{
    // Turned by 90 degrees (east up): the probes move a quarter turn about
    // the centre: device (x, y) becomes (-y, x)... checked through the
    // view's own projection and viewport.
    SceneView v = harbourView();
    v.rotation = 90;
    QImage turned(kRenderW, kRenderH, QImage::Format_RGB32);
    ASSERT_EQ(drawer_->draw(v, turned, safetyParams(5)), S_OK);
    MercatorProjection p0, p1;
    MapViewport v0, v1;
    drawer_->setUp(harbourView(), QSize(kRenderW, kRenderH), p0, v0);
    drawer_->setUp(v, QSize(kRenderW, kRenderH), p1, v1);
    int same = 0, probes = 0;
    for (const QPoint pix :
         {QPoint(396, 857), QPoint(396, 198), QPoint(900, 300), QPoint(1100, 800), QPoint(700, 500)}) {
        const PlanePoint dev{double(pix.x() - (kRenderW + 1) / 2), double(kRenderH / 2 - pix.y())};
        PlanePoint plane;
        v0.deviceToPlane(dev, plane);
        GeoPoint g;
        p0.planeToGeo(plane, g);
        PlanePoint pl1, dv1;
        p1.geoToPlane(g, pl1);
        v1.planeToDevice(pl1, dv1);
        const int x = int(std::lround((kRenderW + 1) / 2 + dv1.x)), y = int(std::lround(kRenderH / 2 - dv1.y));
        if (x < 0 || y < 0 || x >= kRenderW || y >= kRenderH) continue;
        ++probes;
        // Same place on the chart, same colour (allow a one-pixel shift).
        if (near(turned, QPointF(x, y), 1, at(*day_, pix.x(), pix.y()))) ++same;
        // East up: a place east of the centre is drawn above it.
        if (core::nrm2deg(g.lon) > -122.42 + 0.002) { EXPECT_LT(y, kRenderH / 2); }
    }
    ASSERT_GE(probes, 3);
    EXPECT_EQ(same, probes);
    EXPECT_NE(turned, *day_);
}

TEST_F(PortrayalRender, SceneRecordNamesTheDatasetsDrawn)
{
    const auto key = ObjectId::forDataset("US5WA22M");
    ASSERT_EQ(scene_->databaseCount(), 1);
    EXPECT_EQ(scene_->databases().front(), db_);
    EXPECT_EQ(scene_->datasetKeys(db_.get()), std::vector<ObjectId>{key});
    QRegion region;
    ASSERT_EQ(scene_->drawnRegion(db_.get(), key, region), S_OK);
    EXPECT_TRUE(region.contains(QPoint(396, 198)));
    EXPECT_TRUE(region.contains(QPoint(396, 857)));
    EXPECT_FALSE(region.contains(QPoint(1886, 527)));  // beyond the coverage
    ObjectId found;
    EXPECT_EQ(scene_->datasetAt(db_.get(), QPoint(396, 198), found), S_OK);
    EXPECT_EQ(found, key);
    EXPECT_EQ(scene_->datasetAt(db_.get(), QPoint(1886, 527), found), S_FALSE);
    QRegion viaRenderer;
    EXPECT_EQ(drawer_->renderer()->datasetRegion(db_.get(), key, viaRenderer), S_OK);

    // A view far from the cell draws no dataset; a safety contour deeper
    // than any of the cell's leaves none.
    auto elsewhere = std::make_shared<GeoInfo>();
    SceneView v = harbourView();
    v.centreLat = 40.0;
    QImage img(640, 480, QImage::Format_RGB32);
    drawer_->draw(v, img, safetyParams(5), elsewhere);
    EXPECT_EQ(elsewhere->databaseCount(), 0);
    EXPECT_EQ(QColor(img.pixel(320, 240)), tokenColour(kDayBright, Token::NODTA));
    auto deep = std::make_shared<GeoInfo>();
    ASSERT_EQ(drawer_->draw(harbourView(), img, safetyParams(30), deep), S_OK);
    double used = 0;
    EXPECT_EQ(deep->datasetProperty(db_.get(), key, GeoInfo::kPropertySafetyContour, used), S_FALSE);
}

TEST_F(PortrayalRender, DrawProgressReachesTheSinkInOrder)
{
    std::vector<int> seen;
    drawer_->renderer()->setProgressSink([&](QPainter&, int p) { seen.push_back(p); });
    QImage img(800, 600, QImage::Format_RGB32);
    EXPECT_EQ(drawer_->draw(harbourView(), img, safetyParams(5)), S_OK);
    drawer_->renderer()->setProgressSink({});
    EXPECT_EQ(seen, (std::vector<int>{0, 30, 55, 80, 100}));
}

TEST_F(PortrayalRender, DisplayCategoryBaseHidesStandardAndOther)
{
    auto base = safetyParams(5);
    base.set(param::kDisplayCategory, 0);
    QImage img(kRenderW, kRenderH, QImage::Format_RGB32);
    ASSERT_EQ(drawer_->draw(harbourView(), img, base), S_OK);
    // Land, water and the safety contour stay; lights go.
    EXPECT_EQ(at(img, 396, 857), tokenColour(kDayBright, Token::LANDA));
    const auto lights = objectsInView({s57::LIGHTS});
    ASSERT_FALSE(lights.empty());
    auto flares = [&](const QImage& picture) {
        int n = 0;
        for (const auto& [o, px] : lights)
            for (Token t : {Token::LITRD, Token::LITGN})
                if (near(picture, QPointF(px.x() + 9, px.y() + 9), 2, tokenColour(kDayBright, t))) ++n;
        return n;
    };
    EXPECT_GE(flares(*day_), 5);
    EXPECT_LE(flares(img), 1);
    EXPECT_GT(drawer_->lastTiming().play.items, 0u);
}

TEST_F(PortrayalRender, TwoDrawThreadsDrawTheSamePicture)
{
    // Each view's draw thread has its own drawer (renderer, projection,
    // database connection); pictures drawn at once are the same.
    auto drawOn = [](QImage* out) {
        SceneDrawer d({db_});
        for (int i = 0; i < 3; ++i) d.draw(harbourView(), *out, safetyParams(5));
    };
    QImage a(960, 540, QImage::Format_RGB32), b(960, 540, QImage::Format_RGB32);
    std::thread t1(drawOn, &a), t2(drawOn, &b);
    t1.join();
    t2.join();
    EXPECT_EQ(a, b);
    QImage c(960, 540, QImage::Format_RGB32);
    drawer_->draw(harbourView(), c, safetyParams(5));
    EXPECT_EQ(a, c);
}

// A picture painted in bands by several threads is the picture one thread
// paints, pixel for pixel: harbour and small scales, north up and turned,
// day and night, with a progress sink painting between the passes (as the
// chart view's mariner objects do), in both picture formats a view uses.
TEST_F(PortrayalRender, APictureDrawnInBandsEqualsThePictureDrawnWhole)
{
    struct Case {
        std::uint32_t scale;
        double rotation;
        int table;
        bool sink;
        QImage::Format format;
    };
    const Case cases[] = {{20000, 0, kDayBright, false, QImage::Format_RGB32},
                          {5000, 30, kNight, false, QImage::Format_RGB32},
                          {60000, 37, kDayBright, true, QImage::Format_ARGB32_Premultiplied},
                          {200000, 37, kNight, false, QImage::Format_RGB32},
                          {2000, 0, kDusk, true, QImage::Format_RGB32}};
    SceneDrawer drawer({db_});
    const auto draw = [&](const Case& c, int threads) {
        drawer.renderer()->setDrawingThreads(threads);
        drawer.renderer()->setProgressSink(c.sink ? IGeoRenderer::ProgressSink([](QPainter& p, int progress) {
            // Over the areas and lines, under the symbols: a box and a line
            // across every band.
            if (progress != 55) return;
            p.fillRect(QRect(100, 100, 300, 900), QColor(200, 30, 30));
            p.setPen(QPen(QColor(10, 200, 10), 3));
            p.drawLine(QPointF(50.3, 1000.7), QPointF(1800.2, 20.4));
        })
                                                  : IGeoRenderer::ProgressSink{});
        QImage img(kRenderW, kRenderH, c.format);
        SceneView v = harbourView(c.scale);
        v.rotation = c.rotation;
        v.colourTable = c.table;
        EXPECT_EQ(drawer.draw(v, img, safetyParams(10)), S_OK);
        return img;
    };
    for (const Case& c : cases) {
        const QImage whole = draw(c, 1);
        for (const int threads : {2, 4, 7}) {
            const QImage banded = draw(c, threads);
            long differ = 0;
            for (int y = 0; y < kRenderH; ++y) {
                const auto* a = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
                const auto* b = reinterpret_cast<const QRgb*>(banded.constScanLine(y));
                for (int x = 0; x < kRenderW; ++x) differ += a[x] != b[x] ? 1 : 0;
            }
            EXPECT_EQ(differ, 0) << "1:" << c.scale << " turned " << c.rotation << " table " << c.table << ", "
                                 << threads << " threads";
        }
    }
    drawer.renderer()->setProgressSink({});
}

// What the renderer paints after a draw-progress event lies where it says
// at that event (the radar overlay keeps the chart under those places
// alone): every pixel the symbols, texts, soundings and light sectors
// change after the lines are done, at harbour and small scales, north up
// and turned, with light descriptions and other-category texts shown,
// and with the symbols larger.
TEST_F(PortrayalRender, WhatIsPaintedAfterAProgressEventLiesWhereTheRendererSaid)
{
    struct Case {
        std::uint32_t scale;
        double rotation;
        double sizeFactor;
    };
    const Case cases[] = {{20000, 0, 1.0}, {5000, 30, 1.0}, {60000, 37, 1.0}, {2000, 0, 2.0}, {10000, 300, 1.5}};
    SceneDrawer drawer({db_});
    for (const Case& c : cases) {
        SCOPED_TRACE("1:" + std::to_string(c.scale) + " turned " + std::to_string(c.rotation));
        QImage img(kRenderW, kRenderH, QImage::Format_ARGB32_Premultiplied);
        QImage atLines;
        std::vector<QRect> said;
        bool told = false;
        drawer.renderer()->setProgressSink([&](QPainter&, int progress) {
            if (progress != 55) return;
            atLines = img.copy();
            told = drawer.renderer()->paintedAfter(said);
        });
        SceneView v = harbourView(c.scale);
        v.rotation = c.rotation;
        DisplayParameters params = safetyParams(10);
        params.set(param::kDisplayCategory, 2);
        params.set(param::kSizeFactor, c.sizeFactor);
        ASSERT_EQ(drawer.draw(v, img, params), S_OK);
        drawer.renderer()->setProgressSink({});
        ASSERT_TRUE(told);
        ASSERT_FALSE(atLines.isNull());
        QRegion where;
        for (const QRect& r : said) where += r;
        long changed = 0, outside = 0;
        QPoint first;
        for (int y = 0; y < kRenderH; ++y)
            for (int x = 0; x < kRenderW; ++x) {
                if (img.pixel(x, y) == atLines.pixel(x, y)) continue;
                ++changed;
                if (!where.contains(QPoint(x, y)) && outside++ == 0) first = QPoint(x, y);
            }
        EXPECT_GT(changed, 1000);
        EXPECT_EQ(outside, 0) << "first at " << first.x() << "," << first.y();
        // (Not the whole picture either.)
        long area = 0;
        for (const QRect& r : where.intersected(img.rect())) area += long(r.width()) * r.height();
        EXPECT_LT(area, long(kRenderW) * kRenderH / 2);
        EXPECT_FALSE(drawer.renderer()->paintedAfter(said)) << "outside an event";
    }
}

TEST_F(PortrayalRender, RenderToolWritesThePictureAndTheTime)
{
    const QString tool = QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/chartrender");
    if (!QFileInfo::exists(tool)) GTEST_SKIP() << "chartrender not built";
    QString root = QString::fromStdString(importedCell().library.databasesFolder);
    root.chop(QStringLiteral("DataBases").size());
    const QString out = QDir(root).filePath(QStringLiteral("night.png"));
    QProcess p;
    p.start(tool,
            {"--root", root, "--set", "Test", "--centre", "47.27,-122.42", "--scale", "20000", "--scheme", "night",
             "--rotation", "15", "--size", "640x480", "-o", out});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().startsWith("drawn in "));
    QImage img(out);
    ASSERT_EQ(img.size(), QSize(640, 480));
    // A bad argument: the usage and exit code 2.
    p.start(tool, {"--root", root, "--set", "Test", "--centre", "x", "--scale", "20000", "-o", out});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 2);
}

}  // namespace
