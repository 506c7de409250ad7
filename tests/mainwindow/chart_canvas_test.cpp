#include "mainwindow/chart_canvas.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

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
