// The route bar (`RouteBar`): the mariner's commands on the two route slots,
// shown over the top of the chart while the tool bar's Route button is down.
// The buttons run the route commands of the chart editing; the bar also holds
// the list of stored routes the commands open (`DbObj` for routes).
#pragma once

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>

class QComboBox;
class QPushButton;
class QToolButton;

namespace bridge {
class MainProgram;
}

namespace mainwindow {

class MainWindow;

// The list of stored routes: OK loads the highlighted route in stored order,
// "Retour" reversed.
class RouteListStrip final : public QWidget {
    Q_OBJECT
public:
    RouteListStrip(bridge::MainProgram& program, QWidget* parent = nullptr);
    // Fills the list and shows it; `reverseEnabled` enables "Retour".
    void open(bool reverseEnabled);
    // The list opens across the chart just below `bar` (the route bar),
    // clear of the tool bar's and the route bar's buttons.
    void openBelow(QWidget* bar) { below_ = bar; }
    // Confirms the highlighted entry (OK, or Retour); false when not shown.
    bool confirm(bool retour = false);
    // Leaves the list without a choice (Escape): the route keeps its own
    // id; false when not shown.
    bool leave();

    QComboBox& list() { return *list_; }
    QPushButton& okButton() { return *ok_; }
    QPushButton& retourButton() { return *retour_; }

signals:
    // A choice was taken (OK or Retour) or the list left: the route tools
    // are released.
    void confirmed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool finish(int row, bool retour);

    bridge::MainProgram& program_;
    QComboBox* list_;
    QPushButton* ok_;
    QPushButton* retour_;
    QPointer<QWidget> below_;
};

class RouteBar final : public QWidget {
    Q_OBJECT
public:
    RouteBar(MainWindow& window, bridge::MainProgram& program, QWidget* parent);

    // The button of a component name ("btnR1", "btnRtOk", ...).
    QToolButton* button(const QString& name) const;
    RouteListStrip& routeList() { return *list_; }

    // The handlers, by the names of the bar's buttons.
    void Rt1Execute();
    void Rt2Execute();
    void RtSwapExecute();
    void RtPrintExecute(bool down);
    void btnRtDngClick();
    // The danger button's image: whether the shown route's check found dangers.
    void showDangerState();
    bool dangersFound() const;
    void RtDelExecute();
    void RtCopyExecute();
    void RtAddExecute();
    void RtSelectExecute();
    void RtCalcExecute();
    void RtEditExecute();
    void RtDrawPlusExecute();
    void RtDrawExecute();
    void btnSRClick();
    void RtSarExecute();
    void RtOkExecute();

    // Shown when the tool bar's Route button goes down, hidden when it comes up.
    void follow();
    // Shown in front, at the top left of the chart.
    void showBar();
    // OK with no route work running: the bar hides (the Route button stays
    // down while a route is held, so the route is not left).
    void closeBar();

protected:
    void changeEvent(QEvent* event) override;

private:
    QToolButton* add(const char* name, const QString& text, const QString& hint, bool checkable);
    void done();

    MainWindow& window_;
    bridge::MainProgram& program_;
    std::map<QString, QToolButton*> buttons_;
    bool routeDown_ = false;
    std::optional<bool> dangerShown_;
    RouteListStrip* list_;
};

// Makes the bar over the chart and binds it to the tool bar and the editing.
RouteBar* addRouteBar(MainWindow& window, bridge::MainProgram& program);

}  // namespace mainwindow
