// The main window (`TForm1` as a window): layout and binding only.  The chart
// canvas with its overlay layers fills the left, the main panel with the
// navigation readouts, the overview and the alarm notice stands on the
// right, the tool bar on top.  Everything it shows comes from the program's
// models (bridge::MainProgram) and everything it does calls their commands.
//
// Extending: overlays go into canvas()->addLayer(); auxiliary forms are
// reached through forms() by their global names; panels are added to the
// main panel's layout through mainPanelLayout().
#pragma once

#include "mainwindow/chart_canvas.h"
#include "mainwindow/form_registry.h"

#include "bridge/panels/navigation_model.h"

#include <QMainWindow>
#include <QPointer>

#include <array>

class QLabel;
class QListWidget;
class QToolBar;
class QAction;
class QVBoxLayout;
class QRubberBand;

namespace panels {
class SkinnedPanel;
}

namespace bridge {
class MainProgram;
}

namespace mainwindow {

class Splash;
class MainToolbar;
class KeyInput;
class ScreenDumpBinder;
class SettingsPages;
class VoyageForms;
class MarinerBars;
class AutopilotControls;
class MainPanelButtonsBinder;

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    // splash may be null ("/NOSPLASH").
    MainWindow(bridge::MainProgram& program, Splash* splash, QWidget* parent = nullptr);
    ~MainWindow() override;

    ChartCanvas* canvas() { return canvas_; }
    ChartCanvas* overview() { return mini_; }
    FormRegistry& forms() { return forms_; }
    // The replay and past-track dialogs.
    VoyageForms& voyageForms() { return *voyageForms_; }
    // The binders below (the mariner bars, the screen dump, the settings
    // pages, the autopilot controls) are reached here by the tests only: the
    // window itself wires them as it builds them.
    // The symbol and line bars with the "Mariner Objects" dialog.
    MarinerBars* marinerBars() { return marinerBars_; }
    QVBoxLayout* mainPanelLayout() { return panelLayout_; }
    QToolBar* toolBar() { return toolBar_; }
    MainToolbar* mainToolbar() { return toolbar_; }
    // A readout label by its name ("txLat", "txCOG", ...).
    QLabel* readout(const QString& name) const;
    QLabel* notice() const { return notice_; }
    QListWidget* chartSetList() const { return chartSets_; }
    // The PC keyboard and the bridge keyboard's key strokes.
    KeyInput* keyInput() { return keyInput_; }
    ScreenDumpBinder* screenDump() { return screenDump_; }
    // The settings pages of the tools and their small panels.
    SettingsPages* settingsPages() { return settingsPages_; }
    // The autopilot's mode panel, buttons and panel; the main panel's small buttons.
    AutopilotControls* autopilotControls() { return autopilotControls_; }
    MainPanelButtonsBinder* panelButtons() { return panelButtons_; }

    // A skinned panel over the chart (conning, autopilot): every key it gets
    // goes to the window's key handler, and while it is dragged its outline
    // is drawn on the chart where it would go.
    void adoptPanel(panels::SkinnedPanel* panel);
    // The outline of a panel being dragged, null when none is.
    QRubberBand* dragOutline() const { return dragOutline_; }

    // Moves every visible auxiliary form back inside the chart area (5 s tick).
    void keepFormsInChartArea();
    // The picture of the whole window as it is now.
    QImage grabPicture();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void bind();
    void showReadouts();
    void showNotice();
    void showChartSets();
    void maximise();
    void checkMaximised();
    // The service-mode panel shown (placed left of the main panel) or hidden.
    void showServiceMode(bool on);
    void placeServiceModePanel();
    void closeSplash();

    bridge::MainProgram& program_;
    QPointer<Splash> splash_;
    FormRegistry forms_;
    QToolBar* toolBar_ = nullptr;
    MainToolbar* toolbar_ = nullptr;
    ChartCanvas* canvas_ = nullptr;
    ChartCanvas* mini_ = nullptr;
    QVBoxLayout* panelLayout_ = nullptr;
    std::array<QLabel*, bridge::NavigationReadouts::FieldCount> readouts_{};
    QLabel* notice_ = nullptr;
    QLabel* serviceModePanel_ = nullptr;
    QLabel* counters_ = nullptr;
    QListWidget* chartSets_ = nullptr;
    VoyageForms* voyageForms_ = nullptr;
    MarinerBars* marinerBars_ = nullptr;
    bool closing_ = false;
    int maximiseLooks_ = 0;    // the looks so far whether the window manager maximised the window
    int lastMaximiseAsk_ = 0;  // the look that asked for it last
    int maximiseAsks_ = 0;     // how often it was asked again
    KeyInput* keyInput_ = nullptr;
    QRubberBand* dragOutline_ = nullptr;
    ScreenDumpBinder* screenDump_ = nullptr;
    SettingsPages* settingsPages_ = nullptr;
    AutopilotControls* autopilotControls_ = nullptr;
    MainPanelButtonsBinder* panelButtons_ = nullptr;
};

}  // namespace mainwindow
