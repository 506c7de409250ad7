// The relay window bound to an engine with scripted ports.
#include "apps/Sentrel/relay_options.h"
#include "apps/Sentrel/relay_window.h"
#include "support/relay_test_support.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

// Last: X11's names are macros.
#include "keyboard/support/window_manager.h"

using namespace relay;
using namespace relaytest;

namespace {

class RelayWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        config.listenAddress = QHostAddress(QHostAddress::LocalHost);
        config.tcpPorts = {0, 0, 0, 0};
        config.udpAddress = QHostAddress(QHostAddress::LocalHost);
        for (bool& b : ports.openable) b = true;
    }
    std::unique_ptr<sentrel::TForm1> makeForm()
    {
        return std::make_unique<sentrel::TForm1>(path(), ports.opener(), config);
    }
    QString path() const { return dir.filePath("nmea24.res"); }
    QByteArray stored() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    ScriptedPorts ports;
    OutputConfig config;
};

}  // namespace

TEST_F(RelayWindowTest, WithoutSettingsNothingIsUsedAndTheZeroRecordIsStored)
{
    {
        auto form = makeForm();
        for (int port = 0; port < kPortCount; ++port) {
            EXPECT_EQ(form->outputList(port)->currentText(), " - - -");
            EXPECT_FALSE(form->portButton(port)->isEnabled());
        }
        EXPECT_TRUE(form->portButton(0)->isChecked());
        EXPECT_TRUE(form->initLabel()->isVisibleTo(form.get()));
        form->engine().tick();
        EXPECT_FALSE(form->initLabel()->isVisibleTo(form.get()));
        for (int port = 0; port < kPortCount; ++port) EXPECT_FALSE(form->engine().portOpen(port));
    }
    EXPECT_EQ(stored(), QByteArray(RelaySettings::kSize, '\0'));
}

TEST_F(RelayWindowTest, ARecordSurvivesTheWindowByteForByte)
{
    std::mt19937 rng(11);
    QByteArray raw(RelaySettings::kSize, '\0');
    for (char& c : raw) c = static_cast<char>(rng() & 0xFF);
    for (int port = 0; port < kPortCount; ++port) {
        for (int i = 0; i < 21; ++i) raw[648 + port * 21 + i] = static_cast<char>(i == 20 ? 0 : 'a' + rng() % 26);
        raw[648 + port * 21 + 5 + port % 10] = 0;  // texts of several lengths
    }
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(raw);
    }
    makeForm().reset();
    EXPECT_EQ(stored(), raw);
}

TEST_F(RelayWindowTest, ControlsEditTheRecord)
{
    auto form = makeForm();
    // An output for COM3 enables its button and reopens the ports.
    form->outputList(2)->setCurrentIndex(4);
    form->cbPos1Change();
    EXPECT_EQ(form->settings().output(2), 4);
    EXPECT_TRUE(form->portButton(2)->isEnabled());
    EXPECT_FALSE(form->engine().initialised());
    EXPECT_TRUE(form->initLabel()->isVisibleTo(form.get()));
    form->engine().tick();
    EXPECT_TRUE(form->engine().portOpen(2));

    // Choosing COM3 shows its speed and filters; they edit COM3's flags.
    form->portButton(2)->setChecked(true);
    form->rbPos1Click();
    EXPECT_EQ(form->engine().monitoredPort(), 2);
    form->typeList()->item(3)->setCheckState(Qt::Checked);  // GGA
    EXPECT_TRUE(form->settings().filter(2, 4));
    form->allBox()->setChecked(true);
    form->ckNmeaClick();
    EXPECT_TRUE(form->settings().all(2));
    EXPECT_FALSE(form->typeList()->isEnabled());
    form->allBox()->setChecked(false);
    form->ckNmeaClick();
    EXPECT_TRUE(form->typeList()->isEnabled());
    form->baudList()->setCurrentIndex(1);
    form->cbBaudChange();
    EXPECT_EQ(form->settings().baudIndex(2), 1);
    form->engine().tick();
    EXPECT_EQ(ports.lines[2]->lastDefinition, "COM3:9600,N,8,1");

    // A 20-character text is kept whole; the edit takes no more.
    form->textEdit(2)->setText("abcdefghijklmnopqrstUVW");
    EXPECT_EQ(form->textEdit(2)->text(), "abcdefghijklmnopqrst");
    ASSERT_TRUE(form->StoreSettings());
    RelaySettings back;
    ASSERT_TRUE(back.load(path()));
    EXPECT_EQ(back.text(2), "abcdefghijklmnopqrst");
    EXPECT_EQ(back.output(2), 4);

    // Sentences of the monitored port reach the monitor lines.
    ports.lines[2]->rx = "$GPGGA,1*00\r\n$GPGLL,2*00\r\n";
    form->engine().tick();
    EXPECT_EQ(form->monitorLabel(0)->text(), "$GPGGA,1*00");
    EXPECT_EQ(form->monitorLabel(1)->text(), "$GPGLL,2*00");
    EXPECT_EQ(form->monitorLabel(0)->palette().color(QPalette::WindowText), QColor(Qt::blue));
    form->btClearClick();
    EXPECT_TRUE(form->monitorLabel(0)->text().isEmpty());
}

TEST(RelayOptions, DefaultsAndOverrides)
{
    sentrel::RelayOptions o;
    QString error;
    ASSERT_TRUE(sentrel::parseRelayOptions({"Sentrel", "--root", "/tmp"}, o, error));
    EXPECT_EQ(o.root, "/tmp");
    EXPECT_EQ(o.outputs.tcpPorts, (std::array<quint16, 4>{2001, 2002, 2003, 2004}));
    sentrel::RelayOptions p;
    ASSERT_TRUE(sentrel::parseRelayOptions(
        {"Sentrel", "--tcp-ports", "1,2,3,4", "--udp-ports", "5,6,7,8", "--udp-address", "127.0.0.1",
         "--listen-address", "127.0.0.1", "--client-queue", "4096", "--client-lag", "2500"},
        p, error))
        << error.toStdString();
    EXPECT_EQ(p.outputs.tcpPorts, (std::array<quint16, 4>{1, 2, 3, 4}));
    EXPECT_EQ(p.outputs.udpPorts, (std::array<quint16, 4>{5, 6, 7, 8}));
    EXPECT_EQ(p.outputs.udpAddress, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(p.outputs.maxClientQueue, 4096);
    EXPECT_EQ(p.outputs.maxClientLagMs, 2500);
    EXPECT_EQ(o.outputs.maxClientLagMs, 5000);
    for (const QStringList& bad :
         {QStringList{"Sentrel", "--tcp-ports", "1,2,3"}, QStringList{"Sentrel", "--udp-ports", "1,2,3,70000"},
          QStringList{"Sentrel", "--udp-address", "nowhere"}, QStringList{"Sentrel", "--bogus"},
          QStringList{"Sentrel", "--client-queue", "12"}, QStringList{"Sentrel", "--client-lag", "50"}}) {
        sentrel::RelayOptions q;
        EXPECT_FALSE(sentrel::parseRelayOptions(bad, q, error)) << bad.join(' ').toStdString();
    }
}

TEST_F(RelayWindowTest, LongAndGarbageMonitorLinesDoNotGrowTheWindow)
{
    auto form = makeForm();
    form->show();
    QCoreApplication::processEvents();
    const QSize before = form->size();
    std::mt19937 rng(9);
    for (int round = 0; round < 30; ++round) {
        QByteArray garbage;
        for (int i = 0; i < 500; ++i) garbage.append(char(rng() % 256));
        form->ShowSentence(garbage, round % 2 ? MonitorColour::Error : MonitorColour::Passed);
        form->ShowSentence(QByteArray("$GPZZZ,") + QByteArray(493, 'W'), MonitorColour::Passed);
        QCoreApplication::processEvents();
    }
    EXPECT_LE(form->size().width(), before.width()) << before.width();
    EXPECT_LE(form->size().height(), before.height());
}

// The window shows the outputs as started: the listen address, the TCP and
// UDP ports of the options; an output whose port is taken says so.
TEST_F(RelayWindowTest, ShowsTheStartedAddressAndPortsAndATakenPort)
{
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    config.tcpPorts = {25301, squatter.serverPort(), 25303, 25304};
    config.udpPorts = {25311, 25312, 25313, 25314};
    RelaySettings s;
    s.setOutput(0, 2);
    ASSERT_TRUE(s.store(path()));
    auto form = makeForm();
    EXPECT_EQ(form->outputList(0)->itemText(1), QStringLiteral("25301"));
    EXPECT_EQ(form->outputList(0)->itemText(2), QString::number(squatter.serverPort()));
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("txListen"))->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(form->findChild<QCheckBox*>(QStringLiteral("ckUdp3"))->text(), QStringLiteral("25313"));
    form->engine().tick();  // the first tick arms output 2
    EXPECT_FALSE(form->engine().outputs().listening(2));
    EXPECT_EQ(form->clientLabel(2)->text(), QStringLiteral("port in use"));
    EXPECT_TRUE(form->clientLabel(2)->toolTip().contains(QString::number(squatter.serverPort())));
}

// The window as the program shows it fits the screen (the test platform's
// screen is smaller than all the controls): no part off the screen's free
// area, the controls reachable by scrolling.
TEST_F(RelayWindowTest, TheWindowFitsTheScreen)
{
    auto form = makeForm();
    form->FormShow();
    form->show();
    QCoreApplication::processEvents();
    const QScreen* screen = form->screen();
    ASSERT_TRUE(screen);
    const QRect area = screen->availableGeometry();
    EXPECT_TRUE(area.contains(form->geometry()))
        << "window " << form->geometry().width() << "x" << form->geometry().height() << "+" << form->geometry().x()
        << "+" << form->geometry().y() << " on a screen of " << area.width() << "x" << area.height();
    auto* scroll = form->findChild<QScrollArea*>(QStringLiteral("scrollControls"));
    ASSERT_TRUE(scroll);
    // Every port's row is still there to scroll to.
    EXPECT_TRUE(scroll->widget()->isAncestorOf(form->portButton(kPortCount - 1)));
}

// Under a window manager on a small screen (800 x 600, a private Xvfb with
// openbox): the window's whole frame, title bar and borders included, lies on
// the screen, as the navigator sees it when the window is restored.  Off
// screen a window has no frame, so only this run shows where the title bar
// goes.
namespace {

const char kSmallScreenEnv[] = "VOLDRA_RELAY_SMALL_SCREEN_CHILD";

class RelayWindowSmallScreenChild : public RelayWindowTest {
protected:
    void SetUp() override
    {
        if (!std::getenv(kSmallScreenEnv)) GTEST_SKIP() << "runs as the child of RelayWindowUnderAWindowManager";
        RelayWindowTest::SetUp();
    }
};

}  // namespace

TEST(RelayWindowUnderAWindowManager, TheWholeFrameLiesOnASmallScreen)
{
    keyboardtest::runUnderOpenbox(800, 600, "RelayWindowSmallScreenChild.*", kSmallScreenEnv);
}

TEST_F(RelayWindowSmallScreenChild, TheWholeFrameLiesOnTheScreen)
{
    auto form = makeForm();
    form->FormShow();
    form->show();
    const QRect screen = form->screen()->geometry();
    QRect frame;
    // Framed once the window manager has put its title bar around it.
    ASSERT_TRUE(waitFor([&] {
        frame = keyboardtest::frameOnScreen(*form);
        return frame.height() > form->height();
    })) << "no window manager frame";
    keyboardtest::pauseWithEvents(300);
    frame = keyboardtest::frameOnScreen(*form);
    EXPECT_TRUE(screen.contains(frame)) << "frame " << frame.width() << "x" << frame.height() << "+" << frame.x() << "+"
                                        << frame.y() << " on a screen of " << screen.width() << "x" << screen.height();
    // The controls are all there to scroll to.
    auto* scroll = form->findChild<QScrollArea*>(QStringLiteral("scrollControls"));
    ASSERT_TRUE(scroll);
    EXPECT_TRUE(scroll->widget()->isAncestorOf(form->portButton(kPortCount - 1)));
}
