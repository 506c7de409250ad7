/*
 * Tells the main view which windows lie over the chart, and lets the view's draw thread change the
 * canvas's cursor. registerChartCover puts a handler on the one-second tick; each run asks for the
 * view afresh, binds the busy cursor if it is not the view bound last, then reports the canvas
 * area with the rectangles of the visible forms that meet it. The busy flag and the saved cursor
 * sit in a shared record that only the main thread reads and writes.
 */
#include "mainwindow/chart_cover.h"

#include "bridge/presentation/colour_cursors.h"
#include "bridge/program/scheduler.h"
#include "chart/map_view.h"
#include "mainwindow/chart_canvas.h"
#include "mainwindow/form_registry.h"

#include <QCoreApplication>
#include <QCursor>
#include <QPixmap>
#include <QPointer>

#include <memory>

namespace mainwindow {

std::vector<QRect> coveringForms(const ChartCanvas& canvas, const FormRegistry& forms)
{
    std::vector<QRect> out;
    // Forms and canvas are compared in screen coordinates. A canvas at x 100 and 800 wide covers
    // 100 to 899, so a form starting at x 900 is left out.
    const QRect area(canvas.mapToGlobal(QPoint(0, 0)), canvas.size());
    for (const QString& name : FormRegistry::knownNames()) {
        IForm* form = forms.existing(name);
        if (!form || !form->formVisible()) continue;
        const QRect r = form->formGeometry();
        if (r.intersects(area)) out.push_back(r);
    }
    return out;
}

void reportCoveringForms(const ChartCanvas& canvas, const FormRegistry& forms, chart::MapView& view)
{
    const QRect area(canvas.mapToGlobal(QPoint(0, 0)), canvas.size());
    view.SetCoveringWindows(area, coveringForms(canvas, forms));
}

void bindBusyCursor(ChartCanvas* canvas, chart::MapView& view)
{
    struct Shown {
        bool busy = false;
        QCursor saved;
        QCursor busyCursor;
    };
    // The queued call may run after the canvas is gone; the guarded pointer is then null and the
    // call does nothing.
    QPointer<ChartCanvas> guarded(canvas);
    auto shown = std::make_shared<Shown>();
    view.SetBusyCursor(chart::kBusyCursorAppStart, [guarded, shown](std::int32_t cursor, bool busy) {
        // The draw thread: only a queued call to the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guarded, shown, cursor, busy] {
                // A repeated busy request must stop here: it would save the busy cursor as the
                // canvas's own, and the real one would never come back.
                if (!guarded || busy == shown->busy) return;
                shown->busy = busy;
                if (busy) {
                    shown->saved = guarded->cursor();
                    // The program's own cursors by number (the colour
                    // scheme's busy cursor), else the platform's.
                    const QImage own = bridge::screenCursors().image(cursor);
                    if (!own.isNull())
                        shown->busyCursor =
                            QCursor(QPixmap::fromImage(own), bridge::kCursorHotSpot.x(), bridge::kCursorHotSpot.y());
                    else
                        shown->busyCursor = cursor == chart::kBusyCursorAppStart ? Qt::BusyCursor : Qt::WaitCursor;
                    guarded->setCursor(shown->busyCursor);
                } else if (guarded->cursor().shape() == shown->busyCursor.shape()) {
                    // A cursor the program chose while the view drew (a
                    // tool's) stays; only the busy one is taken back.
                    guarded->setCursor(shown->saved);
                }
            },
            Qt::QueuedConnection);
    });
}

void registerChartCover(bridge::Scheduler& scheduler, ChartCanvas* canvas, const FormRegistry& forms,
                        std::function<chart::MapView*()> view)
{
    QPointer<ChartCanvas> guarded(canvas);
    auto bound = std::make_shared<chart::MapView*>(nullptr);
    // The handler keeps a reference to forms, so the registry must live as long as the handler can
    // run.
    scheduler.addHandler(bridge::Tick::S1, "chart covered by forms", [guarded, &forms, view, bound] {
        if (!guarded || !view) return;
        chart::MapView* v = view();
        if (!v) return;
        if (*bound != v) {
            bindBusyCursor(guarded, *v);
            *bound = v;
        }
        reportCoveringForms(*guarded, forms, *v);
    });
}

}  // namespace mainwindow
