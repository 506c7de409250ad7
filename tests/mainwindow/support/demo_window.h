// The running program on the demo chart set with its main window shown:
// started up to the maximised window and its first chart picture.
#pragma once

#include "bridge/support/program_rig.h"
#include "mainwindow/main_window.h"

#include <QSize>

#include <memory>
#include <string>

namespace mainwindow_test {

inline constexpr const char* kDemoIni = "[MenuSetup]\nchartset_1=1\n[ShipData]\nmmsi=257999004\n";

struct DemoWindow {
    bridge_test::ProgramRig rig;
    bridge::MainProgram* program = nullptr;
    std::unique_ptr<mainwindow::MainWindow> window;  // goes before the program

    // Empty when the window shows its first chart picture, else what failed.
    std::string start(QSize size = QSize(1200, 900), const std::string& ini = kDemoIni);
};

}  // namespace mainwindow_test
