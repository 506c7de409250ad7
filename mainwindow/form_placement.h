// Where the auxiliary forms open.  Each registered form is placed when it
// shows: the forms with a place of their own go there (the query dialog at
// the bottom left of the main window, the picture viewer at the bottom left
// of the screen, the object list across the top of the chart, the chart
// update question in the middle of the screen), and no form opens over the
// tool bar, so Exit and the scheme selector stay within reach.
//
// The forms docked along the bottom of the chart stand in layers, from the
// bottom up: the waypoint list and the query dialog; the alarm list at the
// chart's bottom right; the anti-grounding alerts over the same corner; the
// chart object inspector at the bottom left.  Each stands above the shown
// forms of the layers below it that it would overlap, and the inspector is
// first made narrower to end left of the alarm list and the alerts where
// the chart leaves it room, so no docked form hides the alarm list's title
// or the alerts, in whichever order they open; they move down again as the
// forms under them close.  A form opening elsewhere steps past the alarm
// list's title as past the title of a form opened before it.
//
// A form
// opening opens in front of the forms shown before it, below the bars over
// the chart's top left (route, symbol and line bars) and below the chart's
// banner while one shows, and steps down and right past the title bar of
// any form shown before it, so it never hides another form's title; every
// form keeps its whole frame on the screen.  A form without a place of its
// own stands above the docked forms where it would reach down over them,
// also when they open after it, so the alarm list never covers a form's
// buttons; and no form ever covers the alarm box of the main panel: one
// that would is moved left of it (made narrower where the screen's left
// edge leaves it no room).
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace mainwindow {

class IForm;

// The places a form is fitted into, in screen pixels.
struct FormPlaces {
    QRect screen;   // the screen the main window is on
    QRect keepIn;   // where every form keeps its whole frame; empty: anywhere
    QRect window;   // the main window's frame
    QRect chart;    // the chart area (the map panel)
    QRect toolBar;  // the tool bar; empty while hidden
    // The bars shown over the chart (route, symbol, line bars) and the
    // chart's banner while it shows; forms open below them.
    std::vector<QRect> bars;
    // The frames of the forms shown now that opened before this one, in
    // the order they opened, and the alarm list's wherever it opened.
    std::vector<QRect> others;
    // The docked forms shown now (but the one placed), by their names.
    struct Docked {
        QString name;
        QRect frame;
    };
    std::vector<Docked> docked;
    // The alarm box of the main panel, which no form ever covers; empty
    // while it is hidden.
    QRect alarmBox;
};

// The height of a title bar a form steps past to leave another's readable.
inline constexpr int kFormCascadeStep = 28;

// The layer of a form docked along the bottom of the chart, from 0 at the
// bottom; -1 for a form that is not docked.
int DockLayer(const QString& name);

// The chart object inspector's width, and the least it is made narrower to
// beside the alarm forms (narrower than that it stands above them).
inline constexpr int kInspectorWidth = 1107;
inline constexpr int kInspectorLeastWidth = 400;

// The frame rectangle `frame` (screen pixels) of the form `name` as it opens
// (`opening`), or as it moved since.
QRect PlaceForm(const QString& name, QRect frame, const FormPlaces& places, bool opening = true);

// Applies PlaceForm to each form it watches whenever that form shows.
class FormPlacement final : public QObject {
    Q_OBJECT
public:
    // `window` is the main window; `chart` its map panel; `toolBar` its tool bar.
    FormPlacement(QWidget& window, QWidget& chart, QWidget& toolBar);
    void watch(IForm& form);
    // The places for `form`: the forms opened before it are its others.
    FormPlaces places(const QWidget* form = nullptr) const;
    // The chart's banner over its top, screen pixels; empty while none shows.
    std::function<QRect()> banner;
    // The alarm box, screen pixels; empty while hidden.
    std::function<QRect()> alarmBox;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place(QWidget& form, bool opening);
    void placeWhenFramed(QPointer<QWidget> form, int attempt);
    // Places the docked forms shown again, from the bottom layer up, once
    // the events of now are handled (a form under them opened, closed,
    // moved or changed its size).
    void placeDockedLater();
    QWidget* dockedForm(const QString& name) const;

    QWidget& window_;
    QWidget& chart_;
    QWidget& toolBar_;
    // The forms watched, in the order they last opened.
    std::vector<QPointer<QWidget>> opened_;
    // The docked forms watched.
    std::vector<QPointer<QWidget>> docked_;
    bool dockedPending_ = false;
};

}  // namespace mainwindow
