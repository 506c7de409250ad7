// The setup program's main form: one fixed-size window with the pages
// "Nmea Data", the ship page, "Chart Installation / Misc" and "Track
// Control", the port monitor's 100 ms timer, the network test and the
// keyboard mailbox binding. FormShow loads the settings into the pages;
// closing the window always runs the whole close sequence (settings stored,
// marker-drive copies, ports and log closed, keyboard port passed on).
#pragma once

#include "platform/port_map.h"
#include "platform/registry_store.h"
#include "setup/chart_database_manager.h"
#include "setup/chart_install_page.h"
#include "sensors/mailbox_binding.h"
#include "setup/network_test.h"
#include "setup/port_monitor.h"
#include "setup/received_panel.h"
#include "setup/setup_session.h"

#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <functional>
#include <optional>
#include <string>

class QTabWidget;

namespace setup {

class NmeaPage;
class ShipPage;
class TrackPage;
class RadarSettingsBox;

struct SetupWindowOptions {
    // Makes the serial port objects (tests hand in fakes); empty = real ports.
    PortMonitor::PortFactory portFactory;
    // The keyboard mailbox library; empty = look in the program folder, then
    // beside the program. A path that does not exist leaves the mailbox out.
    QString mailboxLibrary;
    // Keep the window where the ports were opened (off for tests).
    bool holdWindowPosition = true;
    // The chart installation page's boxes and dialogs (empty = the real ones).
    ChartInstallHooks chartHooks;
    // Asked when the window is closed with settings changed since they were
    // loaded: store them, leave them, or keep the window open.  Empty: they
    // are stored without a question (the program sets the real question).
    enum class CloseAnswer { Save, Discard, Cancel };
    std::function<CloseAnswer(QWidget* window)> askToSave;
};

class SetupWindow : public QWidget {
    Q_OBJECT
public:
    SetupWindow(const platform::ProgramFolder& folder, SetupWindowOptions options = {}, QWidget* parent = nullptr);
    ~SetupWindow() override;

    // Loads the settings and fills the pages; starts the monitor's timer.
    void FormShow();
    // The close sequence (runs once; closing the window calls it).
    const CloseReport& FormClose();
    bool closed() const { return closed_; }
    // Closes the window with no question, storing what was changed (the end
    // of the session, a termination signal, another program's request).
    void closeWithoutQuestion();
    // Settings changed on the pages since they were loaded.
    bool HasUnsavedChanges();

    // Whole-form operations.
    void SettingsToControls();
    void ControlsToSettings();

    // One tick of the port monitor (the timer calls it every 100 ms).
    void MonitorTick();

    SetupSession& session() { return session_; }
    PortMonitor& monitor() { return *monitor_; }
    ReceivedPanel& panel() { return panel_; }
    NetworkTest& networkTest() { return *networkTest_; }
    NmeaPage* nmeaPage() const { return nmeaPage_; }
    ShipPage* shipPage() const { return shipPage_; }
    TrackPage* trackPage() const { return trackPage_; }
    ChartInstallPage* chartPage() const { return chartPage_; }
    // Section [Radar] on the "Chart Installation / Misc" page.
    RadarSettingsBox* radarBox() const { return radarBox_; }
    SetupManager& chartManager() { return *chartManager_; }
    QTabWidget* pages() const { return pages_; }
    const CloseReport& closeReport() const { return closeReport_; }
    bool mailboxLoaded() const { return mailbox_.loaded(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BindMailbox();
    void SaveDefaults();
    void RestoreDefaults();
    void EraseTrack();
    void ChooseInstalledChartSet(const QString& name);

    SetupWindowOptions options_;
    SetupSession session_;
    ReceivedPanel panel_;
    std::unique_ptr<PortMonitor> monitor_;
    NetworkTest* networkTest_ = nullptr;
    sensors::KeyboardMailbox mailbox_;
    KeyboardMailboxCalls mailboxCalls_;
    QTabWidget* pages_ = nullptr;
    NmeaPage* nmeaPage_ = nullptr;
    ShipPage* shipPage_ = nullptr;
    TrackPage* trackPage_ = nullptr;
    std::unique_ptr<platform::RegistryStore> registry_;
    std::unique_ptr<SetupManager> chartManager_;
    ChartInstallPage* chartPage_ = nullptr;
    RadarSettingsBox* radarBox_ = nullptr;
    QTimer timer_;
    std::optional<QPoint> heldPosition_;
    bool closed_ = false;
    bool noQuestion_ = false;
    bool discard_ = false;
    // The record and the export address as the pages showed them at load.
    std::string loadedRecord_;
    QString loadedAddress_;
    int loadedInstallation_ = 0;
    CloseReport closeReport_;
};

}  // namespace setup
