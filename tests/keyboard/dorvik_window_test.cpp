// The relay's window offscreen: start, the debug view key, the keyboard
// test buttons, hiding with "/S", the tray click and the close request to
// the main program.
#include "apps/Dorvik/dorvik_window.h"
#include "apps/Dorvik/tray_icon.h"

#include "platform/ini_file.h"
#include "platform/single_instance.h"
#include "support/keyboard_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace keyboardtest;

namespace {

// Creates the application on the first call and returns the same object to later tests. The cast
// is valid because nothing else in this test creates a plain QCoreApplication first.
QApplication& windowApp()
{
    // QApplication keeps using argc and argv for its whole life, so they are static and not locals
    // of the first call.
    static int argc = 1;
    static char name[] = "dorvik_window_test";
    static char* argv[] = {name, nullptr};
    // Left to the end of the process: Qt tears its own parts down at exit.
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

// Takes one text off the mailbox. An empty result means that nothing was waiting, which is what
// ends the draining loop in the button test.
std::string takeText()
{
    char buf[KELVO_MAX_TEXT + 1] = {};
    const int n = KELVOGetString(buf, sizeof buf);
    // Built from the returned count, not from a terminator; a count of zero or less gives an empty
    // string instead of a huge size.
    return std::string(buf, static_cast<std::size_t>(n > 0 ? n : 0));
}

// Processes Qt events before each check, so that timers and signals the condition depends on can
// run in this same thread.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 3000)
{
    return waitFor(
        [&] {
            QApplication::processEvents();
            return done();
        },
        timeoutMs);
}

class DorvikWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        windowApp();
        ASSERT_TRUE(folder.isValid());
        // The engine member already exists at this point. The stored port is still found, because
        // it is read after construction; a test may therefore rewrite the file until it calls
        // FormCreate.
        ASSERT_TRUE(platform::writeProfileString(folder.path() + "/Dorvik.ini", "DATA", "Port", "4"));
    }
    // The form works on the fixture's engine. Tests hold it in a local, so it is gone before the
    // engine and the folder are destroyed.
    std::unique_ptr<dorvik::TForm1> makeForm(QStringList arguments = {})
    {
        return std::make_unique<dorvik::TForm1>(engine, keyboard::Autostart(folder.path() + "/autostart"),
                                                folder.path(), arguments);
    }

    // Declaration order matters from here on: the engine is built last from the folder, port and
    // sink, and is destroyed before them.
    PrivateMailbox mailbox{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    QTemporaryDir folder;
    platform::FakeSerialPort port;
    FakePointerSink sink;
    // Turns a port number into a device name, so stored port 4 must open "/dev/fake4".
    keyboard::RelayEngine engine{port, sink, [](int n) { return "/dev/fake" + std::to_string(n); },
                                 keyboard::DorvikSettings(folder.path())};
};

}  // namespace

TEST_F(DorvikWindow, StartDebugViewAndButtons)
{
    auto form = makeForm();
    ASSERT_TRUE(form->FormCreate());
    EXPECT_EQ(form->windowTitle(), "DORVIK v/1.4");
    EXPECT_EQ(form->statusLabel()->text(), "(1)");
    EXPECT_EQ(form->portEdit()->text(), "4");
    EXPECT_TRUE(form->portEdit()->isReadOnly());
    EXPECT_EQ(form->autostartButton()->text(), "&Reg DORVIK");
    form->show();
    // The timer handler is called directly, so the port opens here without waiting for the real
    // timer.
    form->Timer2Timer();
    EXPECT_TRUE(engine.portOpen());
    EXPECT_EQ(port.device(), "/dev/fake4");
    EXPECT_EQ(form->colour(), dorvik::kColourNormal);

    // Ctrl+Shift+F asks for the debug view; the port tick shows it.
    const int height = form->height();
    EXPECT_FALSE(form->debugViewShown());
    QTest::keyClick(form.get(), Qt::Key_F, Qt::ShiftModifier | Qt::ControlModifier);
    form->Timer2Timer();
    EXPECT_TRUE(form->debugViewShown());
    // The view adds 175 pixels of height, and hiding it must give exactly those back.
    EXPECT_EQ(form->height(), height + 175);
    EXPECT_FALSE(form->portEdit()->isReadOnly());
    EXPECT_TRUE(form->autostartButton()->isVisible());
    // Any other key takes the request back.
    QTest::keyClick(form.get(), Qt::Key_F, Qt::ShiftModifier | Qt::ControlModifier);
    QTest::keyClick(form.get(), Qt::Key_A);
    form->Timer2Timer();
    // Had the second request survived the other key, this tick would have hidden the view.
    EXPECT_TRUE(form->debugViewShown());
    QTest::keyClick(form.get(), Qt::Key_F, Qt::ShiftModifier | Qt::ControlModifier);
    form->Timer2Timer();
    EXPECT_FALSE(form->debugViewShown());
    EXPECT_EQ(form->height(), height);

    // Keyboard texts go through the mailbox.
    while (!takeText().empty()) {}
    form->Button1Click();
    form->Button2Click();
    form->sendEdit()->setText("A06,02");
    form->Button3Click();
    // Raised to 2 first, so that the fall to 1 caused by the echo button can be seen.
    KELVOPutStat(2);
    form->btnEchoClick();
    // The four texts come out in the order of the clicks: two fixed ones, the edit's content, then
    // the presence query.
    EXPECT_EQ(takeText(), "A02,40");
    EXPECT_EQ(takeText(), "A02,60");
    EXPECT_EQ(takeText(), "A06,02");
    EXPECT_EQ(takeText(), "A00");
    EXPECT_EQ(KELVOGetStat(), 1);
    EXPECT_EQ(form->statusLabel()->text(), "(1)");

    // The port edit asks for its port through the mailbox.
    form->portEdit()->setText("6");
    form->btnOpenClick();
    // Read before another port tick, since a port request can be taken only once.
    EXPECT_EQ(KELVOGetSPort(), 6);

    // Autostart toggle.
    form->btnRegStartClick();
    EXPECT_EQ(form->autostartButton()->text(), "&UnReg DORVIK");
    EXPECT_TRUE(keyboard::Autostart(folder.path() + "/autostart").isRegistered());
    form->btnRegStartClick();
    EXPECT_EQ(form->autostartButton()->text(), "&Reg DORVIK");

    form->btnCloseClick();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(KELVOGetStat(), 0);
}

TEST_F(DorvikWindow, AnotherRelayOrNoPort)
{
    // A status other than 0 looks like a running relay, so FormCreate refuses; it is put back to 0
    // for the second half.
    KELVOPutStat(1);
    EXPECT_FALSE(makeForm()->FormCreate());
    KELVOPutStat(0);

    // Port 0 stands for no stored port: the form starts, but in the no-port colour.
    ASSERT_TRUE(platform::writeProfileString(folder.path() + "/Dorvik.ini", "DATA", "Port", "0"));
    auto form = makeForm();
    ASSERT_TRUE(form->FormCreate());
    EXPECT_EQ(form->portEdit()->text(), "0");
    EXPECT_EQ(form->colour(), dorvik::kColourNoPort);
    port.setFailOpen(true);
    engine.requestPort(3);
    form->Timer2Timer();
    EXPECT_EQ(form->colour(), dorvik::kColourNoPort);
    EXPECT_EQ(KELVOGetError(), -99);
    port.setFailOpen(false);
    // A failed open does not block the port: the same number asked for again opens and replaces
    // the 0 in the edit.
    engine.requestPort(3);
    form->Timer2Timer();
    EXPECT_EQ(form->colour(), dorvik::kColourNormal);
    EXPECT_EQ(form->portEdit()->text(), "3");
}

TEST_F(DorvikWindow, HiddenStartTrayClickAndCloseRequest)
{
    // Uses the same folder as the form, so that the form's close request reaches this instance.
    platform::SingleInstance mainProgram("VOLDRA", folder.path());
    ASSERT_TRUE(mainProgram.acquire());
    int closeRequests = 0;
    QObject::connect(&mainProgram, &platform::SingleInstance::closeRequested, [&] { ++closeRequests; });

    // Passed in lower case, so the switch must be recognised without regard to its capital form.
    auto form = makeForm({"/s"});
    ASSERT_TRUE(form->FormCreate());
    form->show();
    // "/S": the window goes away 100 ms after it was shown.
    EXPECT_TRUE(pumpUntil([&] { return form->isMinimized() || !form->isVisible(); }));
    EXPECT_TRUE(form->log().enabled());
    // Checked only where there is no tray; the click below must bring the window back in either
    // case.
    if (!dorvik::TSystray::available()) { EXPECT_FALSE(form->tray()->iconAdded()); }

    // A click on the tray icon brings it back.
    form->tray()->LeftClick();
    EXPECT_TRUE(pumpUntil([&] { return form->isVisible() && !form->isMinimized(); }));
    EXPECT_FALSE(form->tray()->iconAdded());

    // Log lines while shown.
    form->Log("hello");
    form->Log("  ");
    EXPECT_FALSE(form->log().enabled());
    // repaint() paints before it returns, so the log state can be checked without running the
    // event loop.
    form->repaint();  // painting turns the log on
    EXPECT_TRUE(form->log().enabled());
    form->Log("shown");
    EXPECT_TRUE(form->memo()->toPlainText().endsWith("shown"));

    form->close();
    // The request arrives as an event, so the count changes only while events are pumped.
    EXPECT_TRUE(pumpUntil([&] { return closeRequests == 1; }));
}
