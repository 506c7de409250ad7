/*
 * Brings up the program and its main window on a demo chart set, returning at the first checked
 * step that fails with a text saying which.
 */
#include "mainwindow/support/demo_window.h"

#include "mainwindow/support/window_app.h"

namespace mainwindow_test {

std::string DemoWindow::start(QSize size, const std::string& ini)
{
    std::string error;
    if (!bridge_test::makeDemoChartSet(rig.root(), "DEMO", error)) return "demo chart set: " + error;
    bridge_test::writeIni(rig.root(), ini);
    program = &rig.make();
    window = std::make_unique<mainwindow::MainWindow>(*program, nullptr);
    window->resize(size);
    window->show();
    // Runs the events queued by resizing and showing before the program is told that its forms
    // exist.
    settle();
    program->formsCreated();
    if (!rig.runTo(bridge::Stage::Maximised)) return "the program did not reach its maximised window";
    if (!rig.tickUntilPicture()) return "no chart picture";
    settle();
    return {};
}

}  // namespace mainwindow_test
