// Where the auxiliary forms open.  Each registered form is placed when it
// shows: the forms with a place of their own go there (the query dialog at
// the bottom left of the main window, the picture viewer at the bottom left
// of the screen, the object list across the top of the chart, the chart
// update question in the middle of the screen), and no form opens over the
// tool bar, so Exit and the scheme selector stay within reach.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QWidget;

namespace mainwindow {

class IForm;

// The places a form is fitted into, in screen pixels.
struct FormPlaces {
    QRect screen;   // the screen the main window is on
    QRect window;   // the main window's frame
    QRect chart;    // the chart area (the map panel)
    QRect toolBar;  // the tool bar; empty while hidden
};

// The frame rectangle `frame` (screen pixels) of the form `name` as it opens.
QRect PlaceForm(const QString& name, QRect frame, const FormPlaces& places);

// Applies PlaceForm to each form it watches whenever that form shows.
class FormPlacement final : public QObject {
    Q_OBJECT
public:
    // `window` is the main window; `chart` its map panel; `toolBar` its tool bar.
    FormPlacement(QWidget& window, QWidget& chart, QWidget& toolBar);
    void watch(IForm& form);
    FormPlaces places() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place(QWidget& form);
    void placeWhenFramed(QPointer<QWidget> form, int attempt);

    QWidget& window_;
    QWidget& chart_;
    QWidget& toolBar_;
};

}  // namespace mainwindow
