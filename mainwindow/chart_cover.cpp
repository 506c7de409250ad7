#include "mainwindow/chart_cover.h"

#include "bridge/scheduler.h"
#include "chart/map_view.h"
#include "mainwindow/chart_canvas.h"
#include "mainwindow/form_registry.h"

#include <QPointer>

namespace mainwindow {

std::vector<QRect> coveringForms(const ChartCanvas& canvas, const FormRegistry& forms)
{
    std::vector<QRect> out;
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

void registerChartCover(bridge::Scheduler& scheduler, ChartCanvas* canvas, const FormRegistry& forms,
                        std::function<chart::MapView*()> view)
{
    QPointer<ChartCanvas> guarded(canvas);
    scheduler.addHandler(bridge::Tick::S1, "chart covered by forms", [guarded, &forms, view] {
        if (!guarded || !view) return;
        if (chart::MapView* v = view()) reportCoveringForms(*guarded, forms, *v);
    });
}

}  // namespace mainwindow
