// A program folder made by a test (the demo chart set, settings) and the
// main program's models on it with every outside effect faked.
#pragma once

#include "bridge/program/main_program.h"

#include <QTemporaryDir>

#include <functional>

#include <memory>
#include <string>

namespace bridge_test {

// Writes the demo cell (of `edition`: "0" is a cancelled cell, no usable
// chart) and imports it into chart set `set` of the folder.
bool makeDemoChartSet(const QString& root, const std::string& set, std::string& error,
                      const std::string& edition = "1");
// An empty chart set of that name (a set the start-up skips, or none at all).
bool makeEmptyChartSet(const QString& root, const std::string& set);
// Writes "Skarnelo.ini" lines (section headers included) into the folder.
void writeIni(const QString& root, const std::string& text);
// Makes the folder's station one that transfers to a second station on the
// loopback: the settings record's transfer address and the replication
// marker file.
bool writeLoopbackTransfer(const QString& root, std::string& error);

struct ProgramRig {
    QTemporaryDir dir;
    bridge::ScriptedMessageBoxes boxes;
    bridge::FakePointer pointer;
    bridge::FakePowerOff power;
    bridge::ImmediateDelay delay;
    platform::FakeClock clock;
    // The program on the system clock instead of `clock`, its setting of the
    // machine's time going to this call (never the machine's own).
    platform::SystemClock::SetTimeCall systemClockSetter;
    std::unique_ptr<bridge::MainProgram> program;
    int quits = 0;

    QString root() const { return dir.path(); }
    bridge::MainProgram& make();
    // Fires the one-second tick until the stage is reached (at most n ticks);
    // from then on the rig's ticks alone count (the program's timer stopped).
    bool runTo(bridge::Stage stage, int n = 6);
    // Runs the event loop until done() holds (false after ms).
    static bool waitFor(const std::function<bool()>& done, int ms = 10000);
    // True once the program has taken the main view's picture of its present
    // state: the picture is current and the full redraw after it (the scale,
    // the pixels per NM, the chart picture) has run.  The view shows a new
    // picture a moment before it tells the program, so a current picture
    // alone is not enough.
    static bool chartTaken(bridge::MainProgram& p);
    // The same for the overview's picture, painted into the main panel
    // (true without an overview).
    static bool overviewTaken(bridge::MainProgram& p);
    // Fires the 100 ms tick until the chart picture was painted.
    bool tickUntilPicture(int ms = 10000);
    // The whole start on the demo chart: the demo set "DEMO" imported, `ini`
    // written, the program made, its forms created and the start run to the
    // maximised window. Null with the reason in `error` when a step fails.
    bridge::MainProgram* startOnDemo(const std::string& ini, std::string& error);
};

}  // namespace bridge_test
