// The relay's window: the keyboard port, exit, hide and the keyboard test
// buttons; with Ctrl+Shift+F the debug view (pointer position, last
// command, log, port open and autostart).  The relaying itself is
// keyboard::RelayEngine, driven by the window's timers.
#pragma once

#include "keyboard/dorvik_settings.h"
#include "keyboard/relay_engine.h"
#include "keyboard/relay_log.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace dorvik {

class TSystray;

inline constexpr char kCaption[] = "DORVIK v/1.4";
// Title the relay runs under, one copy per program folder.
inline constexpr char kTitle[] = "DORVIK";
// Title of the main program, which closes with the relay.
inline constexpr char kMainProgramTitle[] = "VOLDRA";

// Form colours, as Windows colour values (0x00BBGGRR).
inline constexpr unsigned kColourNormal = 11197951;
inline constexpr unsigned kColourNoPort = 8421631;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // `arguments`: the command line without the program and "--root".
    TForm1(keyboard::RelayEngine& engine, keyboard::Autostart autostart, QString programFolder, QStringList arguments,
           QWidget* parent = nullptr);
    ~TForm1() override;

    // Start; false when another relay runs (the program ends).
    bool FormCreate();
    void FormShow();
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void btnHideClick();
    void Systray1LeftClick();
    void btnCloseClick();
    void btnOpenClick();
    void btnEchoClick();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void btnRegStartClick();
    void Log(const std::string& text);
    bool IsAutostartRegistered() const;

    bool debugViewShown() const { return debugShown_; }
    // Controls, for the program's tests.
    QLabel* statusLabel() const { return lblStat_; }
    QLineEdit* portEdit() const { return edtPNum_; }
    QLineEdit* sendEdit() const { return edtSend_; }
    QPushButton* autostartButton() const { return btnRegStart_; }
    QPlainTextEdit* memo() const { return Memo1_; }
    TSystray* tray() const { return Systray1_; }
    unsigned colour() const { return colour_; }
    const keyboard::RelayLog& log() const { return log_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void showState();
    void setColour(unsigned colourRef);
    void setDebugView(bool shown);

    keyboard::RelayEngine& engine_;
    keyboard::Autostart autostart_;
    QString folder_;
    QStringList arguments_;
    keyboard::RelayLog log_;

    QLineEdit* edtPNum_ = nullptr;
    QPushButton* btnClose_ = nullptr;
    QPushButton* btnOpen_ = nullptr;
    QPushButton* btnHide_ = nullptr;
    QPushButton* btnRegStart_ = nullptr;
    QWidget* debugBox_ = nullptr;
    QLabel* lblMPos_ = nullptr;
    QLabel* lblCmdVal_ = nullptr;
    QLabel* lblStat_ = nullptr;
    QPlainTextEdit* Memo1_ = nullptr;
    QLineEdit* edtSend_ = nullptr;
    TSystray* Systray1_ = nullptr;
    QTimer* Timer1_ = nullptr;
    QTimer* Timer2_ = nullptr;
    QTimer* Timer3_ = nullptr;

    bool debugRequest_ = false;
    bool debugShown_ = false;
    bool shownOnce_ = false;
    int shownPort_ = -1;
    unsigned colour_ = 0;
};

}  // namespace dorvik
