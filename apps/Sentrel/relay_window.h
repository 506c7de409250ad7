// The relay's main window: per serial port the output, speed, sentence
// filter and free text; the monitor lines of one port; client counts, UDP
// switches, the stored conning options and the sentence conversion.  It
// owns the engine and binds it; the relaying itself is relay::RelayEngine.
#pragma once

#include "relay/monitor_lines.h"
#include "relay/relay_engine.h"
#include "relay/relay_settings.h"

#include <QString>
#include <QWidget>

#include <array>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace sentrel {

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Reads the settings file (a missing one leaves every byte 0) and
    // starts the engine's 100 ms timer.
    TForm1(const QString& settingsPath, relay::PortOpener opener, relay::OutputConfig outputs,
           QWidget* parent = nullptr);
    // Stores the settings and closes the ports.
    ~TForm1() override;

    relay::RelaySettings& settings() { return settings_; }
    relay::RelayEngine& engine() { return *engine_; }
    const relay::MonitorLines& monitorLines() const { return monitor_; }

    // Handlers, named after the controls they serve.
    void FormShow();
    bool StoreSettings();
    void EnableUsedPortButtons();
    void cbPos1Change();
    void rbPos1Click();
    void cbBaudChange();
    void ckNmeaClick();
    void cklNmeaClick(QListWidgetItem* item);
    void ckUdpClick(int output);
    void ShowSentence(const QByteArray& text, relay::MonitorColour colour);
    void btClearClick();

    // Controls, for the program's tests.
    QComboBox* outputList(int port) const { return cbPos_[static_cast<size_t>(port)]; }
    QRadioButton* portButton(int port) const { return rbPos_[static_cast<size_t>(port)]; }
    QLineEdit* textEdit(int port) const { return edTxt_[static_cast<size_t>(port)]; }
    QLabel* monitorLabel(int line) const { return tx_[static_cast<size_t>(line)]; }
    QLabel* clientLabel(int output) const { return txClinum_[static_cast<size_t>(output - 1)]; }
    QLabel* initLabel() const { return txInit_; }
    QListWidget* typeList() const { return cklNmea_; }
    QCheckBox* allBox() const { return ckNmea_; }
    QComboBox* baudList() const { return cbBaud_; }

private:
    void build();
    void loadControls();
    void showPortFilters();
    void setLamp(int port, relay::PortLamp lamp);

    QString settingsPath_;
    relay::RelaySettings settings_;
    std::unique_ptr<relay::RelayEngine> engine_;
    relay::MonitorLines monitor_;

    std::array<QRadioButton*, relay::kPortCount> rbPos_{};
    std::array<QFrame*, relay::kPortCount> pn_{};
    std::array<QComboBox*, relay::kPortCount> cbPos_{};
    std::array<QLineEdit*, relay::kPortCount> edTxt_{};
    std::array<QLabel*, relay::MonitorLines::kLines> tx_{};
    std::array<QLabel*, relay::kOutputCount> txClinum_{};
    std::array<QCheckBox*, relay::kOutputCount> ckUdp_{};
    QButtonGroup* portGroup_ = nullptr;
    QComboBox* cbBaud_ = nullptr;
    QCheckBox* ckNmea_ = nullptr;
    QListWidget* cklNmea_ = nullptr;
    QPushButton* btClear_ = nullptr;
    QPushButton* btnVBW_ = nullptr;
    QWidget* pnVBW_ = nullptr;
    QCheckBox* ckVBW_ = nullptr;
    QCheckBox* ckROT_ = nullptr;
    QComboBox* cbVBWcog_ = nullptr;
    QComboBox* cbVBWhdg_ = nullptr;
    QSpinBox* seVBWforw_ = nullptr;
    QSpinBox* seVBWaft_ = nullptr;
    QCheckBox* ckKV_ = nullptr;
    QComboBox* cbKVport_ = nullptr;
    QPushButton* btnSave_ = nullptr;
    QLabel* txInit_ = nullptr;
    QWidget* content_ = nullptr;  // the controls, inside the scroll area
};

}  // namespace sentrel
