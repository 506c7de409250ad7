#include "mainwindow/chart_canvas.h"
#include "mainwindow/overlays/overlay_drawing.h"
#include "mainwindow/overlays/own_ship_overlay.h"
#include "mainwindow/overlays/target_overlay.h"

#include "bridge/support/target_rig.h"

#include <QApplication>
#include <QBackingStore>
#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

using namespace mainwindow;

namespace {

void ensureApplication()
{
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "chart_canvas_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Fills a square in its colour and notes each paint in the shared log.
class SquareLayer final : public IOverlayLayer {
public:
    SquareLayer(std::string tag, QColor colour, std::string& log) : tag_(std::move(tag)), colour_(colour), log_(log) {}
    const char* name() const override { return tag_.c_str(); }
    void paint(QPainter& painter, const chart::MapView*, QSize) override
    {
        log_ += tag_;
        painter.fillRect(QRect(10, 10, 20, 20), colour_);
    }
    void setColour(QColor colour) { colour_ = colour; }

private:
    std::string tag_;
    QColor colour_;
    std::string& log_;
};

QImage grab(ChartCanvas& canvas, bool full)
{
    QImage out(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    canvas.render(painter, full);
    return out;
}

}  // namespace

// Whatever order the layers come in, they paint in the fixed order: the
// static overlay first (under), the dynamic pass on top; a dynamic pass
// leaves the static layers alone.
TEST(ChartCanvas, LayersPaintInTheFixedOrderAndOnlyTheDynamicPassRepaints)
{
    ensureApplication();
    ChartCanvas canvas;
    canvas.resize(64, 48);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(qRgb(200, 200, 200));
    canvas.setPicture(picture);

    std::string log;
    canvas.addLayer(std::make_shared<SquareLayer>("ship ", Qt::red, log), OverlayOrder::OwnShip);
    auto grid = std::make_shared<SquareLayer>("grid ", Qt::green, log);
    canvas.addLayer(grid, OverlayOrder::LatLonGrid);
    canvas.addLayer(std::make_shared<SquareLayer>("targets ", Qt::blue, log), OverlayOrder::Targets);
    canvas.addLayer(std::make_shared<SquareLayer>("routes ", Qt::yellow, log), OverlayOrder::Routes);

    // The static layers run twice for a composition: over the
    // fingerprinting device, then into the picture.
    QImage first = grab(canvas, true);
    EXPECT_EQ(log, "routes grid routes grid targets ship ");
    EXPECT_EQ(first.pixel(20, 20), QColor(Qt::red).rgb());
    EXPECT_EQ(first.pixel(50, 40), qRgb(200, 200, 200));
    EXPECT_EQ(canvas.composed().pixel(20, 20), QColor(Qt::green).rgb());  // the grid tops the static part

    log.clear();
    grab(canvas, false);
    EXPECT_EQ(log, "targets ship ");
    EXPECT_EQ(canvas.compositions(), 1);

    // An overlay change composes again: the static layers are asked what
    // they draw now, and drawn when it differs from the composition.
    log.clear();
    grid->setColour(Qt::cyan);
    canvas.refreshOverlays();
    QImage changed = grab(canvas, false);
    EXPECT_EQ(log, "routes grid routes grid targets ship ");
    EXPECT_EQ(canvas.compositions(), 2);
    EXPECT_EQ(canvas.composed().pixel(20, 20), QColor(Qt::cyan).rgb());
    EXPECT_EQ(changed.pixel(20, 20), QColor(Qt::red).rgb());

    // A refresh that changes nothing the static layers draw (an own-ship or
    // target pass) keeps the composition, with the pixels a new one has.
    log.clear();
    canvas.refreshOverlays();
    const QImage kept = grab(canvas, false);
    EXPECT_EQ(log, "routes grid targets ship ");
    EXPECT_EQ(canvas.compositions(), 2);
    EXPECT_EQ(kept, grab(canvas, true));
    EXPECT_EQ(canvas.compositions(), 3);

    // A new picture composes again.
    picture.fill(qRgb(100, 100, 100));
    canvas.setPicture(picture);
    EXPECT_EQ(grab(canvas, false).pixel(50, 40), qRgb(100, 100, 100));
    EXPECT_EQ(canvas.compositions(), 4);
}

// A picture smaller than the window leaves black, not stale pixels.
TEST(ChartCanvas, APictureSmallerThanTheWindowIsFramedInBlack)
{
    ensureApplication();
    ChartCanvas canvas;
    canvas.resize(64, 48);
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(qRgb(200, 200, 200));
    canvas.setPicture(picture);
    const QImage out = grab(canvas, true);
    EXPECT_EQ(out.pixel(5, 5), qRgb(200, 200, 200));
    EXPECT_EQ(out.pixel(50, 5), qRgb(0, 0, 0));
    EXPECT_EQ(out.pixel(5, 40), qRgb(0, 0, 0));
}

// A dynamic layer that notes what it paints on and draws a cross.
class ProbeLayer final : public IOverlayLayer {
public:
    const char* name() const override { return "probe"; }
    void paint(QPainter& painter, const chart::MapView*, QSize) override
    {
        onImage = painter.device() && painter.device()->devType() == QInternal::Image;
        painter.fillRect(QRect(40, 5, 3, 30), Qt::red);
        painter.fillRect(QRect(30, 18, 25, 3), Qt::red);
    }
    bool onImage = false;
};

// The window shows what render() draws, and the dynamic pass paints into an
// image (the display bitmap), where the overlays can draw into the pixels.
TEST(ChartCanvas, TheWindowShowsTheDisplayBitmapDrawnAsAnImage)
{
    ensureApplication();
    ChartCanvas canvas;
    canvas.resize(64, 48);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(qRgb(200, 200, 200));
    canvas.setPicture(picture);
    std::string log;
    canvas.addLayer(std::make_shared<SquareLayer>("static", Qt::green, log), OverlayOrder::Routes);
    auto probe = std::make_shared<ProbeLayer>();
    canvas.addLayer(probe, OverlayOrder::Targets);
    const QImage shown = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(probe->onImage);
    EXPECT_EQ(shown, grab(canvas, false).convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(shown.pixel(41, 30), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(20, 20), QColor(Qt::green).rgb());
    EXPECT_EQ(shown.pixel(60, 40), qRgb(200, 200, 200));
}

namespace {

// 1000 pixels per degree of latitude around 60 N 5 E (the longitude scaled
// by cos 60), 60 N 5 E at pixel (200, 200).
struct MovingView final : core::IScreenConverter {
    bool geoToScreen(const core::GeoPoint& g, core::ScreenPoint& s) const override
    {
        s.x = 200 + int(std::lround((core::nrm2deg(g.lon) - 5.0) * 500.0));
        s.y = 200 - int(std::lround((core::nrm2deg(g.lat) - 60.0) * 1000.0));
        return true;
    }
    bool screenToGeo(const core::ScreenPoint& s, core::GeoPoint& g) const override
    {
        g = core::geoPointFromDegrees(60.0 - (s.y - 200) / 1000.0, 5.0 + (s.x - 200) / 500.0);
        return true;
    }
    static core::GeoPoint at(double x, double y)
    {
        return core::geoPointFromDegrees(60.0 - (y - 200) / 1000.0, 5.0 + (x - 200) / 500.0);
    }
};

struct FnLayer final : IOverlayLayer {
    std::function<void(QPainter&, QSize)> fn;
    const char* name() const override { return "scene"; }
    void paint(QPainter& painter, const chart::MapView*, QSize size) override { fn(painter, size); }
};

// What the window's backing store holds of the widget (the offscreen
// platform keeps it as an image): what the window shows.
QImage shownOnScreen(QWidget& widget)
{
    QBackingStore* store = widget.backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return {};
    return static_cast<QImage*>(device)
        ->copy(QRect(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size()))
        .convertToFormat(QImage::Format_RGB32);
}

int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += (a.pixel(x, y) | 0xFF000000u) != (b.pixel(x, y) | 0xFF000000u);
    return n;
}

long long area(const QRegion& region)
{
    long long pixels = 0;
    for (const QRect& r : region) pixels += qint64(r.width()) * r.height();
    return pixels;
}

}  // namespace

// The window keeps its last frame and repaints only where the moving
// overlays were and are now (a third of it at most here); after every pass
// it shows what a new drawing of the whole window shows: no trail left where
// something was, nothing missing where it is, whether the ship and the
// targets move a little, a target leaves over the edge, the ship's symbol
// sits across the picture's corner, a target goes, painter drawings (texts,
// turned shapes, wide pens) move, the static overlay or the chart picture
// changes, or small items cover the whole window and go again.
TEST(ChartCanvas, MovingOverlaysLeaveTheWindowAsANewDrawingShowsIt)
{
    ensureApplication();
    ChartCanvas canvas;
    canvas.resize(480, 360);
    // A picture in stripes and shades, where a trail shows.
    QImage picture(480, 360, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, (y * 3) % 256, 128 + (x / 16) % 2 * 60));
    canvas.setPicture(picture);

    const MovingView view;
    bridge_test::TargetRig rig;
    const double targetStart[3][3] = {{100, 100, 90}, {380, 250, 45}, {300, 60, 180}};
    for (int slot = 0; slot < 3; ++slot) {
        const auto& t = targetStart[slot];
        rig.put(slot, sensors::KindAisPosition, 0, 0, float(t[2]), 12.0f, 2.0f, "SHIP " + std::to_string(slot));
        rig.targets->slot(slot).pos = MovingView::at(t[0], t[1]);
        rig.targets->slot(slot).ais.Hdg = 511;
    }
    std::vector<bridge::TargetToDraw> list = {{0, false}, {1, true}, {2, false}};
    OwnShipPicture own;
    own.known = true;
    own.pos = MovingView::at(240, 180);
    own.cog = 30;
    own.sog = 12;
    own.heading = 30;
    own.headingFresh = true;
    own.pixelsPerNm = 1000.0 / 60.0;
    QColor gridColour(20, 90, 20);
    bool crossesAllOver = false;  // small items over the whole window (thousands of targets)
    QPointF labelAt(150, 250);
    double labelTurn = 10;
    const bridge::OverlayColourTable& colours = fallbackOverlayColours();

    const auto add = [&](OverlayOrder order, std::function<void(QPainter&, QSize)> fn) {
        auto layer = std::make_shared<FnLayer>();
        layer->fn = std::move(fn);
        canvas.addLayer(layer, order);
    };
    add(OverlayOrder::LatLonGrid, [&](QPainter& p, QSize size) {
        p.setPen(QPen(gridColour, 1));
        for (int x = 0; x < size.width(); x += 60) p.drawLine(x, 0, x, size.height());
    });
    add(OverlayOrder::NavigationTools, [&](QPainter& p, QSize) {
        // A label, a turned box, a circle and a wide mitred line, through the painter.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(200, 0, 200), 1));
        p.drawText(labelAt, QStringLiteral("EBL 123.4\u00b0 / VRM 1.25 NM"));
        p.save();
        p.translate(labelAt + QPointF(40, 40));
        p.rotate(labelTurn);
        p.setBrush(QColor(0, 120, 255, 160));
        p.drawRect(QRectF(-30, -8, 60, 16));
        p.restore();
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(labelAt + QPointF(-30, 20), 14.5, 9.5);
        p.setPen(QPen(QColor(255, 140, 0), 5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        const QPointF zigzag[] = {labelAt + QPointF(0, 60), labelAt + QPointF(30, 64), labelAt + QPointF(0, 68)};
        p.drawPolyline(zigzag, 3);
        if (!crossesAllOver) return;
        p.setPen(QPen(QColor(255, 255, 0), 1));
        for (int y = 5; y < 360; y += 14)
            for (int x = 5; x < 480; x += 30) p.drawLine(x - 2, y, x + 2, y);
    });
    add(OverlayOrder::Targets, [&](QPainter& p, QSize size) {
        TargetDrawStyle style;
        style.presMode = 1;  // activated targets labelled
        style.activated = [](int slot) { return slot != 2; };
        paintTargets(p, view, *rig.targets, list, style, size);
    });
    for (OwnShipPart part : {OwnShipPart::Vector, OwnShipPart::HeadingLine, OwnShipPart::Symbol})
        add(OverlayOrder::OwnShip, [&, part](QPainter& p, QSize) { paintOwnShipPart(p, view, own, part, colours); });

    canvas.show();

    const auto moveTarget = [&](int slot, double x, double y) { rig.targets->slot(slot).pos = MovingView::at(x, y); };
    struct Step {
        const char* what;
        std::function<void()> change;
        enum { Part, Whole, Much } repaint;  // a third of the window at most, all of it, more than a third
    };
    constexpr auto Part = Step::Part, Whole = Step::Whole, Much = Step::Much;
    const std::vector<Step> steps = {
        {"the first frame", [] {}, Whole},
        {"the ship and the targets move a little",
         [&] {
             own.pos = MovingView::at(252, 172);
             moveTarget(0, 112, 100);
             moveTarget(1, 388, 242);
             moveTarget(2, 300, 70);
         },
         Part},
        {"a target crosses the right edge", [&] { moveTarget(1, 470, 210); }, Part},
        {"the target is off the screen", [&] { moveTarget(1, 560, 190); }, Part},
        {"the ship's symbol across the top left corner",
         [&] {
             own.pos = MovingView::at(4, 3);
             own.heading = 315;
             own.cog = 300;
         },
         Part},
        {"the ship turns in the corner", [&] { own.heading = 135; }, Part},
        {"a target leaves the list", [&] { list.pop_back(); }, Part},
        {"the painter's drawings move and turn",
         [&] {
             labelAt = QPointF(330, 300);
             labelTurn = 75;
         },
         Part},
        {"the ship back in the middle",
         [&] {
             own.pos = MovingView::at(230, 200);
             own.heading = own.cog = 80;
         },
         Part},
        {"the static overlay changes", [&] { gridColour = QColor(200, 30, 30); }, Whole},
        {"the ship moves over the new overlay", [&] { own.pos = MovingView::at(236, 204); }, Part},
        {"a new chart picture", [&] { canvas.setPicture(picture.mirrored(true, false)); }, Whole},
        {"the target comes back over the right edge", [&] { moveTarget(1, 476, 150); }, Part},
        {"small items all over the window", [&] { crossesAllOver = true; }, Much},
        {"they go: the whole window is laid anew", [&] { crossesAllOver = false; }, Whole},
        {"the ship moves on, the window laid anew until it looks again", [&] { own.pos = MovingView::at(240, 210); },
         Whole},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        canvas.refreshOverlays();
        // The pass runs as the events are handled; then the window shows it.
        QImage expected, shown;
        const QDeadlineTimer deadline(10000);
        do {
            QCoreApplication::processEvents();
            expected = canvas.drawAnew().convertToFormat(QImage::Format_RGB32);
            shown = shownOnScreen(canvas);
        } while (shown != expected && !deadline.hasExpired());
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(differingPixels(shown, expected), 0);
        EXPECT_EQ(differingPixels(canvas.display(), expected), 0);
        // The window asked to repaint what moved, not the whole of it.
        const long long changed = area(canvas.lastChange());
        if (step.repaint == Part) {
            EXPECT_LT(changed, 480LL * 360 / 3);
        } else if (step.repaint == Whole) {
            EXPECT_EQ(changed, 480LL * 360);
        } else {
            EXPECT_GT(changed, 480LL * 360 / 3);
        }
    }
}

// A static layer that draws with the pixel pen (track dots, a smooth line,
// a label's sprite, a wide line) is composed again when any of these
// draws otherwise, and only then.
TEST(ChartCanvas, PixelPenDrawingsOfTheStaticOverlayComposeAgainWhenTheyChange)
{
    ensureApplication();
    ChartCanvas canvas;
    canvas.resize(160, 120);
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(qRgb(220, 220, 200));
    canvas.setPicture(picture);

    QPoint dot(40, 40);
    QRgb dotColour = qRgb(255, 0, 0);
    QPointF lineEnd(120.0, 90.0);
    QString labelText = QStringLiteral("WP 12");
    int wideWidth = 3;
    auto sprite = [&] {
        QImage image(40, 14, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.drawText(QRect(0, 0, 40, 14), Qt::AlignLeft, labelText);
        p.end();
        return PixelPen::Sprite(std::move(image));
    };
    auto layer = std::make_shared<FnLayer>();
    layer->fn = [&](QPainter& painter, QSize) {
        PixelPen pen(painter);
        ASSERT_TRUE(pen.ok());
        pen.trackDot(dot.x(), dot.y(), dotColour);
        pen.smoothLine(QPointF(10.5, 100.25), lineEnd, qRgb(0, 0, 255), 1.5);
        pen.blit(QPoint(90, 10), sprite());  // a sprite made anew at each paint
        pen.line(QPoint(10, 10), QPoint(70, 20), qRgb(0, 128, 0), wideWidth);
    };
    canvas.addLayer(layer, OverlayOrder::Routes);
    canvas.updateComposition();
    ASSERT_EQ(canvas.compositions(), 1);

    struct Change {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Change> changes = {
        {"a track dot one pixel on", [&] { dot += QPoint(1, 0); }},
        {"a track dot in another colour", [&] { dotColour = qRgb(200, 0, 0); }},
        {"a smooth line's end a quarter pixel on", [&] { lineEnd += QPointF(0.25, 0); }},
        {"a label's text", [&] { labelText = QStringLiteral("WP 13"); }},
        {"a wide line's width", [&] { wideWidth = 4; }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        const int before = canvas.compositions();
        canvas.refreshOverlays();
        canvas.updateComposition();
        EXPECT_EQ(canvas.compositions(), before) << "composed again without a change";
        c.change();
        canvas.refreshOverlays();
        canvas.updateComposition();
        EXPECT_EQ(canvas.compositions(), before + 1);
        EXPECT_EQ(canvas.composed(), canvas.drawAnew());
    }
}
