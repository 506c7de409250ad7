// The setup window driven as a user would: pages edited, the window closed,
// and the main program's loader reading what was written; the port monitor
// on a pseudo terminal fed by the ship simulator; the keyboard port passed
// to a running keyboard relay at close.
#include "setup/nmea_page.h"
#include "setup/port_settings.h"
#include "setup/setup_window.h"
#include "setup/ship_page.h"
#include "setup/track_page.h"
#include "support/setup_test_support.h"
#include "tests/common/loopback_port.h"
#include "tests/common/reference_exchange_set.h"

#include "core/init_system.h"
#include "core/settings.h"
#include "keyboard/kelvo/kelvo.h"
#include "platform/ini_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <utility>
#include <vector>

using namespace setup;
using namespace setuptest;

namespace {

// Ignores the COM number and makes a new fake for each call, so no serial device of the machine is
// opened and ports do not share their input.
PortMonitor::PortFactory FakePorts()
{
    return [](int) { return std::make_unique<platform::FakeSerialPort>(); };
}

// The library path does not exist, so no keyboard port is passed on unless a test puts in the real
// library. askToSave stays unset, and closing a changed window then stores without a question; the
// tests about that question set their own.
SetupWindowOptions TestOptions()
{
    SetupWindowOptions options;
    options.portFactory = FakePorts();
    options.mailboxLibrary = QStringLiteral("/nonexistent/libkelvo.so");
    options.holdWindowPosition = false;
    return options;
}

// Compares the text colour of the widget's palette, so it works for the row buttons without
// looking at pixels or needing the window painted.
bool Lit(QWidget* w) { return w->palette().color(QPalette::WindowText) == LitColour(); }

}  // namespace

// Edits go in through the widgets, found by object name, and come out through the main program's
// loader. The inner block ends the window first, so the checks rest on the files alone.
TEST(SetupWindow, EditedSettingsReachTheMainProgram)
{
    ensureApp();
    QTemporaryDir dir;
    const platform::ProgramFolder folder(dir.path());
    {
        SetupWindow w(folder, TestOptions());
        w.show();
        w.FormShow();
        EXPECT_TRUE(w.windowTitle().startsWith("VOLDRA / Skarnelo ECS Setup,     local Ip:"));
        EXPECT_EQ(w.pages()->currentWidget(), w.nmeaPage());
        QStringList tabs;
        for (int i = 0; i < w.pages()->count(); ++i) tabs << w.pages()->tabText(i);
        EXPECT_EQ(tabs, QStringList({"Nmea Data", "Ship Particulars", "Chart Installation / Misc", "Track Control"}));
        // Position 1 on COM2 with GGA.
        child<QRadioButton>(&w, "rbPos1")->click();
        // Port and baud boxes edit the row chosen by the click before, so that click has to come
        // first. COM2 is index 1 in the port arrays: the speed set here is checked in
        // port_baud[1].
        child<QSpinBox>(&w, "udPort")->setValue(2);
        child<QComboBox>(&w, "cbPos1")->setCurrentIndex(1);
        child<QComboBox>(&w, "cbBaud")->setCurrentIndex(2);  // 9600
        child<QLineEdit>(&w, "edTxt1")->setText("Main GPS");
        // An output sentence ticked for COM3 makes that port active although no sensor row uses
        // it; see port_xmit[2] and port_active[2] below.
        child<QCheckBox>(&w, "ckRmc3")->setChecked(true);
        // The ship.
        child<QSpinBox>(&w, "udLength")->setValue(182);
        child<QSpinBox>(&w, "udWidth")->setValue(28);
        child<QSpinBox>(&w, "udGpsBow1")->setValue(150);
        QLineEdit* name = child<QLineEdit>(&w, "edName");
        // Typed key by key, so the field handles the input as it would a user's; small letters
        // must arrive as capitals.
        QTest::keyClicks(name, "nordic star");
        EXPECT_EQ(name->text().toStdString(), "NORDIC STAR");
        child<QLineEdit>(&w, "edMmsi")->setText("244123456");
        // Track control.
        child<QSpinBox>(&w, "seCrsDelta")->setValue(25);
        // close() runs the whole storing path at once, so closed() and closeReport() can be read
        // on the next lines while the window object still exists.
        w.close();
        EXPECT_TRUE(w.closed());
        EXPECT_TRUE(w.closeReport().saved.recordWritten);
    }
    core::SetupRec main{};
    core::LoadSettings(main, folder, core::SettingsProgram::Main);
    EXPECT_EQ(main.sensor_table.sensor_port[0], 2);
    EXPECT_EQ(main.sensor_table.sensor_id[0], 1);
    EXPECT_STREQ(main.sensor_table.sensor_txt[0], "Main GPS");
    EXPECT_EQ(main.port_baud[1], core::kBaud9600);
    EXPECT_EQ(main.port_active[1], 1);
    EXPECT_EQ(+main.port_xmit[2], kOutRmc);
    EXPECT_EQ(main.port_active[2], 1);
    EXPECT_EQ(+main.boat_length, 182);
    EXPECT_EQ(+main.boat_width, 28);
    EXPECT_EQ(+main.gps_bow1, 150);
    EXPECT_STREQ(main.name, "NORDIC STAR");
    EXPECT_EQ(+main.mmsi, 244123456);
    EXPECT_EQ(main.track_control[0], 25);
    EXPECT_EQ(main.port_alarm, 0);  // a record of zeros: the alarm relays on COM1
    EXPECT_EQ(main.port_active[0], 1);
}

// One window is taken through a chain of edits, and later steps lean on earlier ones: the alarm
// box avoids the depth sensor's COM3, and the port selector then avoids the COM the alarm box
// took.
TEST(SetupWindow, SensorPageEditorFollowsTheSelectedRow)
{
    ensureApp();
    QTemporaryDir dir;
    {
        QFile ini(dir.filePath("Skarnelo.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Row 13 is a serial sensor on COM3. Row 2 has port 14, which is past the twelve COM ports
        // and shows as IP 2 (14 - 12), with its address and port under the matching tcp keys.
        ini.write(
            "[NmeaPort]\nsensor_port_13=3\nsensor_port_2=14\nport_baud_3=3\ntcp_adr_2=192.168.5.5\n"
            "tcp_port_2=2002\nport_alarm=255\n");
    }
    SetupWindow w(platform::ProgramFolder(dir.path()), TestOptions());
    // The checks with isVisible below need the window really shown; a child of a hidden window
    // never counts as visible.
    w.show();
    w.FormShow();
    auto* udPort = child<QSpinBox>(&w, "udPort");
    child<QRadioButton>(&w, "rbDpt")->click();
    EXPECT_EQ(child<QLineEdit>(&w, "edPort13")->text().toStdString(), " COM 3");
    EXPECT_EQ(udPort->value(), 3);
    // Serial rows show the speed and hide the network test; the network row selected next must
    // turn both round.
    EXPECT_TRUE(child<QComboBox>(&w, "cbBaud")->isVisible());
    EXPECT_EQ(child<QComboBox>(&w, "cbBaud")->currentIndex(), 3);
    EXPECT_FALSE(child<QPushButton>(&w, "btnTestIp")->isVisible());

    child<QRadioButton>(&w, "rbPos2")->click();
    EXPECT_EQ(child<QLineEdit>(&w, "edPort2")->text().toStdString(), " IP 2");
    EXPECT_TRUE(child<QPushButton>(&w, "btnTestIp")->isVisible());
    EXPECT_FALSE(child<QComboBox>(&w, "cbBaud")->isVisible());
    EXPECT_EQ(child<QLineEdit>(&w, "edTcpIp")->text().toStdString(), "192.168.5.5");
    EXPECT_TRUE(child<QRadioButton>(&w, "rbTCP")->isChecked());
    child<QRadioButton>(&w, "rbUDP")->click();
    EXPECT_STREQ(w.session().rec().tcp_adr[1], "0.0.0.0");
    EXPECT_FALSE(child<QLineEdit>(&w, "edTcpIp")->isEnabled());

    // The alarm port takes no sensor port: COM3 is the depth sensor's.
    auto* alarm = child<QSpinBox>(&w, "seAlarmPort");
    alarm->setValue(3);
    // 3 is taken, so the box moves on to 4. The record counts alarm ports from 0 and therefore
    // holds 3 for COM4.
    EXPECT_EQ(alarm->value(), 4);
    EXPECT_EQ(w.session().rec().port_alarm, 3);
    // ... and the port selector steps past the alarm COM.
    child<QRadioButton>(&w, "rbDpt")->click();
    udPort->setValue(4);
    // COM4 now belongs to the alarm port, so the selector goes one further, to 5.
    EXPECT_EQ(udPort->value(), 5);
    // 30 is past the end of the selector and is held at 16. The record must get that held value,
    // not the number asked for; the depth row, number 13, is index 12.
    udPort->setValue(30);
    EXPECT_EQ(w.session().rec().sensor_table.sensor_port[12], 16);

    // Track control: the minimum turn radius raises the default one.
    auto* turn = child<QSpinBox>(&w, "seTurnStd");
    turn->setValue(2);
    // With these numbers a minimum radius of 25 asks for a default turn of at least 3, so the 2
    // set before is raised. A minimum of 5 lowers the limit to 1 again but leaves the value at 3:
    // lowering the limit never pulls the setting back.
    child<QSpinBox>(&w, "seRadiusMin")->setValue(25);
    EXPECT_EQ(turn->value(), 3);
    child<QSpinBox>(&w, "seRadiusMin")->setValue(5);
    EXPECT_EQ(turn->value(), 3);
    EXPECT_EQ(turn->minimum(), 1);
    // The box counts in tens of degrees per minute: 24 is shown as 240, while the record keeps the
    // 24.
    child<QSpinBox>(&w, "udRotMax")->setValue(24);
    EXPECT_EQ(child<QLineEdit>(&w, "edRotMax")->text().toStdString(), "240 \u00b0/min.");
    EXPECT_EQ(w.session().rec().track_control[7], 24);

    grab(&w, "nmea");
    w.pages()->setCurrentWidget(w.shipPage());
    child<QSpinBox>(&w, "udLength")->setValue(120);
    child<QSpinBox>(&w, "udWidth")->setValue(20);
    child<QSpinBox>(&w, "udGpsBow1")->setValue(70);
    child<QSpinBox>(&w, "udGpsStbd1")->setValue(-4);
    child<QSpinBox>(&w, "udGpsBow2")->setValue(72);
    child<QSpinBox>(&w, "udGpsStbd2")->setValue(4);
    child<QSpinBox>(&w, "udConningBow")->setValue(85);
    child<QSpinBox>(&w, "udRadarBow1")->setValue(80);
    child<QSpinBox>(&w, "udRadarBow2")->setValue(30);
    // A width of 20 puts the ship's side 10 from the centre line, so 15 to starboard is off the
    // hull, while the GPS antennas at -4 and 4 are on it.
    child<QSpinBox>(&w, "udRadarStbd2")->setValue(15);  // outside the hull
    child<QSpinBox>(&w, "udDptBow")->setValue(40);
    // An antenna off the hull is marked.
    EXPECT_EQ(child<QSpinBox>(&w, "udRadarStbd2")->palette().color(QPalette::Base), QColor(255, 0, 0));
    // The mark belongs to the one box with the bad offset; the first radar's box keeps its normal
    // colour.
    EXPECT_NE(child<QSpinBox>(&w, "udRadarStbd1")->palette().color(QPalette::Base), QColor(255, 0, 0));
    grab(&w, "ship");
    w.pages()->setCurrentIndex(2);
    grab(&w, "misc");
    w.pages()->setCurrentWidget(w.trackPage());
    grab(&w, "track");
    w.close();
}

// The simulator runs to its end first and its output is kept as text. The test then writes it to
// the pseudo terminal in pieces and calls the ticks itself, so lighting and going dark do not
// depend on the machine's speed.
TEST(SetupWindow, MonitorRowLightsFromASimulatedFeedAndGoesDark)
{
    ensureApp();
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    QTemporaryDir dir;
    {
        QFile ports(dir.filePath("ports.ini"));
        ASSERT_TRUE(ports.open(QIODevice::WriteOnly));
        // COM2 leads to the terminal end of the pair; what the test writes to the other end
        // arrives as if from a sensor.
        ports.write("[Ports]\nCOM2=" + QByteArray::fromStdString(pty.device()) + "\n");
        QFile ini(dir.filePath("Skarnelo.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Rows 1 and 5 both listen on COM2, so one feed has to light two rows, each by the
        // sentence its sensor id asks for.
        ini.write(
            "[NmeaPort]\nsensor_port_1=2\nsensor_id_1=1\nport_baud_2=1\nsensor_port_5=2\nsensor_id_5=20\n"
            "port_alarm=255\n");
    }
    // The simulator's sentences.
    QProcess sim;
    sim.start(QString::fromUtf8(VOLDRA_BINARY_DIR) + "/bin/nmeasim", {"--seconds", "3"});
    ASSERT_TRUE(sim.waitForFinished(10000));
    const std::string feed = sim.readAllStandardOutput().toStdString();
    // Stops here if the text has no such sentence, since the splitting further down searches from
    // the first one found.
    ASSERT_NE(feed.find("$GPGGA"), std::string::npos);

    SetupWindowOptions options = TestOptions();
    // COM2 gets a real port on the pseudo terminal, the others a fake. The return type is spelled
    // out because the two branches return different pointer types, which a lambda cannot deduce.
    options.portFactory = [](int com) -> std::unique_ptr<platform::ISerialPort> {
        if (com == 2) return std::make_unique<platform::SerialPort>();
        return std::make_unique<platform::FakeSerialPort>();
    };
    SetupWindow w(platform::ProgramFolder(dir.path()), options);
    w.show();
    w.FormShow();
    // Must come before any text is written: the ports are opened by the tick, not by showing the
    // window. COM2 is index 1 in the monitor.
    w.MonitorTick();  // opens the ports
    ASSERT_TRUE(w.monitor().portOpen(1));
    auto* pos1 = child<QRadioButton>(&w, "rbPos1");
    auto* hdt1 = child<QRadioButton>(&w, "rbHdt1");
    EXPECT_FALSE(Lit(pos1));

    // One second of sentences; the next tick (100 ms) lights the rows.
    const std::size_t second = feed.find("$GPGGA", feed.find("$GPGGA") + 1);
    ASSERT_TRUE(pty.write(feed.substr(0, second)));
    w.MonitorTick();
    EXPECT_TRUE(Lit(pos1));
    EXPECT_TRUE(Lit(hdt1));
    EXPECT_EQ(w.monitor().lamp(1), PortMonitor::Lamp::Green);
    EXPECT_TRUE(child<QLabel>(&w, "Tx1")->text().startsWith("$GP"));
    grab(&w, "monitor");
    // The feed stops: 1.5 s later the rows are dark.
    for (int i = 0; i < 15; ++i) w.MonitorTick();
    // The fifteen ticks of 100 ms were called back to back without waiting, so the time until a
    // row goes dark is counted in ticks, not read from a clock.
    EXPECT_FALSE(Lit(pos1));
    EXPECT_FALSE(Lit(hdt1));
    EXPECT_EQ(w.monitor().lamp(1), PortMonitor::Lamp::Face);

    // The window's own timer does the same.
    ASSERT_TRUE(pty.write(feed.substr(second)));
    // No tick is called by hand here; the wait lets the window's own timer run and ends as soon as
    // the row lights.
    EXPECT_TRUE(waitFor([&] { return Lit(pos1); }, 2000));
    w.close();
    // Closing the window must release the port at once, though the window object lives until the
    // end of the test.
    EXPECT_FALSE(w.monitor().portOpen(1));
}

TEST(SetupWindow, RunningKeyboardRelayGetsTheKeyboardPortAtClose)
{
    ensureApp();
    // The process id keeps test runs beside each other apart. The variable is set before the first
    // window and the first KELVO call, since both have to meet in the same mailbox.
    const QByteArray mailbox = "/kelvo-setup-test-" + QByteArray::number(::getpid());
    qputenv("KELVO_MAILBOX", mailbox);
    QTemporaryDir dir;
    SetupWindowOptions options = TestOptions();
    options.mailboxLibrary = QString::fromUtf8(VOLDRA_BINARY_DIR) + "/bin/libkelvo.so";
    {
        // Without a relay nothing is asked.
        SetupWindow w(platform::ProgramFolder(dir.path()), options);
        w.FormShow();
        w.MonitorTick();
        // Shows that the library did load, so the missing request after the close is due to the
        // relay not running and not to the library.
        EXPECT_TRUE(w.mailboxLoaded());
        child<QSpinBox>(&w, "seControlPort")->setValue(6);
        w.close();
        EXPECT_FALSE(w.closeReport().keyboardRequested);
    }
    KELVOPutStat(1);  // the relay runs
    // Reading a request takes it out of the mailbox. Emptying it first makes sure that the 6 read
    // further down was put there by this close.
    while (KELVOGetSPort() > 0) {}
    {
        SetupWindow w(platform::ProgramFolder(dir.path()), options);
        w.FormShow();
        // The first window stored the port although it could not pass it on. This one changes
        // nothing and still sends the request when it closes.
        EXPECT_EQ(child<QSpinBox>(&w, "seControlPort")->value(), 6);
        w.close();
        EXPECT_TRUE(w.closeReport().keyboardRequested);
    }
    EXPECT_EQ(KELVOGetSPort(), 6);
    // The keyboard's port gets the keyboard's speed.
    core::SetupRec rec{};
    core::LoadSettings(rec, platform::ProgramFolder(dir.path()), core::SettingsProgram::Main);
    // The mailbox carries the COM number 6; in the record that port is index 5.
    EXPECT_EQ(rec.port_baud[5], core::kBaud19200);
    // Marks the relay as gone and drops the mailbox name, so later tests in this process do not
    // find a running relay.
    KELVOPutStat(0);
    qunsetenv("KELVO_MAILBOX");
}

// Uses the real relay program in a process of its own. The order matters: the mailbox name goes
// into the environment before the relay starts, and the relay must report itself running before
// the setup window closes, or no request is made.
TEST(SetupWindow, KeyboardRelayProgramReopensItsPortWhenSetupCloses)
{
    ensureApp();
    const QString dorvik = QString::fromUtf8(VOLDRA_BINARY_DIR) + "/bin/Dorvik";
    ASSERT_TRUE(QFile::exists(dorvik)) << "build the keyboard relay first";
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const QByteArray mailbox = "/kelvo-setup-dorvik-" + QByteArray::number(::getpid());
    qputenv("KELVO_MAILBOX", mailbox);
    // Relay and setup have separate folders, so the relay can learn of COM4 through the mailbox
    // only.
    QTemporaryDir relayRoot;
    QTemporaryDir setupRoot;
    {
        QFile ports(relayRoot.filePath("ports.ini"));
        ASSERT_TRUE(ports.open(QIODevice::WriteOnly));
        ports.write("[Ports]\nCOM4=" + QByteArray::fromStdString(pty.device()) + "\n");
        QFile ini(relayRoot.filePath("Dorvik.ini"));
        // Opened for writing and left empty: the relay starts with no port of its own, and the
        // "Port=4" waited for below must come from the request.
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    }
    QProcess relay;
    // Copied after the mailbox name was set above, so the relay inherits that name.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", relayRoot.path());
    relay.setProcessEnvironment(env);
    relay.start(dorvik, {"--root", relayRoot.path()});
    ASSERT_TRUE(relay.waitForStarted(5000));
    ASSERT_TRUE(waitFor([] { return KELVOGetStat() == 1; }, 10000));

    SetupWindowOptions options = TestOptions();
    options.mailboxLibrary = QString::fromUtf8(VOLDRA_BINARY_DIR) + "/bin/libkelvo.so";
    {
        SetupWindow w(platform::ProgramFolder(setupRoot.path()), options);
        w.FormShow();
        child<QSpinBox>(&w, "seControlPort")->setValue(4);
        w.close();
        EXPECT_TRUE(w.closeReport().keyboardRequested);
    }
    // The relay opened COM4 and keeps it as its port.
    EXPECT_TRUE(waitFor(
        [&] {
            // The relay writes the file in its own time, so every try opens and reads it afresh
            // until the entry is there or five seconds have passed.
            QFile ini(relayRoot.filePath("Dorvik.ini"));
            return ini.open(QIODevice::ReadOnly) && ini.readAll().contains("Port=4");
        },
        5000));
    EXPECT_EQ(KELVOGetError(), 0);
    relay.terminate();
    EXPECT_TRUE(relay.waitForFinished(5000));
    qunsetenv("KELVO_MAILBOX");
}

// Follows one log from the tick of the box to its end. The file is read after the port change has
// closed it, so its beginning and its last line are both complete.
TEST(SetupWindow, DataLogOfTheSelectedPort)
{
    ensureApp();
    QTemporaryDir dir;
    {
        QFile ini(dir.filePath("Skarnelo.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[NmeaPort]\nsensor_port_1=2\nport_baud_2=1\nport_alarm=255\n[ShipData]\nmmsi=211000001\n");
    }
    SetupWindow w(platform::ProgramFolder(dir.path()), TestOptions());
    w.FormShow();
    // Stands in for the file dialog. The name has no suffix, and the page has to add ".log" to it.
    w.nmeaPage()->chooseLogFile = [&] { return dir.filePath("feed"); };
    auto* save = child<QCheckBox>(&w, "ckSave");
    save->setChecked(true);
    EXPECT_TRUE(save->isChecked());
    EXPECT_EQ(child<QLabel>(&w, "Tx15")->text().toStdString(), "DATA LOG IN PROGRESS");
    // The first tick opens the ports; before it there is no fake port to feed.
    w.MonitorTick();
    // The monitor hands out the general port interface, so the cast is needed to reach feed() of
    // the fake.
    auto* port = dynamic_cast<platform::FakeSerialPort*>(w.monitor().port(1));
    ASSERT_NE(port, nullptr);
    port->feed("$HEHDT,274.07,T*19\r\n");
    w.MonitorTick();
    // A port change of the selected row ends the log.
    child<QSpinBox>(&w, "udPort")->setValue(3);
    EXPECT_FALSE(save->isChecked());
    EXPECT_FALSE(w.panel().log().isOpen());
    QFile log(dir.filePath("feed.log"));  // saved as ".log"
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // The header names the station by the mmsi from the ini and the port the log was started on,
    // COM 2, not the 3 selected afterwards. What follows in that line is not compared.
    EXPECT_TRUE(text.startsWith("\r\nVOLDRA #211000001,  COM 2,  ")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("$HEHDT,274.07,T*19\r\n")) << text.toStdString();

    // A cancelled dialog leaves the box clear.
    w.nmeaPage()->chooseLogFile = [] { return QString(); };
    save->setChecked(true);
    EXPECT_FALSE(save->isChecked());
    w.close();
}

// A network input's test on the data page: the text a sensor sends to it
// (here UDP on the loopback) reaches the page's received lines through the
// window's monitor tick.
TEST(SetupWindow, TheNetworkTestsTextReachesTheDataPage)
{
    ensureApp();
    QTemporaryDir dir;
    {
        QFile ini(dir.filePath("Skarnelo.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Port 13 is the first one past the twelve COM ports, so row 1 listens on network input 1.
        ini.write("[NmeaPort]\nsensor_port_1=13\nport_alarm=255\n[ShipData]\nmmsi=211000001\n");
    }
    SetupWindow w(platform::ProgramFolder(dir.path()), TestOptions());
    w.FormShow();
    const quint16 port = voldra_test::loopbackPort();
    ASSERT_NE(port, 0);
    child<QRadioButton>(&w, "rbUDP")->click();
    auto* portField = child<QLineEdit>(&w, "edIpPort");
    portField->setText(QString::number(port));
    child<QPushButton>(&w, "btnTestIp")->click();
    const QByteArray sentence = "$SDDBT,7.7,f,2.3,M,1.3,F*05";
    QUdpSocket sender;
    bool shown = false;
    for (int i = 0; i < 200 && !shown; ++i) {
        // Sent again in every round because a datagram that arrives before the socket listens is
        // lost. 200 rounds of 25 ms give the page about five seconds.
        sender.writeDatagram(sentence + "\r\n", QHostAddress::LocalHost, port);
        // Waits with the event loop running, so the window can take in the datagram before the
        // tick passes it to the page.
        QTest::qWait(25);
        w.MonitorTick();
        // Looks through all the lines, since repeated sentences may have moved the text on from
        // the first one.
        for (int line = 1; line <= ReceivedPanel::kLines && !shown; ++line)
            shown = w.panel().line(line) == QString::fromLatin1(sentence);
    }
    EXPECT_TRUE(shown) << "the sentence sent to the network input is not on the data page";
    w.close();
}

TEST(SetupWindow, ClosingAsksOnlyAfterChangesAndStoresNoValueNobodySet)
{
    ensureApp();
    QTemporaryDir dir;
    const platform::ProgramFolder folder(dir.path());
    using Answer = SetupWindowOptions::CloseAnswer;
    // The answers to come, taken from the front by the hook below; when none are left it answers
    // Save. The counter shows whether the question was put at all.
    std::vector<Answer> answers;
    int asked = 0;
    SetupWindowOptions options = TestOptions();
    options.askToSave = [&](QWidget*) {
        ++asked;
        const Answer a = answers.empty() ? Answer::Save : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return a;
    };
    // Loads the files anew at each call, so it reflects what the last close really stored.
    const auto stored = [&] {
        core::SetupRec rec{};
        core::LoadSettings(rec, folder, core::SettingsProgram::Setup);
        return rec;
    };

    // A new installation, opened and closed untouched: no question, and no
    // offset appears that nobody entered (the boxes show their least value).
    {
        SetupWindow w(folder, options);
        w.show();
        w.FormShow();
        // The record holds 0 but the box cannot show less than 1. Storing what the boxes show
        // would turn each untouched 0 into a 1.
        EXPECT_EQ(child<QSpinBox>(&w, "udGpsBow1")->value(), 1);
        // The route defaults shown are those the main program gives new routes.
        EXPECT_EQ(child<QSpinBox>(&w, "seSpdStd")->value(), core::kDefaultRouteSpeed10 / 10);
        EXPECT_EQ(child<QSpinBox>(&w, "seIndexStd")->value(), core::kDefaultRouteLane100);
        EXPECT_EQ(child<QSpinBox>(&w, "seTurnStd")->value(), core::kDefaultRouteTurn100 / 10);
        w.close();
        EXPECT_TRUE(w.closed());
        EXPECT_EQ(asked, 0) << "asked with nothing changed";
    }
    for (const auto& [name, value] : {std::pair{"gps_bow1", stored().gps_bow1},
                                      {"gps_bow2", stored().gps_bow2},
                                      {"conn_bow", stored().conn_bow},
                                      {"dpt_bow", stored().dpt_bow},
                                      {"radar_bow1", stored().radar_bow1},
                                      {"radar_bow2", stored().radar_bow2}})
        EXPECT_EQ(value, 0) << name << " was written though nobody set it";

    // Changed: "Cancel" keeps the window open, "Discard" closes it without
    // storing, "Save" stores.
    for (const Answer last : {Answer::Discard, Answer::Save}) {
        // Discard goes first on purpose: it has to leave the stored offset at 0, which could not
        // be told once the Save round had written 42.
        SetupWindow w(folder, options);
        w.show();
        w.FormShow();
        child<QSpinBox>(&w, "udGpsBow1")->setValue(42);
        answers = {Answer::Cancel, last};
        const int before = asked;
        w.close();
        EXPECT_FALSE(w.closed());
        EXPECT_TRUE(w.isVisible());
        w.close();
        EXPECT_TRUE(w.closed());
        // Two closes, two questions: a Cancel is not remembered, and the next close asks again.
        EXPECT_EQ(asked, before + 2);
        EXPECT_EQ(+stored().gps_bow1, last == Answer::Save ? 42 : 0);
    }
}

// Closing after two values were changed writes those two into the settings
// file and no value the user never set: the radar's and the conning
// broadcast's keys the file did not hold stay out of it, and the values it
// held stay as they were.
TEST(SetupWindow, ClosingWritesOnlyTheValuesTheUserChanged)
{
    ensureApp();
    QTemporaryDir dir;
    const platform::ProgramFolder folder(dir.path());
    {
        // A demo folder's settings.
        QFile ini(dir.filePath("Skarnelo.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Holds some of the radar keys and the conning broadcast address but not its port, so the
        // test can tell keys kept from keys added.
        ini.write(
            "[NmeaPort]\nport_active_13=1\ntcp_adr_1=127.0.0.1\ntcp_port_1=20000\nsensor_port_1=13\n"
            "sensor_id_1=1\nport_alarm=255\nconning_broadcast_ip=127.255.255.255\n"
            "[ShipData]\nname=KARSHOLM DEMO\nmmsi=257999001\n[MenuSetup]\nchartset_1=1\n"
            "[Radar]\nradar_sim=1\nradar_sim_ip=127.0.0.1\nradar_port=20010\nradar_library=libradarsim.so\n");
    }
    // Flattens the file into "Section/key" and value, loading it anew each time; one picture is
    // taken before the window opens and one after it has closed.
    const auto keys = [&] {
        platform::IniFile ini;
        ini.load(dir.filePath("Skarnelo.ini"));
        std::map<std::string, std::string> out;
        for (const std::string& section : ini.sections())
            for (const std::string& key : ini.keys(section)) out[section + "/" + key] = ini.readString(section, key);
        return out;
    };
    const auto before = keys();
    SetupWindowOptions options = TestOptions();
    options.askToSave = [](QWidget*) { return SetupWindowOptions::CloseAnswer::Save; };
    {
        SetupWindow w(folder, options);
        w.show();
        w.FormShow();
        child<QSpinBox>(&w, "seRadarPort")->setValue(20020);
        // The file has no boat_length, so this change has to add a key, while the radar port
        // changes an existing one.
        child<QSpinBox>(&w, "udLength")->setValue(95);
        w.close();
        ASSERT_TRUE(w.closed());
    }
    const auto after = keys();
    EXPECT_EQ(after.at("Radar/radar_port"), "20020");
    EXPECT_EQ(after.at("ShipData/boat_length"), "95");
    // The values the file held stay as they were.
    QStringList altered;
    // A key counts as altered when it is gone or has another value. They are collected first, so a
    // failure names all of them at once.
    for (const auto& [key, value] : before)
        if (key != "Radar/radar_port" && (!after.count(key) || after.at(key) != value))
            altered << QString::fromStdString(key + "=" + value);
    EXPECT_TRUE(altered.isEmpty()) << altered.join(QLatin1Char(' ')).toStdString();
    // The radar's and the conning broadcast's values the user never set
    // stay out (the settings record's keys are the record's own, written
    // as it was read).
    for (const char* never :
         {"NmeaPort/conning_broadcast_port", "Radar/radar_plan", "Radar/radar_plan_offset", "Radar/radar_net_library"})
        EXPECT_FALSE(after.count(never)) << never << " written though nobody set it";
}

// The first chart database installed on a fresh program folder becomes the
// chart set choice: the main program then starts on it without warning
// "Check chartset selection!" (and a choice made before stays).
TEST(SetupWindow, TheFirstChartInstallBecomesTheChartSetChoice)
{
    ensureApp();
    QTemporaryDir dir;
    const std::filesystem::path root = dir.path().toStdString(), medium = root / "cd";
    // Builds a small chart medium in the folder that drives.ini maps to E, with the base cell of
    // one chart.
    voldra_test::writeReferenceExchangeSet(medium / "NOAA_ENC" / "ENC_ROOT",
                                           std::string(VOLDRA_SHARED_DATA) + "/s57/US5WA22M", {".000"});
    {
        QFile drives(dir.filePath("drives.ini"));
        ASSERT_TRUE(drives.open(QIODevice::WriteOnly));
        drives.write(QByteArray("[Drives]\nE=") + QByteArray::fromStdString(medium.string()) + "\n");
    }
    const platform::ProgramFolder folder(dir.path());
    SetupWindowOptions options = TestOptions();
    std::vector<QString> messages;
    // The hooks take the place of the message and question boxes, so nothing waits for a user:
    // texts are collected, questions are answered with yes, and no outside program is started.
    options.chartHooks.message = [&](const QString&, const QString& text) { messages.push_back(text); };
    options.chartHooks.question = [](const QString&, const QString&) { return true; };
    options.chartHooks.startProgram = [](const QString&, const QStringList&, const QString&) { return false; };
    options.askToSave = [](QWidget*) { return SetupWindowOptions::CloseAnswer::Save; };
    {
        SetupWindow w(folder, options);
        w.show();
        w.FormShow();
        ChartInstallPage* page = w.chartPage();
        w.pages()->setCurrentWidget(page);
        // The page's handlers are called directly in the order a user would go: open the
        // installation, choose the drive, start it. The drive must be chosen before the start,
        // which then reads from it.
        page->btnInstallMapsClick();
        page->DriveSelectChange(page->driveIndex('E'));
        page->btnDBExecuteClick();
        // Checked first because back() on an empty list is undefined.
        ASSERT_FALSE(messages.empty());
        ASSERT_EQ(messages.back(), "The chart database has been successfully installed.");
        w.close();
        ASSERT_TRUE(w.closed());
    }
    core::SetupRec main{};
    core::LoadSettings(main, folder, core::SettingsProgram::Main);
    EXPECT_EQ(main.chartset[0], 1) << "no chart set chosen after the first install";
    // The other chart sets must stay unchosen; installing one database picks the first set and
    // nothing else.
    for (int k = 1; k < core::kChartSets; ++k) EXPECT_EQ(main.chartset[k], 0) << k;
}

// The installation number beside the station link's address on the ship
// page: the number in force shown with the route-id base it gives, and a
// number whose base another number shares named as such; a number the
// navigator sets is what the main program takes, and a page closed untouched
// leaves the machine's own number standing.
TEST(SetupWindow, TheInstallationNumberIsShownAndSetBesideTheStationLink)
{
    ensureApp();
    QTemporaryDir dir;
    const platform::ProgramFolder folder(dir.path());
    {
        SetupWindow w(folder, TestOptions());
        w.show();
        w.FormShow();
        EXPECT_EQ(child<QSpinBox>(&w, "seInstallationNumber")->value(), core::ConfiguredInstallationNumber(folder));
        w.close();
        EXPECT_TRUE(w.closed());
    }
    // Reads with 0 as the default, so a key that is not in the file gives 0 and passes.
    EXPECT_EQ(
        platform::IniFile(dir.path() + QStringLiteral("/Skarnelo.ini")).readInt("Program", "InstallationNumber", 0), 0)
        << "the machine's own number stays unwritten";
    {
        QFile ini(dir.path() + QStringLiteral("/Skarnelo.ini"));
        // Appends, since opening for plain writing would wipe the settings the first window has
        // just stored.
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write("[Program]\nInstallationNumber=1\n");
    }
    SetupWindow w(folder, TestOptions());
    w.show();
    w.FormShow();
    w.pages()->setCurrentWidget(w.shipPage());
    QSpinBox* number = child<QSpinBox>(&w, "seInstallationNumber");
    QLabel* base = child<QLabel>(&w, "lbRouteIdBase");
    EXPECT_EQ(number->value(), 1);
    struct Case {
        int number;
        const char* base;
        const char* sharedWith;  // empty: no other number gives the base
    };
    // The base is the number times 10000, with 50000 added first to numbers below 50000. So 1
    // gives 50001 x 10000, the same as 50001 itself, and 65535 meets 15535. 20000 would need 70000
    // as its partner, which is past the largest number, 65535.
    for (const Case& c : {Case{1, "500010000", "50001"}, Case{50002, "500020000", "2"}, Case{20000, "700000000", ""},
                          Case{50000, "500000000", ""}, Case{65535, "655350000", "15535"}}) {
        number->setValue(c.number);
        EXPECT_TRUE(base->text().contains(QString::fromLatin1(c.base))) << base->text().toStdString();
        // Compared both ways: a shared base must be named with its partner, and a base nobody
        // shares must not be reported as shared.
        EXPECT_EQ(base->text().contains(QStringLiteral("also that of installation number %1").arg(c.sharedWith)),
                  *c.sharedWith != 0)
            << base->text().toStdString();
    }
    // Moves off the 65535 left by the last case. The main program's own lookup must then give 2
    // instead of the 1 written to the file above.
    number->setValue(2);
    w.close();
    EXPECT_TRUE(w.closed());
    EXPECT_EQ(core::ConfiguredInstallationNumber(folder), 2);
}
