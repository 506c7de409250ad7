// Texts and panels the navigator looks for: the date and time on the main
// panel, the key help of F1, and a click on the own-ship panel that turns
// Auto on again.
#include "mainwindow/watch/watch.h"

#include "bridge/presentation/chart_lights_runtime.h"
#include "bridge/routes/route_runtime.h"
#include "catalogue/chart_library.h"
#include "catalogue/forms/chart_library_window.h"
#include "chartengine/chart_library.h"
#include "chartengine/engine_install.h"
#include "chartengine/s57_import.h"
#include "mainwindow/dialogs/waypoint_editor_dialog.h"
#include "platform/registry_store.h"
#include "tools/demochart/cell_writer.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QListWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>

using watch_test::WatchTest;

namespace {

// Pixels of an image within `tolerance` of a colour, in a rectangle (the
// whole image when empty).
int pixelsNear(const QImage& image, const QColor& colour, int tolerance = 24, QRect area = {})
{
    if (area.isEmpty()) area = image.rect();
    area &= image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    return n;
}

QImage picture(QWidget* w)
{
    w->repaint();
    return w->grab().toImage();
}

}  // namespace

// The main panel shows the local date and time (the program's time zone,
// here +2 h); the label follows the clock into the next minute.
TEST_F(WatchTest, TheMainPanelShowsTheLocalDateAndTimeAndFollowsTheClock)
{
    watch_test::WatchOptions options;
    options.ini = "[MenuSetup]\ntime_zone=12\n";
    ASSERT_EQ(watch.startStill(options), "");
    auto* label = watch.window().findChild<QLabel*>(QStringLiteral("TimeLabel"));
    ASSERT_TRUE(label);
    watch.sail(1);
    EXPECT_TRUE(label->isVisible());
    // 1 December 2026 12:00 UTC, two hours on.
    EXPECT_EQ(label->text(), QStringLiteral("01.12.26  14:00"));
    // Written on the panel: text pixels in the label's own colour.
    const QImage shown = picture(label);
    EXPECT_GT(pixelsNear(shown, label->palette().color(QPalette::WindowText), 60), 30);

    // To the next minute and over midnight into the next day.
    watch.rig.clock.advance(std::chrono::seconds(55));
    EXPECT_TRUE(watch.sailUntil([&] { return label->text() == QStringLiteral("01.12.26  14:01"); }, 8))
        << label->text().toStdString();
    watch.rig.clock.advance(std::chrono::hours(10));
    watch.sail(1);
    EXPECT_EQ(label->text(), QStringLiteral("02.12.26  00:01"));
}

// F1 opens the key help over the top left of the chart, in front, with the
// language file's lines; F1 again and Escape close it.
TEST_F(WatchTest, FOneShowsTheKeyHelpWithTheLanguageFilesLines)
{
    ASSERT_EQ(watch.startStill(), "");
    auto* help = watch.window().findChild<QWidget*>(QStringLiteral("F1Panel"));
    ASSERT_TRUE(help);
    EXPECT_FALSE(help->isVisible());
    watch.press(Qt::Key_F1);
    ASSERT_TRUE(help->isVisible());
    EXPECT_EQ(help->pos(), QPoint(0, 34));
    EXPECT_EQ(help->height(), 697);
    // In front: the window's widget at the panel's middle is the panel's.
    QWidget* atMiddle = watch.window().childAt(help->geometry().center());
    EXPECT_TRUE(atMiddle && (atMiddle == help || help->isAncestorOf(atMiddle)));
    auto* box = help->findChild<QGroupBox*>(QStringLiteral("gbF1"));
    auto* lines = help->findChild<QListWidget*>(QStringLiteral("F1Text"));
    ASSERT_TRUE(box && lines);
    EXPECT_EQ(box->title(), QStringLiteral("Keys"));
    ASSERT_EQ(lines->count(), 42);
    EXPECT_EQ(lines->item(0)->text(), QStringLiteral("F1        Show or hide this list"));
    EXPECT_EQ(lines->item(41)->text(), QStringLiteral("Mouse wheel  Zoom in or out"));
    // The lines are drawn, top to bottom: the last one within the panel.
    EXPECT_TRUE(lines->viewport()->rect().contains(lines->visualItemRect(lines->item(41))))
        << "the last help line is cut off";

    watch.press(Qt::Key_F1);
    EXPECT_FALSE(help->isVisible());
    watch.press(Qt::Key_F1);
    ASSERT_TRUE(help->isVisible());
    watch.press(Qt::Key_Escape);
    EXPECT_FALSE(help->isVisible());
}

// A click on the own-ship panel (its position readout) turns Auto on again
// when the ship makes way above 1 kn; drifting at 0.5 kn it leaves Auto off.
TEST_F(WatchTest, AClickOnTheOwnShipPanelTurnsAutoOnWhenTheShipMakesWay)
{
    ASSERT_EQ(watch.start(), "");
    QAbstractButton* autoButton = watch.button(QStringLiteral("AutoBtn"));
    auto* lat = watch.window().findChild<QLabel*>(QStringLiteral("txLat"));
    ASSERT_TRUE(autoButton && lat);
    struct Case {
        double sog;
        bool autoOn;
    };
    for (const Case c : {Case{0.5, false}, Case{8.0, true}}) {
        SCOPED_TRACE(c.sog);
        watch.ship.sog = c.sog;
        watch.sail(2);
        if (autoButton->isChecked()) { ASSERT_TRUE(watch.clickButton(QStringLiteral("AutoBtn"))); }
        watch.sail(1);
        ASSERT_FALSE(autoButton->isChecked());
        QTest::mouseClick(lat, Qt::LeftButton);
        mainwindow_test::settle(2);
        watch.sail(1);
        EXPECT_EQ(autoButton->isChecked(), c.autoOn);
        EXPECT_EQ(watch.program().autoOn(), c.autoOn);
    }
}
