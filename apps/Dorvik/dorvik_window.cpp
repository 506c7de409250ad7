/*
 * Builds the relay's window and drives the relay engine from it. The constructor lays out the
 * controls; FormCreate then has to succeed before the window is shown, because it starts the
 * engine and the two repeating timers. Timer1Timer runs the engine's receive work and Timer2Timer
 * its port work, and showState copies the engine's state into the labels. Text comes back through
 * engine_.onLog into Log, which fills the memo. Hiding goes by way of minimising, which the tray
 * object turns into an icon and a hidden window.
 */
#include "apps/Dorvik/dorvik_window.h"

#include "apps/Dorvik/tray_icon.h"
#include "platform/cp1252.h"
#include "platform/single_instance.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace dorvik {

namespace {

constexpr int kDebugHeight = 175;

// The lowest byte is red, the reverse of the usual RRGGBB order. kColourNoPort, 8421631, is
// 0x8080FF and so gives red 255, green 128, blue 128.
QColor fromColourRef(unsigned ref)
{
    return QColor(static_cast<int>(ref & 0xff), static_cast<int>((ref >> 8) & 0xff),
                  static_cast<int>((ref >> 16) & 0xff));
}

}  // namespace

// The callback and the event filter are set after build(), because Log writes to the memo that
// build() creates.
TForm1::TForm1(keyboard::RelayEngine& engine, keyboard::Autostart autostart, QString programFolder,
               QStringList arguments, QWidget* parent)
    : QWidget(parent),
      engine_(engine),
      autostart_(std::move(autostart)),
      folder_(std::move(programFolder)),
      arguments_(std::move(arguments))
{
    build();
    engine_.onLog = [this](const std::string& text) { Log(text); };
    qApp->installEventFilter(this);
}

// The engine is held by reference and outlives the window in main, so the callback that captured
// this window must be taken out here.
TForm1::~TForm1() { engine_.onLog = nullptr; }

void TForm1::build()
{
    setWindowTitle(QString::fromLatin1(kCaption));
    setAutoFillBackground(true);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Tarnel keyboard on serial port: "), this));
    edtPNum_ = new QLineEdit(QStringLiteral("4"), this);
    edtPNum_->setMaximumWidth(50);
    top->addWidget(edtPNum_);
    btnOpen_ = new QPushButton(QStringLiteral("Open"), this);
    top->addWidget(btnOpen_);
    top->addStretch();

    auto* buttons = new QHBoxLayout;
    btnClose_ = new QPushButton(QStringLiteral("E&xit"), this);
    btnHide_ = new QPushButton(QStringLiteral("&Hide"), this);
    btnRegStart_ = new QPushButton(QStringLiteral("&Reg DORVIK"), this);
    btnRegStart_->hide();
    buttons->addWidget(btnClose_);
    buttons->addWidget(btnHide_);
    buttons->addWidget(btnRegStart_);
    buttons->addStretch();
    lblStat_ = new QLabel(QStringLiteral("(0)"), this);
    buttons->addWidget(lblStat_);

    debugBox_ = new QWidget(this);
    // The box is 169 high, 6 less than the 175 by which setDebugView changes the window's height.
    debugBox_->setFixedHeight(kDebugHeight - 6);
    auto* grid = new QGridLayout(debugBox_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Mouseposition"), debugBox_), 0, 0);
    lblMPos_ = new QLabel(QStringLiteral("X,Y"), debugBox_);
    grid->addWidget(lblMPos_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Cmd, Value: "), debugBox_), 0, 2);
    lblCmdVal_ = new QLabel(QStringLiteral("cmd,val"), debugBox_);
    grid->addWidget(lblCmdVal_, 0, 3);
    Memo1_ = new QPlainTextEdit(debugBox_);
    Memo1_->setReadOnly(true);
    Memo1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->addWidget(Memo1_, 1, 0, 1, 4);

    auto* bottom = new QHBoxLayout;
    auto* button1 = new QPushButton(QStringLiteral("BeepON"), this);
    auto* button2 = new QPushButton(QStringLiteral("BeepOff"), this);
    auto* btnEcho = new QPushButton(QStringLiteral("T-KB?"), this);
    auto* button3 = new QPushButton(QStringLiteral("Send"), this);
    edtSend_ = new QLineEdit(QStringLiteral("A06,01"), this);
    // The casts give the braced list a single element type; buttons and a line edit mixed would
    // not compile.
    for (QWidget* w : {static_cast<QWidget*>(button1), static_cast<QWidget*>(button2), static_cast<QWidget*>(btnEcho),
                       static_cast<QWidget*>(button3), static_cast<QWidget*>(edtSend_)})
        bottom->addWidget(w);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    layout->addWidget(debugBox_);
    layout->addStretch();
    layout->addLayout(bottom);

    connect(btnClose_, &QPushButton::clicked, this, &TForm1::btnCloseClick);
    connect(btnOpen_, &QPushButton::clicked, this, &TForm1::btnOpenClick);
    connect(btnHide_, &QPushButton::clicked, this, &TForm1::btnHideClick);
    connect(btnRegStart_, &QPushButton::clicked, this, &TForm1::btnRegStartClick);
    connect(button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(btnEcho, &QPushButton::clicked, this, &TForm1::btnEchoClick);
    connect(button3, &QPushButton::clicked, this, &TForm1::Button3Click);

    Systray1_ = new TSystray(this);
    Systray1_->SetHint(QStringLiteral("Tarnel Keyboard Interface"));
    Systray1_->OnLeftClick = [this] { Systray1LeftClick(); };

    Timer1_ = new QTimer(this);
    Timer1_->setInterval(25);
    // Qt's default coarse timer may drift by 5 percent; the precise type keeps 25 ms to the
    // millisecond.
    Timer1_->setTimerType(Qt::PreciseTimer);
    connect(Timer1_, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer2_ = new QTimer(this);
    Timer2_->setInterval(100);
    connect(Timer2_, &QTimer::timeout, this, &TForm1::Timer2Timer);
    Timer3_ = new QTimer(this);
    Timer3_->setInterval(100);
    connect(Timer3_, &QTimer::timeout, this, &TForm1::Timer3Timer);

    setColour(kColourNormal);
    resize(420, 150 + kDebugHeight);
}

// Returns false with the timers still stopped when the engine does not start, and main then ends
// the program without showing the window.
bool TForm1::FormCreate()
{
    debugRequest_ = false;
    log_.setEnabled(false);
    // setDebugView returns early when the state does not change, so the flag is set to true first
    // to make the call really hide the controls.
    debugShown_ = true;
    setDebugView(false);

    if (!engine_.start()) return false;
    lblStat_->setText(QStringLiteral("(1)"));
    shownPort_ = engine_.storedPort();
    edtPNum_->setText(QString::number(shownPort_));
    if (!engine_.portAvailable()) setColour(kColourNoPort);
    btnRegStart_->setText(IsAutostartRegistered() ? QStringLiteral("&UnReg DORVIK") : QStringLiteral("&Reg DORVIK"));

    Timer1_->start();
    Timer2_->start();
    return true;
}

// Only the first argument counts, in either case. The autostart entry passes "/s", which becomes
// "/S" here and starts Timer3_; 100 ms later Timer3Timer stops that timer and hides the window.
void TForm1::FormShow()
{
    if (!arguments_.isEmpty() && arguments_.front().toUpper() == QLatin1String("/S")) Timer3_->start();
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window restored from the tray is shown again. Without this flag, a relay started with "/S"
    // would hide itself after every restore.
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

void TForm1::paintEvent(QPaintEvent* event)
{
    // Painting switches the log on, so the switch-off in FormCreate and Systray1LeftClick lasts
    // until the next paint.
    log_.setEnabled(true);
    QWidget::paintEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // The main program closes with the relay.
    platform::SingleInstance::requestClose(QString::fromLatin1(kMainProgramTitle), folder_);
    Timer1_->stop();
    Timer2_->stop();
    Timer3_->stop();
    event->accept();
}

// The filter sits on the application and so sees the keys of other windows too; the window() test
// keeps to this one. Each key press here overwrites the request, so another key pressed before the
// next Timer2Timer tick withdraws it.
bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == this) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
            debugRequest_ = mods == (Qt::ShiftModifier | Qt::ControlModifier) && key->key() == Qt::Key_F;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::setColour(unsigned colourRef)
{
    // showState asks for a colour on every tick, so an unchanged one must not set the palette
    // again. colour_ starts at 0, which lets the first call in build() through.
    if (colour_ == colourRef) return;
    colour_ = colourRef;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, fromColourRef(colourRef));
    setPalette(pal);
}

void TForm1::setDebugView(bool shown)
{
    if (shown == debugShown_) return;
    debugShown_ = shown;
    // The height is taken before the controls change, so the result does not depend on what the
    // layout does meanwhile: from 325, hiding asks for 325 - 175 = 150.
    const int before = height();
    debugBox_->setVisible(shown);
    btnOpen_->setVisible(shown);
    btnRegStart_->setVisible(shown);
    edtPNum_->setEnabled(shown);
    edtPNum_->setReadOnly(!shown);
    // The layout may already have grown the window to fit the view.
    layout()->activate();
    resize(width(), before + (shown ? kDebugHeight : -kDebugHeight));
}

void TForm1::showState()
{
    lblStat_->setText(QStringLiteral("(%1)").arg(engine_.status()));
    lblMPos_->setText(QString::fromStdString(engine_.mousePositionText()));
    // An empty text leaves the last command on display.
    if (!engine_.commandValueText().empty()) lblCmdVal_->setText(QString::fromStdString(engine_.commandValueText()));
    // The field is rewritten only when the engine's port changes; doing it on every tick would
    // wipe out what the user is typing.
    if (engine_.storedPort() != shownPort_) {
        shownPort_ = engine_.storedPort();
        edtPNum_->setText(QString::number(shownPort_));
    }
    setColour(engine_.portAvailable() ? kColourNormal : kColourNoPort);
}

void TForm1::Timer1Timer()
{
    // The timer is stopped during the work and started afterwards, so the 25 ms count from the end
    // of receiveTick and a slow call cannot be entered again by its own timer.
    Timer1_->stop();
    engine_.receiveTick();
    if (debugShown_) showState();
    Timer1_->start();
}

void TForm1::Timer2Timer()
{
    Timer2_->stop();
    engine_.portTick();
    Timer2_->start();
    showState();
    // The key filter only records the wish; the view changes here, at most once per tick, and the
    // request is then used up.
    if (debugRequest_) setDebugView(!debugShown_);
    debugRequest_ = false;
}

void TForm1::Timer3Timer()
{
    Timer3_->stop();
    btnHideClick();
}

void TForm1::btnHideClick()
{
    // Minimising is enough: the tray object sees the state change and then hides the window behind
    // its icon.
    showMinimized();
    log_.setEnabled(true);
}

void TForm1::Systray1LeftClick()
{
    Systray1_->AppRestore();
    log_.setEnabled(false);
}

void TForm1::btnCloseClick()
{
    engine_.exit();
    close();
}

void TForm1::btnOpenClick()
{
    bool ok = false;
    // Spaces around the number are accepted. An empty field, letters or a number too large for an
    // int leave ok false, and the engine is not asked.
    const int port = edtPNum_->text().trimmed().toInt(&ok);
    if (!ok) {
        QMessageBox::critical(this, QString::fromLatin1(kCaption),
                              QStringLiteral("'%1' is not a valid integer value").arg(edtPNum_->text()));
        return;
    }
    engine_.requestPort(port);
}

void TForm1::btnEchoClick()
{
    engine_.queryPresence();
    // Shows "(1)" at once; the next Timer2Timer tick replaces it with the engine's own status.
    lblStat_->setText(QStringLiteral("(1)"));
}

void TForm1::Button1Click() { engine_.putText("A02,40"); }

void TForm1::Button2Click() { engine_.putText("A02,60"); }

void TForm1::Button3Click() { engine_.putText(platform::toCp1252(edtSend_->text())); }

bool TForm1::IsAutostartRegistered() const { return autostart_.isRegistered(); }

void TForm1::btnRegStartClick()
{
    bool ok = false;
    // The entry carries "/s" and this program folder, so the relay it starts comes up hidden and
    // works in the same folder.
    const bool registered = autostart_.toggle(QCoreApplication::applicationFilePath(),
                                              {QStringLiteral("/s"), QStringLiteral("--root"), folder_}, &ok);
    if (!ok) Log("Autostart entry not changed: " + autostart_.entryPath().toStdString());
    btnRegStart_->setText(registered ? QStringLiteral("&UnReg DORVIK") : QStringLiteral("&Reg DORVIK"));
}

void TForm1::Log(const std::string& text)
{
    if (!log_.add(text)) return;
    Memo1_->setPlainText(platform::fromCp1252(log_.text()));
    // Replacing the whole text puts the view back at the top, so it is scrolled down to the newest
    // lines.
    Memo1_->verticalScrollBar()->setValue(Memo1_->verticalScrollBar()->maximum());
}

}  // namespace dorvik
