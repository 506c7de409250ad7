// The "Target" dialog: the one target that `SelectedTarget` names (ARPA,
// AIS, aid to navigation, simulated, streamer, or the own ship's AIS
// record), its name and track, closing it, and for AIS the data panel,
// the message panel (text messages, the transponder alarm, the message log)
// and the own voyage data.
#pragma once

#include "alarms/alarm_manager.h"
#include "mainwindow/dialogs/main_frame.h"
#include "mainwindow/dialogs/on_screen_keyboard.h"
#include "sensors/ais_messages.h"
#include "sensors/target_format.h"
#include "sensors/target_table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QWidget>

#include <map>
#include <string>

namespace dialogs {

// What the dialog needs of the rest of the program.
class ITargetDialogHost {
public:
    virtual ~ITargetDialogHost() = default;
    virtual int selectedTarget() const = 0;
    // Language file text of section "ArpaDlg"; empty: the dialog's own text.
    virtual std::string languageText(const std::string& key) const = 0;
    // `TDbObj::SaveTargetTrack` of a slot.
    virtual void saveTargetTrack(int slot) = 0;
    // "Activate": the target's activated flag (its vector and track shown).
    virtual void setActivated(int slot, bool on) = 0;
    virtual void showSimulationDialog(bool show) = 0;
    // The main window's active-dialog code (2 while the voyage data are edited).
    virtual void setActiveDialogCode(int code) = 0;
    virtual void arrangePanels() = 0;
    // The transponder channel's sentences went out (or nothing was sent).
    virtual void beep(int hz, int ms) = 0;
};

class TargetDialog final : public QWidget {
    Q_OBJECT
public:
    // Heights: the target data only; with the AIS, AtoN or message panel
    // (280 pixels more); with the voyage data or a new message (400 more).
    static constexpr int kPanelExtra = 280;
    static constexpr int kFullExtra = 400;
    static constexpr int kWidth = 330;
    int basicHeight() const { return basicHeight_; }
    int panelHeight() const { return basicHeight_ + kPanelExtra; }
    int fullHeight() const { return basicHeight_ + kFullExtra; }

    TargetDialog(sensors::TargetContext& targets, alarms::AlarmManager& alarms, sensors::TransponderLink& link,
                 IMainFrame& frame, ITargetDialogHost& host, QWidget* parent = nullptr);

    // `TArpaDlg::ShowTarget`: fills and shows the dialog for the selected target.
    void ShowTarget();
    // `TArpaDlg::Update`: refreshes the target data and the AIS panel.
    void Update();
    // A received safety text: the message panel shows it, safety checked.
    void showReceivedMessage(const std::string& header, const std::string& text);
    // A transponder alarm waiting for acknowledgement.
    void showTransponderAlarm(const std::string& header, const std::string& text);

    bool editing() const { return editing_; }
    int shownSlot() const { return slot_; }
    sensors::AisSequence& sequence() { return sequence_; }

    // Button handlers (public so that the main window and tests can drive them).
    void btnOKClick();
    void btnAisClick();
    void btnMessClick();
    void btnOwnClick();
    void btnCancelClick();
    void btnNewClick();
    void btnSendClick();
    void btnConfirmClick();
    void btnSetClick();
    void SaveClick();
    void DeleteClick();
    void cmbMessChange();

    // Named children for tests and language files.
    QLabel* field(const QString& name) const;
    QPushButton& aisButton() { return *btnAis_; }
    QPushButton& messageButton() { return *btnMess_; }
    QComboBox& messageList() { return *cmbMess_; }
    QPlainTextEdit& messageText() { return *memoTxt_; }
    QRadioButton& safetyChoice() { return *rbSafety_; }
    QTableWidget& atonGrid() { return *gdAtoN_; }
    QComboBox& typeList() { return *cmbType_; }
    QComboBox& cargoList() { return *cmbCargo_; }
    QComboBox& statusList() { return *cmbStatus_; }
    QComboBox& destinationList() { return *cmbDest_; }
    QLineEdit& etaEdit() { return *edEta_; }
    QLineEdit& draughtEdit() { return *edDraught_; }
    QLineEdit& personsEdit() { return *edPersons_; }
    QLineEdit& infoEdit() { return *edArpaId_; }
    QCheckBox& trackCheck() { return *ckActive_; }
    QStackedWidget& panels() { return *panels_; }
    QWidget* ownPanel() const { return pnOwn_; }
    QWidget* aisPanel() const { return pnAis_; }
    QWidget* atonPanel() const { return pnAtoN_; }
    QWidget* messagePanel() const { return pnMess_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    sensors::TargetRecord& target();
    void buildTargetData(QWidget* box);
    QWidget* buildAisPanel();
    QWidget* buildOwnPanel();
    QWidget* buildMessagePanel();
    void fillAtonGrid();
    void panelLayout();
    void setHeightKeepingBottom(int h);
    void clearTargetAlarms(int slot);
    void ownControlChanged(QWidget* control);
    void updateCargoEnabled();
    void typeIntoOwnControl(const QString& text, int key);
    void typeIntoMemo(const QString& text, int key);
    bool ownShown() const { return slot_ == sensors::kOwnAisSlot; }
    void sendToTransponder(const std::string& sentences);

    sensors::TargetContext& targets_;
    alarms::AlarmManager& alarms_;
    sensors::TransponderLink& link_;
    IMainFrame& frame_;
    ITargetDialogHost& host_;
    sensors::AisSequence sequence_;
    int slot_ = -1;
    bool editing_ = false;
    bool filling_ = false;
    bool pendingPanel_ = false;
    int basicHeight_ = 174;  // a received message waits to be shown
    std::vector<sensors::MessageLogEntry> log_;

    std::map<QString, QLabel*> fields_;
    QLineEdit* edArpaId_ = nullptr;
    QCheckBox* ckCPA_ = nullptr;
    QGroupBox* gbTrack_ = nullptr;
    QCheckBox* ckActive_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* btnAis_ = nullptr;
    QPushButton* btnMess_ = nullptr;
    QPushButton* btnOwn_ = nullptr;
    QLabel* txOwnAis_ = nullptr;
    QPushButton* btnOK_ = nullptr;
    QStackedWidget* panels_ = nullptr;
    QWidget* pnAis_ = nullptr;
    QWidget* pnAtoN_ = nullptr;
    QTableWidget* gdAtoN_ = nullptr;
    QWidget* pnOwn_ = nullptr;
    QComboBox* cmbType_ = nullptr;
    QComboBox* cmbCargo_ = nullptr;
    QComboBox* cmbStatus_ = nullptr;
    QComboBox* cmbDest_ = nullptr;
    QLineEdit* edEta_ = nullptr;
    QLineEdit* edDraught_ = nullptr;
    QLineEdit* edPersons_ = nullptr;
    QPushButton* btnSet_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    OnScreenKeyboard* iKeyBoard1_ = nullptr;
    OnScreenKeyboard* memoKeys_ = nullptr;  // types into the memo of a new message
    QWidget* keyTarget_ = nullptr;          // the own voyage data control the keyboard types into
    QWidget* pnMess_ = nullptr;
    QComboBox* cmbMess_ = nullptr;
    QPlainTextEdit* memoTxt_ = nullptr;
    QPushButton* btnNew_ = nullptr;
    QPushButton* btnSend_ = nullptr;
    QPushButton* btnConfirm_ = nullptr;
    QRadioButton* rbA_ = nullptr;
    QRadioButton* rbB_ = nullptr;
    QRadioButton* rbAB_ = nullptr;
    QRadioButton* rbNormal_ = nullptr;
    QRadioButton* rbSafety_ = nullptr;
};

// The target window hooks of the sensor layer, bound to the dialog: the
// selected slot, the dialog's refresh and show, and its message panel.
class TargetDialogHooks final : public sensors::ITargetWindowHooks, public ITargetDialogHost {
public:
    void bind(TargetDialog* dialog) { dialog_ = dialog; }

    bool TargetDialogVisible() const override { return dialog_ && dialog_->isVisible(); }
    int SelectedTarget() const override { return selected; }
    void SetSelectedTarget(int slot) override { selected = slot; }
    void UpdateTargetDialog() override
    {
        if (dialog_) dialog_->Update();
    }
    void ShowTargetDialog() override
    {
        if (dialog_) dialog_->ShowTarget();
    }
    void ShowSafetyMessage(const char* header, const char* text) override
    {
        if (dialog_) dialog_->showReceivedMessage(header, text);
    }
    void ShowTransponderAlarm(const char* header, const char* text) override
    {
        if (dialog_) dialog_->showTransponderAlarm(header, text);
    }
    void WarningBox(const char* text, const char* caption) override { warnings.emplace_back(caption, text); }
    void Beep(int hz, int ms) override { beep(hz, ms); }
    int DispModeIndex() const override { return 0; }
    bool ChartRotateMode() const override { return false; }
    void SetChartRotateChanged() override {}
    void SetMainViewDrawn() override {}

    int selectedTarget() const override { return selected; }
    std::string languageText(const std::string& key) const override
    {
        auto it = language.find(key);
        return it == language.end() ? std::string() : it->second;
    }
    void saveTargetTrack(int slot) override { savedTracks.push_back(slot); }
    void setActivated(int slot, bool on) override { activations.emplace_back(slot, on); }
    void showSimulationDialog(bool show) override { simulationShown = show; }
    void setActiveDialogCode(int code) override { activeDialogCode = code; }
    void arrangePanels() override { ++arranged; }
    void beep(int, int) override { ++beeps; }

    int selected = -1;
    std::map<std::string, std::string> language = {{"1a", "Own ship"}, {"1b", "Radar target"}, {"1c", "AIS target"}};
    std::vector<std::pair<std::string, std::string>> warnings;
    std::vector<int> savedTracks;
    std::vector<std::pair<int, bool>> activations;
    bool simulationShown = false;
    int activeDialogCode = 0;
    int arranged = 0;
    int beeps = 0;

private:
    TargetDialog* dialog_ = nullptr;
};

}  // namespace dialogs
