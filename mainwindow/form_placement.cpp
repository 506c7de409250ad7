#include "mainwindow/form_placement.h"

#include "mainwindow/form_registry.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace mainwindow {

int DockLayer(const QString& name)
{
    if (name == QLatin1String("WpDlg") || name == QLatin1String("QueryDlg")) return 0;
    if (name == QLatin1String("AlarmList")) return 1;
    if (name == QLatin1String("AlarmDlg")) return 2;
    if (name == QLatin1String("CM93Inspector")) return 3;
    return -1;
}

namespace {

// The bottom edge of the docked forms: the chart's (the 5 s tick keeps
// every form above it), the main window's where there is no chart, and
// never below the screen's (a main window taller than the screen).
int dockBottom(const FormPlaces& places)
{
    const int bottom = places.chart.isEmpty() ? places.window.bottom() : places.chart.bottom();
    return places.screen.isEmpty() ? bottom : std::min(bottom, places.screen.bottom());
}

// Up above each shown docked form of a lower layer that the frame overlaps.
void standAbove(QRect& frame, int layer, const std::vector<FormPlaces::Docked>& docked)
{
    for (std::size_t round = 0; round <= docked.size(); ++round) {
        bool moved = false;
        for (const FormPlaces::Docked& d : docked)
            if (DockLayer(d.name) < layer && frame.intersects(d.frame)) {
                frame.moveBottom(d.frame.top() - 1);
                moved = true;
            }
        if (!moved) break;
    }
}

// The docked forms above the bottom layer: on the docked forms' bottom
// edge, each above the forms under it.
void placeDocked(const QString& name, QRect& frame, const FormPlaces& places)
{
    const int layer = DockLayer(name);
    const QRect& area = places.chart.isEmpty() ? places.window : places.chart;
    frame.moveBottom(dockBottom(places));
    if (name == QLatin1String("CM93Inspector")) {
        // At the bottom left, no wider than the chart and ending left of
        // the alarm forms where that leaves it its least width.
        frame.moveLeft(places.window.left());
        frame.setWidth(kInspectorWidth);
        if (!places.chart.isEmpty() && frame.right() > places.chart.right()) frame.setRight(places.chart.right());
        int right = frame.right();
        for (const FormPlaces::Docked& d : places.docked) {
            const int other = DockLayer(d.name);
            if (other >= 1 && other < layer && d.frame.left() <= right && d.frame.right() >= frame.left())
                right = std::min(right, d.frame.left() - 1);
        }
        if (right - frame.left() + 1 >= kInspectorLeastWidth) frame.setRight(right);
    } else {
        // The alarm list and the alerts: right edge on the chart's.
        frame.moveRight(area.right());
    }
    standAbove(frame, layer, places.docked);
}

}  // namespace

QRect PlaceForm(const QString& name, QRect frame, const FormPlaces& places, bool opening)
{
    bool ownPlace = true;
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
        // Along the bottom of the chart, as wide as the chart.
        frame.moveLeft(places.window.left());
        frame.moveBottom(dockBottom(places));
        frame.setWidth(places.chart.width());
    } else if (name == QLatin1String("DbObj")) {
        // One row across the top of the chart.
        frame.moveTopLeft(places.chart.topLeft());
        frame.setWidth(places.chart.width());
    } else if (DockLayer(name) > 0) {
        placeDocked(name, frame, places);
    } else {
        ownPlace = false;
    }
    if (opening && !ownPlace) {
        // Below the bars over the chart, so none of their buttons is hidden.
        for (const QRect& bar : places.bars)
            if (frame.intersects(bar)) frame.moveTop(bar.bottom() + 1);
        // Down and right past the title bar of each form shown before; where
        // that would take it past the screen's bottom (and so back over the
        // title once it is kept on the screen), above that form instead.
        int highest = places.keepIn.isEmpty() ? frame.top() - 100000 : places.keepIn.top();
        if (!places.toolBar.isEmpty()) highest = std::max(highest, places.toolBar.bottom() + 1);
        for (int round = 0; round < 64; ++round) {
            bool moved = false;
            for (const QRect& other : places.others) {
                const QRect title(other.left(), other.top(), other.width(), kFormCascadeStep);
                if (!frame.intersects(title)) continue;
                QRect stepped = frame;
                stepped.moveTopLeft(QPoint(std::max(frame.left(), other.left() + kFormCascadeStep),
                                           std::max(frame.top(), other.top() + kFormCascadeStep)));
                if (!places.keepIn.isEmpty() && stepped.bottom() > places.keepIn.bottom() &&
                    other.top() - frame.height() >= highest) {
                    stepped = frame;
                    stepped.moveBottom(other.top() - 1);
                }
                frame = stepped;
                moved = true;
            }
            if (!moved) break;
        }
    }
    // Above the docked forms along the chart's bottom, where it reaches
    // down over them, as far as the tool bar leaves it room.
    if (!ownPlace && DockLayer(name) < 0) {
        int highest = places.keepIn.isEmpty() ? frame.top() - 100000 : places.keepIn.top();
        if (!places.toolBar.isEmpty()) highest = std::max(highest, places.toolBar.bottom() + 1);
        for (std::size_t round = 0; round < places.docked.size(); ++round) {
            bool moved = false;
            for (const FormPlaces::Docked& d : places.docked) {
                const int bottom = std::max(d.frame.top() - 1, highest + frame.height() - 1);
                if (frame.intersects(d.frame) && frame.bottom() > bottom) {
                    frame.moveBottom(bottom);
                    moved = true;
                }
            }
            if (!moved) break;
        }
    }
    // The whole frame where forms are kept.
    const QRect& screen = places.keepIn;
    if (!screen.isEmpty()) {
        if (frame.width() > screen.width()) frame.setWidth(screen.width());
        if (frame.height() > screen.height()) frame.setHeight(screen.height());
        if (frame.right() > screen.right()) frame.moveRight(screen.right());
        if (frame.bottom() > screen.bottom()) frame.moveBottom(screen.bottom());
        if (frame.left() < screen.left()) frame.moveLeft(screen.left());
        if (frame.top() < screen.top()) frame.moveTop(screen.top());
    }
    // Never over the tool bar's controls; shorter rather than past the
    // screen's bottom.
    if (!places.toolBar.isEmpty() && frame.intersects(places.toolBar)) frame.moveTop(places.toolBar.bottom() + 1);
    if (!screen.isEmpty() && frame.bottom() > screen.bottom()) frame.setBottom(screen.bottom());
    // Left of the alarm box, narrower where the screen's edge leaves no room.
    if (!places.alarmBox.isEmpty() && frame.intersects(places.alarmBox)) {
        frame.moveRight(places.alarmBox.left() - 1);
        if (!screen.isEmpty() && frame.left() < screen.left()) frame.setLeft(screen.left());
    }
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
    // Every form in one layer over the main window, so the one opened last
    // is the one in front (a form of a lower layer would open behind the
    // forms of the upper one).
    if (w->isWindow() && !w->isVisible() && !w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        w->setWindowFlag(Qt::WindowStaysOnTopHint);
    w->installEventFilter(this);
    if (DockLayer(form.formName()) >= 0) docked_.emplace_back(w);
    if (w->isVisible()) place(*w, true);
}

QWidget* FormPlacement::dockedForm(const QString& name) const
{
    for (const QPointer<QWidget>& w : docked_)
        if (w && w->property("formName").toString() == name) return w;
    return nullptr;
}

void FormPlacement::placeDockedLater()
{
    if (dockedPending_) return;
    dockedPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            dockedPending_ = false;
            std::vector<QWidget*> shown;
            for (const QPointer<QWidget>& w : docked_)
                if (w && w->isWindow() && w->isVisible()) shown.push_back(w);
            std::stable_sort(shown.begin(), shown.end(), [](const QWidget* a, const QWidget* b) {
                return DockLayer(a->property("formName").toString()) < DockLayer(b->property("formName").toString());
            });
            for (QWidget* w : shown) place(*w, false);
            // The other forms stand above them again (an alarm list that
            // opened under a form's buttons).
            if (shown.empty()) return;
            for (const QPointer<QWidget>& w : opened_)
                if (w && w->isWindow() && w->isVisible() && DockLayer(w->property("formName").toString()) < 0)
                    place(*w, false);
        },
        Qt::QueuedConnection);
}

FormPlaces FormPlacement::places(const QWidget* form) const
{
    FormPlaces p;
    const QScreen* screen = window_.screen();
    p.screen = screen ? screen->geometry() : QRect();
    p.window = formFrame(window_);
    // The screen; where the main window itself does not fit on it, the
    // window's frame too (a form may stand wherever the window does).
    const QSize inside = window_.geometry().size();
    const bool fits = inside.width() <= p.screen.width() && inside.height() <= p.screen.height();
    p.keepIn = fits || p.screen.isEmpty() ? p.screen : p.screen.united(p.window);
    p.chart = QRect(chart_.mapToGlobal(QPoint(0, 0)), chart_.size());
    if (toolBar_.isVisible()) p.toolBar = QRect(toolBar_.mapToGlobal(QPoint(0, 0)), toolBar_.size());
    for (const char* name : {"RouteBar", "SymbBar", "SymbSelection", "LineBar"}) {
        const auto* bar = window_.findChild<QWidget*>(QString::fromLatin1(name));
        if (bar && bar->isVisible() && !bar->isWindow())
            p.bars.emplace_back(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    }
    if (banner)
        if (const QRect b = banner(); !b.isEmpty()) p.bars.push_back(b);
    if (alarmBox) p.alarmBox = alarmBox();
    // The forms opened before this one (a form opened after it stepped past
    // its title already).
    const QWidget* alarmList = dockedForm(QStringLiteral("AlarmList"));
    bool alarmListIn = false;
    for (const QPointer<QWidget>& w : opened_) {
        if (w == form) break;
        if (w && w->isWindow() && w->isVisible()) {
            p.others.push_back(formFrame(*w));
            alarmListIn = alarmListIn || w == alarmList;
        }
    }
    // The alarm list's title is left readable whenever the list opened.
    if (alarmList && alarmList != form && !alarmListIn && alarmList->isVisible())
        p.others.push_back(formFrame(*alarmList));
    for (const QPointer<QWidget>& w : docked_)
        if (w && w != form && w->isWindow() && w->isVisible())
            p.docked.push_back({w->property("formName").toString(), formFrame(*w)});
    return p;
}

bool FormPlacement::eventFilter(QObject* watched, QEvent* event)
{
    // A window manager frames a window only after it was shown, and may
    // move it again then (a title bar added above the place it was given):
    // each move is checked once more, so the frame ends clear of the tool
    // bar whatever the window manager did.
    // The docked forms follow the forms under them.
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow()) placeDockedLater();
        break;
    default: break;
    }
    if (event->type() == QEvent::Move)
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow() && w->isVisible()) {
            QPointer<QWidget> moved(w);
            QMetaObject::invokeMethod(
                this,
                [this, moved] {
                    if (moved && moved->isVisible()) place(*moved, false);
                },
                Qt::QueuedConnection);
        }
    if (event->type() == QEvent::Show)
        if (auto* w = qobject_cast<QWidget*>(watched)) {
            // The form opened last is the last of the forms shown.
            std::erase_if(opened_, [w](const QPointer<QWidget>& o) { return !o || o == w; });
            opened_.emplace_back(w);
            place(*w, true);
            // Once more after the form's own showing, which may move it,
            // and again while a window manager puts its frame around it
            // (the frame becomes known only some time after the showing,
            // and the window does not move for it); then in front.
            QPointer<QWidget> shown(w);
            const auto again = [this, shown] {
                if (!shown || !shown->isVisible()) return;
                place(*shown, true);
                if (shown->isWindow()) shown->raise();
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
    // window manager, is left after the last look), and twice more after
    // that, when the window manager has done with a size asked for while
    // it framed the window (it may keep the size it found instead).
    QTimer::singleShot(200, this, [this, form, attempt] {
        if (!form || !form->isVisible()) return;
        place(*form, true);
        constexpr int kLastLook = 20;
        const int next = formFramed(*form) ? std::max(attempt, kLastLook - 2) + 1 : attempt + 1;
        if (next <= kLastLook) placeWhenFramed(form, next);
    });
}

void FormPlacement::place(QWidget& form, bool opening)
{
    if (!form.isWindow()) return;  // a panel inside the window keeps its place
    // The frame's margins once: the window manager may frame the form while
    // it is placed, and the form would change size by the difference.
    const QMargins margins = formFrameMargins(form);
    const QRect frame = form.geometry().marginsAdded(margins);
    const QRect placed = PlaceForm(form.property("formName").toString(), frame, places(&form), opening);
    // Put there also when Qt's record has it there already: the window on
    // the X server may stand otherwise (see setFormFrame).
    setFormFrame(form, placed, margins);
}

}  // namespace mainwindow
