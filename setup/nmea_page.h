// The page "Nmea Data": the 15 sensor rows with their port and sentence,
// the editor of the selected row (COM speed or network input and its test),
// the output sentences per COM port, the special ports with the conning
// link and its broadcast address, the port lamps and the received-data panel
// with its data log.
#pragma once

#include "core/setup_rec.h"
#include "platform/paths.h"
#include "sensors/conning_link.h"
#include "setup/network_test.h"
#include "setup/port_monitor.h"
#include "setup/port_settings.h"
#include "setup/received_panel.h"
#include "setup/setup_session.h"

#include <QWidget>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace setup {

class NmeaPage : public QWidget {
    Q_OBJECT
public:
    NmeaPage(core::SetupRec& rec, PortMonitor& monitor, ReceivedPanel& panel, NetworkTest& test,
             QWidget* parent = nullptr);

    // Record -> controls (part of the whole form's load).
    void LoadFromRecord();
    // Controls -> record at close or when the defaults are saved.
    void Commit();
    // The conning link's broadcast address and port ([NmeaPort] of the
    // settings file, beside "conning_ip"): shown at load, stored at close.
    void LoadBroadcast(const platform::ProgramFolder& folder);
    bool StoreBroadcast(const platform::ProgramFolder& folder);
    sensors::ConningBroadcastSettings broadcast() const;
    // Selects a sensor row (0..14) as a click on it does.
    void SelectRow(int row);
    int selectedRow() const { return selectedRow_; }
    // Redraws the page from the record.
    void ShowSensorPorts();
    // Lamps and row labels after a monitor tick.
    void ShowMonitorState();
    // Ends a running data log ("Save to file" cleared).
    void StopDataLog();
    // Clears the received-data panel and restarts its sentence assembly.
    void ClearPanel();

    void setMailbox(const KeyboardMailboxCalls* mailbox) { mailbox_ = mailbox; }
    // Chooses the data log file; by default a save dialog. Empty = cancelled.
    std::function<QString()> chooseLogFile;
    // Whatever identifies this installation in the data log header.
    std::function<std::int64_t()> installationNumber;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // Typing in a network field (the window closes the test and stores).
    void networkFieldEdited();

private:
    void BuildRows(QWidget* box);
    QWidget* BuildEditor();
    QWidget* BuildOutputs();
    QWidget* BuildSpecialPorts();
    QWidget* BuildReceived();
    void StoreNetworkFields();
    void OnPortStep(int value);
    void OnBaudChange(int index);
    void OnSaveToggled(bool on);
    void OnTest();
    void ShowPanelLine(int line);

    core::SetupRec& rec_;
    PortMonitor& monitor_;
    ReceivedPanel& panel_;
    NetworkTest& test_;
    const KeyboardMailboxCalls* mailbox_ = nullptr;
    int selectedRow_ = 0;
    bool loading_ = false;

    std::array<QRadioButton*, kSensorRows> radios_{};
    std::array<QComboBox*, kSensorRows> boxes_{};
    std::array<QLineEdit*, kSensorRows> portFields_{};
    std::array<QLineEdit*, kSensorRows> texts_{};
    std::array<std::array<QCheckBox*, core::kSerialPorts>, 4> outputs_{};
    std::array<QFrame*, core::kSerialPorts> lamps_{};
    std::array<QLabel*, ReceivedPanel::kLines> lines_{};
    QSpinBox* udPort_ = nullptr;
    QLabel* speedLabel_ = nullptr;
    QComboBox* cbBaud_ = nullptr;
    QRadioButton* rbTcp_ = nullptr;
    QRadioButton* rbUdp_ = nullptr;
    QLineEdit* edTcpIp_ = nullptr;
    QLineEdit* edIpPort_ = nullptr;
    QLabel* ipPortLabel_ = nullptr;
    QPushButton* btnTest_ = nullptr;
    QFrame* pnIp_ = nullptr;
    QSpinBox* seMonitorPort_ = nullptr;
    QSpinBox* seAlarmPort_ = nullptr;
    QSpinBox* seControlPort_ = nullptr;
    QLabel* monitorLabel_ = nullptr;
    QLabel* alarmLabel_ = nullptr;
    QLabel* keyboardLabel_ = nullptr;
    QCheckBox* ckConningServer_ = nullptr;
    QLineEdit* edConningBroadcastIp_ = nullptr;
    QSpinBox* seConningBroadcastPort_ = nullptr;
    sensors::ConningBroadcastSettings broadcast_;
    QCheckBox* ckSave_ = nullptr;
    int previousAlarm_ = 0;
    int keyboardRefresh_ = 0;
};

// Colours of the pages (red, green, blue).
QColor SelectedRowColour();
QColor ConflictColour();
QColor LitColour();
QColor LampGreen();
QColor LampGrey();

// Sets the background of a line edit, spin box or frame.
void SetBackground(QWidget* widget, const QColor& colour);
void SetTextColour(QWidget* widget, const QColor& colour);

}  // namespace setup
