// The scroll panel over the chart ("pnScroll": eight arrows and "AUTO") and
// the radar overlay's panel ("pnRadar": highlight and transparency), both
// part of the settings pages' small panels.
#include "mainwindow/pages/settings_pages.h"

#include "mainwindow/main_window.h"

#include "bridge/program/main_program.h"
#include "bridge/settings/settings_handlers.h"
#include "radar/radar_controls.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>

namespace mainwindow {

namespace {

struct ScrollButton {
    const char* name;
    const char* text;
    int row, column;
    // The point of the map area to centre on, in halves of the map's width
    // and height (0 the left or top edge, 1 the centre, 2 the far edge).
    int x, y;
};

constexpr ScrollButton kScrollButtons[] = {
    {"btnScrollNW", "\u2196", 0, 0, 0, 0}, {"btnScrollN", "\u2191", 0, 1, 1, 0},  {"btnScrollNE", "\u2197", 0, 2, 2, 0},
    {"btnScrollW", "\u2190", 1, 0, 0, 1},  {"btnScrollE", "\u2192", 1, 2, 2, 1},  {"btnScrollSW", "\u2199", 2, 0, 0, 2},
    {"btnScrollS", "\u2193", 2, 1, 1, 2},  {"btnScrollSE", "\u2198", 2, 2, 2, 2},
};

}  // namespace

void SettingsPages::buildScrollAndRadar()
{
    QWidget* canvas = window_.canvas();

    // The scroll panel: each arrow centres the chart on that edge or corner
    // of the map area; "AUTO" gives the chart back to the ship.
    auto* scroll = new QFrame(canvas);
    scroll->setObjectName(QStringLiteral("pnScroll"));
    scroll->setFrameShape(QFrame::Panel);
    scroll->setAutoFillBackground(true);
    auto* grid = new QGridLayout(scroll);
    grid->setSpacing(2);
    for (const ScrollButton& s : kScrollButtons) {
        auto* b = new QPushButton(QString::fromUtf8(s.text), scroll);
        b->setObjectName(QString::fromLatin1(s.name));
        b->setFixedSize(40, 40);
        grid->addWidget(b, s.row, s.column);
        connect(b, &QPushButton::clicked, this, [this, x = s.x, y = s.y] { scrollTo(x, y); });
    }
    auto* off = new QPushButton(QStringLiteral("AUTO"), scroll);
    off->setObjectName(QStringLiteral("btnScrollOff"));
    off->setFixedSize(40, 40);
    grid->addWidget(off, 1, 1);
    connect(off, &QPushButton::clicked, this, &SettingsPages::btnScrollOffClick);
    scroll->adjustSize();
    scroll->hide();
    scroll_ = scroll;

    // The radar overlay: "Rd", "Lo" or "Hi" and the transparency 4..10.
    auto* radar = new QFrame(canvas);
    radar->setObjectName(QStringLiteral("pnRadar"));
    radar->setFrameShape(QFrame::Panel);
    radar->setAutoFillBackground(true);
    auto* colour = new QLabel(radar);
    colour->setObjectName(QStringLiteral("pnRadarCol"));
    colour->setFixedSize(16, 16);
    colour->setAutoFillBackground(true);
    slRadarHiLi_ = new QSlider(Qt::Horizontal, radar);
    slRadarHiLi_->setObjectName(QStringLiteral("slRadarHiLi"));
    slRadarHiLi_->setRange(0, 2);
    slRadarHiLi_->setPageStep(1);
    slRadarTrans_ = new QSlider(Qt::Horizontal, radar);
    slRadarTrans_->setObjectName(QStringLiteral("slRadarTrans"));
    slRadarTrans_->setRange(0, 6);
    slRadarTrans_->setPageStep(1);
    for (QSlider* s : {slRadarHiLi_, slRadarTrans_}) {
        s->setTickPosition(QSlider::TicksBelow);
        s->setMinimumWidth(90);
    }
    auto* rl = new QGridLayout(radar);
    rl->addWidget(colour, 0, 0);
    rl->addWidget(new QLabel(QStringLiteral("Rd  Lo  Hi"), radar), 0, 1);
    rl->addWidget(slRadarHiLi_, 1, 1);
    rl->addWidget(new QLabel(QStringLiteral("Transparency"), radar), 2, 1);
    rl->addWidget(slRadarTrans_, 3, 1);
    radar->adjustSize();
    radar->hide();
    radar_ = radar;
    canvas_ = canvas;
    canvas->installEventFilter(this);
    connect(slRadarHiLi_, &QSlider::valueChanged, &h_, &bridge::SettingsHandlers::slRadarHiLiPositionChangeUser);
    connect(slRadarTrans_, &QSlider::valueChanged, &h_, &bridge::SettingsHandlers::slRadarTransPositionChangeFinished);
    // Shown while the radar button is down.
    connect(&program_.toolbar(), &bridge::ToolbarModel::stateChanged, this, &SettingsPages::refreshRadarPanel);
}

void SettingsPages::scrollTo(int x, int y)
{
    const QSize size = program_.mainViewSize();
    const QPointF at(x * size.width() / 2.0, y * size.height() / 2.0);
    if (chart::MapView* view = program_.mainView(); view && view->ready() && view->CenterOnPoint(at))
        program_.viewFlags().ShipOutOfViewSecs = 0;
    scroll_->hide();
}

void SettingsPages::btnScrollOffClick()
{
    // Back to the ship only while positions come in.
    if (program_.nmea().PosFixSeen) program_.toolbar().AutoExecute(true);
    scroll_->hide();
}

void SettingsPages::refreshRadarPanel()
{
    const core::SetupRec& rec = program_.settings();
    const bool on = program_.toolbar().checked(bridge::ToolButton::Radar);
    {
        const QSignalBlocker a(slRadarHiLi_), b(slRadarTrans_);
        slRadarHiLi_->setValue(radar::radarHighlightPosition(rec.radar_multicol != 0, rec.radar_hicol != 0));
        slRadarTrans_->setValue(std::clamp(rec.radar_hicol ? rec.radar_transp - 4 : rec.radar_transp - 6, 0, 6));
    }
    if (auto* colour = radar_->findChild<QLabel*>(QStringLiteral("pnRadarCol"))) {
        QPalette pal = colour->palette();
        // Magenta for the INT-1 presentation, else a mid green (0x008000):
        // no brighter than the night's echoes, so the field does not glare
        // on a dark bridge.
        pal.setColor(QPalette::Window, rec.pres_mode ? QColor(0xFF, 0x00, 0xFF) : QColor(0x00, 0x80, 0x00));
        colour->setPalette(pal);
    }
    if (on == radar_->isVisible()) return;
    if (on) {
        radar_->show();
        placeChartPanels();
        radar_->raise();
    } else {
        radar_->hide();
    }
}

}  // namespace mainwindow
