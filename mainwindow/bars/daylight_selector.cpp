#include "mainwindow/bars/daylight_selector.h"

#include "bridge/program/main_program.h"
#include "mainwindow/chart_canvas.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QToolBar>
#include <QWidget>

namespace mainwindow {

QComboBox* addDaylightSelector(QToolBar& bar, bridge::MainProgram& program, ChartCanvas& canvas)
{
    // The tool bar's own selector when it has one, else one of ours.
    auto* daylight = bar.findChild<QComboBox*>(QStringLiteral("Daylight"));
    if (!daylight) {
        daylight = new QComboBox(&bar);
        daylight->setObjectName(QStringLiteral("Daylight"));
        daylight->addItems({QStringLiteral("Day"), QStringLiteral("Dusk"), QStringLiteral("Night")});
        daylight->setFocusPolicy(Qt::NoFocus);
        bar.addWidget(daylight);
    }
    daylight->setCurrentIndex(program.colours().scheme());
    QObject::connect(daylight, &QComboBox::activated, daylight, [&program, daylight](int index) {
        if (!program.colours().DaylightChange(index, program.flags().StartupDone, program.flags().KeyboardPresent))
            daylight->setCurrentIndex(program.colours().scheme());  // not yet: the choice stays as it was
    });
    QPointer<ChartCanvas> shown(&canvas);
    QPointer<QComboBox> selector(daylight);
    program.colours().applied = [&program, shown, selector] {
        // Only this program's windows change colour.
        QApplication::setPalette(program.colours().palette());
        // A widget with a style sheet of its own (the tool bar's buttons)
        // keeps the palette it had when the sheet was applied: applying the
        // sheet again gives it the scheme's colours, so no bar stays light
        // at night.
        for (QWidget* w : QApplication::allWidgets())
            if (!w->styleSheet().isEmpty()) w->setStyleSheet(w->styleSheet());
        if (selector && selector->currentIndex() != program.colours().scheme())
            selector->setCurrentIndex(program.colours().scheme());
        if (shown) shown->refreshOverlays();
    };
    return daylight;
}

}  // namespace mainwindow
