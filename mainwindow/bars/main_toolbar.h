// The main tool bar `ToolBar1` as widgets: one tool button per action of
// bridge::ToolbarModel (named as the components: "ZoomInBtn", "AutoBtn" ...),
// the colour-scheme selector `Daylight` (bound to the program's scheme by
// daylight_selector.h), the orientation selector `DispMode`, the scale panel
// `ZoomPanel` and the "Hide" boxes.  The widgets mirror the model's state and
// call its handlers; the model reaches the auxiliary forms through the
// window's form registry.  On a narrow screen the captions shorten, and below
// that the buttons whose functions have keys of their own are left off, so
// that nothing goes behind the bar's extension arrow.
#pragma once

#include <QList>
#include <QPointer>

#include "bridge/presentation/toolbar_actions.h"

#include <QObject>

#include <array>

class QCheckBox;
class QComboBox;
class QToolBar;
class QToolButton;
class QWidget;

namespace bridge {
class MainProgram;
}

namespace mainwindow {

class FormRegistry;
class ObjectInspector;

class MainToolbar final : public QObject {
    Q_OBJECT
public:
    // Fills `bar`; `mainPanel` (may be null) receives the "Hide" box of the
    // main panel, `mapArea` the small "Std" button shown while the tool bar
    // is hidden.
    MainToolbar(bridge::MainProgram& program, QToolBar* bar, FormRegistry& forms, QWidget* mainPanel, QWidget* mapArea,
                QObject* parent = nullptr);
    // Lets go of the program's tool bar model: a late model event (a radar
    // source that stopped while the program switches off) finds no form to
    // show or hide.
    ~MainToolbar() override;

    QToolButton* button(bridge::ToolButton b) const { return buttons_[std::size_t(b)]; }
    QComboBox* dispMode() const { return dispMode_; }
    QComboBox* daylight() const { return daylight_; }
    QToolButton* zoomPanel() const { return zoomPanel_; }
    QToolButton* std2() const { return std2_; }
    // The chart object inspector ("CM93Inspector"), made with the tool bar
    // that hides it.
    ObjectInspector* inspector() const { return inspector_; }

    // The model's state into the widgets.
    void refresh();
    // The scale panel's text from the main view's scale.
    void showScale();
    // How far the captions are shortened to fit the bar (0 full).
    int compaction() const { return compaction_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // 1 short band and zoom captions, 2 short captions, 3 packed, 4 the
    // buttons that have keys of their own left off.
    static constexpr int kCompactionLevels = 5;
    static constexpr int kPackedLevel = 3;
    static constexpr int kNarrowLevel = 4;
    void clicked(bridge::ToolButton b, bool down);
    void showButtons();
    int widthAt(int level);
    void setCompaction(int level);
    void fitWidth(int available);
    void layOut();
    // `StdBtn2` at the top of the chart while the tool bar is hidden, below
    // any bar of the chart (route, symbol, line) that stands on that spot.
    void placeStd2();

    bridge::MainProgram& program_;
    bridge::ToolbarModel& model_;
    QToolBar* bar_;
    FormRegistry& forms_;
    QWidget* mainPanel_;
    std::array<QToolButton*, bridge::kToolButtonCount> buttons_{};
    QComboBox* daylight_ = nullptr;
    QComboBox* dispMode_ = nullptr;
    QToolButton* zoomPanel_ = nullptr;
    QCheckBox* hide_ = nullptr;
    QCheckBox* hide2_ = nullptr;
    QToolButton* std2_ = nullptr;
    bool zoomPanelHover_ = false;           // `TForm1.ZoomPanelHover`
    QList<QPointer<QWidget>> watchedBars_;  // the chart's bars StdBtn2 keeps clear of
    int compaction_ = 0;
    int fittedWidth_ = -1;
    ObjectInspector* inspector_ = nullptr;
    bool refreshing_ = false;
};

}  // namespace mainwindow
