#include "mainwindow/form_placement.h"

#include "mainwindow/form_registry.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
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
    p.window = formFrame(window_);
    p.chart = QRect(chart_.mapToGlobal(QPoint(0, 0)), chart_.size());
    if (toolBar_.isVisible()) p.toolBar = QRect(toolBar_.mapToGlobal(QPoint(0, 0)), toolBar_.size());
    return p;
}

bool FormPlacement::eventFilter(QObject* watched, QEvent* event)
{
    // A window manager frames a window only after it was shown, and may
    // move it again then (a title bar added above the place it was given):
    // each move is checked once more, so the frame ends clear of the tool
    // bar whatever the window manager did.
    if (event->type() == QEvent::Move)
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow() && w->isVisible()) {
            QPointer<QWidget> moved(w);
            QMetaObject::invokeMethod(
                this,
                [this, moved] {
                    if (moved && moved->isVisible()) place(*moved);
                },
                Qt::QueuedConnection);
        }
    if (event->type() == QEvent::Show)
        if (auto* w = qobject_cast<QWidget*>(watched)) {
            place(*w);
            // Once more after the form's own showing, which may move it,
            // and again while a window manager puts its frame around it
            // (the frame becomes known only some time after the showing,
            // and the window does not move for it).
            QPointer<QWidget> shown(w);
            const auto again = [this, shown] {
                if (shown && shown->isVisible()) place(*shown);
            };
            QMetaObject::invokeMethod(this, again, Qt::QueuedConnection);
            if (w->isWindow()) placeWhenFramed(shown, 0);
        }
    return QObject::eventFilter(watched, event);
}

void FormPlacement::placeWhenFramed(QPointer<QWidget> form, int attempt)
{
    // Looked at every 200 ms for about 4 s: placed again as soon as the
    // window has its frame (a window without one, off screen or without a
    // window manager, is left after the last look).
    QTimer::singleShot(200, this, [this, form, attempt] {
        if (!form || !form->isVisible()) return;
        place(*form);
        if (!formFramed(*form) && attempt < 20) placeWhenFramed(form, attempt + 1);
    });
}

void FormPlacement::place(QWidget& form)
{
    if (!form.isWindow()) return;  // a panel inside the window keeps its place
    const QRect frame = formFrame(form);
    const QRect placed = PlaceForm(form.property("formName").toString(), frame, places());
    if (placed != frame) setFormFrame(form, placed);
}

}  // namespace mainwindow
