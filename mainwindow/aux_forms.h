// The auxiliary forms that exist as real windows, made for the running
// program and registered under their global names, so that every caller
// that shows or hides a form by its name (the tool bar, the keys, the setup
// list, the route bar, the chart mouse) reaches the real window:
//   "ArpaDlg"    the target dialog (filled for `SelectedTarget` when shown),
//   "AlarmDlg"   the anti-grounding alerts (the current route's check
//                results, or the look-ahead's when no route was checked),
//   "Int1Dic", "RadarDlg", "FormCC", "FormMU", "Cm93Update": the setup
//                list's forms, made once the chart manager is up,
//   "Legend"     the chart legend (its button on the chart page, F4),
//   "MarCalc", "SetupPort", "AisDbDlg": the calculator, the NMEA input
//                status and the AIS database,
//   "DockingForm" the conning panel (the tool bar's "Conning").
// The simulated-target dialog ("SimDlg") opens beside the target dialog when
// that shows a simulated target.
#pragma once

#include "mainwindow/dialogs/main_frame.h"

namespace bridge {
class MainProgram;
}

namespace mainwindow {

class MainWindow;

// The main window as its dialogs see it.
class WindowFrame final : public dialogs::IMainFrame {
public:
    WindowFrame(MainWindow& window, bridge::MainProgram& program) : window_(window), program_(program) {}
    dialogs::MainFrameGeometry geometry() const override;
    QColor overlayColour(int index) const override;
    void forwardKey(int key, Qt::KeyboardModifiers modifiers) override;
    void requestChartRedraw() override;

private:
    MainWindow& window_;
    bridge::MainProgram& program_;
};

// Makes the forms and registers them with the window's form registry.
void addAuxiliaryForms(MainWindow& window, bridge::MainProgram& program);

}  // namespace mainwindow
