// The keys in the running program: the bridge keyboard's dispatcher and its
// counters on the 25 ms tick, the PC keyboard's handler, and the commands
// both run.  The program's own commands (alarm acknowledge, zoom steps about
// the chart centre, track mark, event-mark code, keyboard texts, dead
// reckoning, screen test charts) are done here, the tool bar's buttons and
// selectors through the tool bar model's handlers;
// the commands of the window (tool buttons, panels, dialogs) run the
// handlers the window side registers with setHandler(), and the window
// state the keys test comes from setState() / setValue().  A command with
// no handler does nothing (its window is not built).
//
// The window side also sets `synthesise`: the key strokes of the pad and of
// the function keys go to the focused widget through it.
#pragma once

#include "bridge/input/bridge_keys.h"
#include "bridge/input/pc_keys.h"
#include "bridge/presentation/toolbar_actions.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>

namespace bridge {

class MainProgram;

class KeyRuntime final : public QObject, public IKeyHost {
    Q_OBJECT
public:
    // Registers the counters' step on the 25 ms tick and takes the keys the
    // mailbox passes on.
    explicit KeyRuntime(MainProgram& program);

    BridgeKeys& bridgeKeys() { return bridge_; }
    PcKeys& pcKeys() { return pc_; }

    // A handler replaces the program's own command (argument as the command
    // says).
    void setHandler(KeyCommand command, std::function<void(int)> handler);
    void setState(KeyState state, std::function<bool()> query);
    void setValue(KeyValue value, std::function<int()> query);
    std::function<void(int virtualKey)> synthesise;

    // The heartbeat of the one-second tick is to be held back (service key).
    bool heartbeatStopped() const { return pc_.HeartbeatStopped; }
    bool deadReckoningOn() const;

    // IKeyHost.
    void run(KeyCommand command, int argument = 0) override;
    bool state(KeyState s) const override;
    int value(KeyValue v) const override;
    void synthesiseKey(int virtualKey) override;
    void markersChanged() override;
    void keyboardText(const std::string& text) override;
    void log(const std::string& line) override;

signals:
    void dispModeChanged(int mode);
    void markersUpdated();
    // The dead-reckoning panel: shown with its course label "HDT" (heading
    // fresh, else "COG") and speed label "STW" (water speed fresh, else
    // "SOG"), or hidden.
    void deadReckoningChanged(bool shown, bool heading, bool waterSpeed);
    void logLine(const QString& line);

public:
    // The service key switched the calibrated chart colours off.
    bool calibrationOff() const { return calibrationOff_; }

private:
    bool builtIn(KeyCommand command, int argument);
    void zoomTo(int step);
    void toolbarSet(ToolButton button, bool down);
    void toolbarToggle(ToolButton button);
    void startPlaceNames();
    void deadReckoning();
    bool keyboardPresent() const;
    void heartbeat();

    MainProgram& program_;
    BridgeKeys bridge_;
    PcKeys pc_;
    std::array<std::function<void(int)>, std::size_t(KeyCommand::Count)> handlers_;
    std::array<std::function<bool()>, std::size_t(KeyState::Count)> states_;
    std::array<std::function<int()>, std::size_t(KeyValue::Count)> values_;
    qint64 placeNamesPid_ = 0;
    bool testWorldRemoved_ = false;  // `TestWorldRemoved`
    bool calibrationOff_ = false;    // `CalibrationOff`: calibrated colours switched off by the service key
    int heartbeatCount_ = 0;         // `HeartbeatCount`
};

}  // namespace bridge
