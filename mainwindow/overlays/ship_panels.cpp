/*
 * Builds a wind readout in the side panel and a small timer box floating on the chart, both driven
 * by the ship housekeeping model. Widgets start hidden and empty; each change signal makes its
 * handler read the model again and set text and visibility. Nothing is read at setup, so a state
 * already active appears only at the next signal.
 */
#include "mainwindow/overlays/ship_panels.h"

#include "bridge/program/main_program.h"
#include "mainwindow/chart_canvas.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>

namespace mainwindow {

void addShipPanels(ChartCanvas& canvas, QBoxLayout* panel, bridge::MainProgram& program)
{
    bridge::ShipHousekeeping& model = program.shipHousekeeping();

    auto* wind = new QFrame;
    wind->setObjectName(QStringLiteral("WindPanel"));
    wind->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(wind);
    grid->setContentsMargins(2, 2, 2, 2);
    auto* caption = new QLabel(QStringLiteral("Wind"), wind);
    caption->setObjectName(QStringLiteral("txWind"));
    grid->addWidget(caption, 0, 0);
    auto* speed = new QLabel(wind);
    speed->setObjectName(QStringLiteral("txWndSpd"));
    auto* direction = new QLabel(wind);
    direction->setObjectName(QStringLiteral("txWndDir"));
    grid->addWidget(speed, 0, 1);
    grid->addWidget(direction, 0, 2);
    // An explicit hide keeps the frame hidden when its parent window is shown later.
    wind->hide();
    if (panel) panel->insertWidget(1, wind);
    const QPointer<QFrame> windPanel(wind);
    // With the frame as context object, its destruction ends the connection, so the captured child
    // labels are never used after deletion.
    QObject::connect(&model, &bridge::ShipHousekeeping::windPanelChanged, wind, [windPanel, speed, direction, &model] {
        speed->setText(model.windSpeedText());
        direction->setText(model.windDirectionText());
        if (windPanel) windPanel->setVisible(model.windPanelShown());
    });

    auto* timer = new QLabel(&canvas);
    timer->setObjectName(QStringLiteral("pnChartTimer"));
    timer->setAlignment(Qt::AlignCenter);
    // Without this the label would not paint the palette's Window colour set below.
    timer->setAutoFillBackground(true);
    timer->setFrameShape(QFrame::Panel);
    // No layout manages this child; it covers x 8 to 68 and y 40 to 68 of the canvas.
    timer->setGeometry(8, 40, 60, 28);
    timer->hide();
    QObject::connect(&model, &bridge::ShipHousekeeping::chartTimerChanged, timer, [timer, &model, &program] {
        timer->setText(QString::number(model.chartTimerCount()));
        // Text colour 29 on background colour 0 of the overlay colours, or
        // the scheme's alarm colours that read.
        const bridge::ColourPair pair = bridge::alarmColours(program.colours().table());
        // Colours are applied per signal, so a scheme change shows at the next timer change.
        QPalette palette = timer->palette();
        palette.setColor(QPalette::Window, bridge::fromColorRef(pair.background));
        palette.setColor(QPalette::WindowText, bridge::fromColorRef(pair.text));
        timer->setPalette(palette);
        timer->setVisible(model.chartTimerShown());
        if (model.chartTimerShown()) timer->raise();
    });
}

}  // namespace mainwindow
