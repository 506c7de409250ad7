#include "mainwindow/form_placement.h"

#include "mainwindow/form_registry.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace mainwindow {

QRect PlaceForm(const QString& name, QRect frame, const FormPlaces& places)
{
    if (name == QLatin1String("QueryDlg")) {
        // Docked at the bottom left of the main window.
        frame.moveLeft(places.window.left());
        frame.moveBottom(places.window.bottom());
    } else if (name == QLatin1String("ObjPic")) {
        // The picture at the bottom left of the screen.
        frame.moveLeft(places.screen.left());
        frame.moveBottom(places.screen.bottom());
    } else if (name == QLatin1String("UpdateMsgDlg")) {
        frame.moveCenter(places.screen.center());
    } else if (name == QLatin1String("WpDlg")) {
        // Along the bottom of the main window, as wide as the chart.
        frame.moveLeft(places.window.left());
        frame.moveBottom(places.window.bottom());
        frame.setWidth(places.chart.width());
    } else if (name == QLatin1String("DbObj")) {
        // One row across the top of the chart.
        frame.moveTopLeft(places.chart.topLeft());
        frame.setWidth(places.chart.width());
    }
    // Never over the tool bar's controls.
    if (!places.toolBar.isEmpty() && frame.intersects(places.toolBar)) frame.moveTop(places.toolBar.bottom() + 1);
    return frame;
}

FormPlacement::FormPlacement(QWidget& window, QWidget& chart, QWidget& toolBar)
    : QObject(&window), window_(window), chart_(chart), toolBar_(toolBar)
{}

void FormPlacement::watch(IForm& form)
{
    QWidget* w = form.widget();
    if (!w) return;
    w->setProperty("formName", form.formName());
    w->installEventFilter(this);
    if (w->isVisible()) place(*w);
}

FormPlaces FormPlacement::places() const
{
    FormPlaces p;
    const QScreen* screen = window_.screen();
    p.screen = screen ? screen->geometry() : QRect();
    p.window = window_.frameGeometry();
    p.chart = QRect(chart_.mapToGlobal(QPoint(0, 0)), chart_.size());
    if (toolBar_.isVisible()) p.toolBar = QRect(toolBar_.mapToGlobal(QPoint(0, 0)), toolBar_.size());
    return p;
}

bool FormPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show)
        if (auto* w = qobject_cast<QWidget*>(watched)) {
            place(*w);
            // Once more after the form's own showing, which may move it.
            QPointer<QWidget> shown(w);
            QMetaObject::invokeMethod(
                this,
                [this, shown] {
                    if (shown && shown->isVisible()) place(*shown);
                },
                Qt::QueuedConnection);
        }
    return QObject::eventFilter(watched, event);
}

void FormPlacement::place(QWidget& form)
{
    if (!form.isWindow()) return;  // a panel inside the window keeps its place
    const QRect frame = form.frameGeometry();
    const QRect placed = PlaceForm(form.property("formName").toString(), frame, places());
    if (placed.size() != frame.size()) form.resize(form.size() + (placed.size() - frame.size()));
    if (placed.topLeft() != frame.topLeft()) form.move(placed.topLeft());
}

}  // namespace mainwindow
