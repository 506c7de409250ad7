// The relay program and a mailbox client in two processes: the program runs
// offscreen in its own program folder, a pseudo-terminal stands for the
// keyboard and this test is the main program's side of the mailbox.
#include "platform/ini_file.h"
#include "platform/single_instance.h"
#include "keyboard/x11/x11_pointer_sink.h"
#include "support/keyboard_test_support.h"
#include "support/xvfb_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

using namespace keyboardtest;

namespace {

const std::string kProgram = std::string(VOLDRA_BINARY_DIR) + "/bin/Dorvik";

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "dorvik_process_test";
    static char* argv[] = {name, nullptr};
    // Left to the end of the process: Qt tears its own parts down at exit.
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    return *static_cast<QCoreApplication*>(QCoreApplication::instance());
}

bool writeFile(const QString& path, const std::string& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.c_str()) == static_cast<qint64>(text.size());
}

// One run of the program; killed when the test leaves it running.
class Relay {
public:
    // Offscreen, or on the X server `display` when given.
    explicit Relay(const QString& root, const std::string& display = {})
    {
        const QByteArray rootBytes = QFile::encodeName(root);
        pid_ = fork();
        if (pid_ == 0) {
            if (display.empty()) {
                setenv("QT_QPA_PLATFORM", "offscreen", 1);
            } else {
                setenv("QT_QPA_PLATFORM", "xcb", 1);
                setenv("DISPLAY", display.c_str(), 1);
            }
            setenv("XDG_CONFIG_HOME", rootBytes.constData(), 1);
            execl(kProgram.c_str(), "Dorvik", "--root", rootBytes.constData(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Relay()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    void terminate() { kill(pid_, SIGTERM); }
    // Waits (pumping this process's events) for the program to end; its
    // exit code, or -1 when it did not end in time or ended by a signal.
    int wait(int timeoutMs = 5000)
    {
        int status = 0;
        const bool done = waitFor(
            [&] {
                QCoreApplication::processEvents();
                return waitpid(pid_, &status, WNOHANG) == pid_;
            },
            timeoutMs);
        if (!done) return -1;
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool running() { return waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

class DorvikProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(QFile::exists(QString::fromStdString(kProgram))) << kProgram;
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(writeFile(root.path() + "/ports.ini", "[Ports]\nCOM4=" + pty.device() + "\n"));
        ASSERT_TRUE(writeFile(root.path() + "/Dorvik.ini", "[DATA]\r\nPort=4\r\n"));
    }

    PrivateMailbox mailbox{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    PtyPair pty;
    QTemporaryDir root;
};

}  // namespace

TEST_F(DorvikProcess, KeysAndTextsCrossTheMailbox)
{
    // The main program's close channel, to see that closing the relay asks
    // it to close.
    platform::SingleInstance mainProgram("VOLDRA", root.path());
    ASSERT_TRUE(mainProgram.acquire());
    int closeRequests = 0;
    QObject::connect(&mainProgram, &platform::SingleInstance::closeRequested, [&] { ++closeRequests; });

    Relay relay(root.path());
    ASSERT_TRUE(relay.started());
    // The relay opens the stored port and asks whether the keyboard is there.
    ASSERT_EQ(pty.read(5, 10000), frame("A00"));
    EXPECT_EQ(KELVOGetStat(), 1);
    EXPECT_EQ(KELVOGetError(), 0);

    ASSERT_TRUE(pty.write(frame("A00")));
    EXPECT_TRUE(waitFor([] { return KELVOGetStat() == 2; }));

    // A key frame arrives as one command word; a held repeat does not.
    ASSERT_TRUE(pty.write(frame("12,3") + frame("12,3")));
    int word = 0;
    EXPECT_TRUE(waitFor([&] { return (word = KELVOGetCmd()) != 0; }));
    EXPECT_EQ(word, (12 << 16) | 3);

    // A text put by the client arrives on the line as one frame.
    KELVOPutString("A02,57");
    EXPECT_EQ(pty.read(8), frame("A02,57"));
    EXPECT_EQ(KELVOGetCmd(), 0);

    // A second relay for the same mailbox ends at once.
    QTemporaryDir otherRoot;
    Relay second(otherRoot.path());
    EXPECT_EQ(second.wait(), 0);
    EXPECT_TRUE(relay.running());

    relay.terminate();
    EXPECT_EQ(relay.wait(), 0);
    EXPECT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return closeRequests == 1;
    }));
    // Its running status went with it.
    EXPECT_EQ(KELVOGetStat(), 0);
}

TEST_F(DorvikProcess, PortRequestedThroughTheMailbox)
{
    ASSERT_TRUE(writeFile(root.path() + "/Dorvik.ini", ""));
    Relay relay(root.path());
    ASSERT_TRUE(relay.started());
    ASSERT_TRUE(waitFor([] { return KELVOGetStat() == 1; }, 10000));
    EXPECT_EQ(pty.read(1, 300), "");  // no port stored: nothing opened

    // A port that is not there: error -99, the relay keeps running.
    KELVOPutSPort(7);
    ASSERT_TRUE(waitFor([] { return KELVOGetError() == -99; }));
    KELVOPutSPort(4);
    EXPECT_EQ(pty.read(5), frame("A00"));
    EXPECT_EQ(KELVOGetError(), 0);
    ASSERT_TRUE(waitFor([&] { return platform::getProfileInt(root.path() + "/Dorvik.ini", "DATA", "Port", 0) == 4; }));
    relay.terminate();
    EXPECT_EQ(relay.wait(), 0);
}

TEST_F(DorvikProcess, TrackballMovesThePointerOfTheDesktop)
{
    if (!XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    XvfbServer server(1024, 768);
    ASSERT_FALSE(server.display().empty());
    setenv("DISPLAY", server.display().c_str(), 1);
    auto desktop = keyboard::X11PointerSink::open();
    unsetenv("DISPLAY");
    ASSERT_NE(desktop, nullptr);
    desktop->moveTo({500, 400});

    Relay relay(root.path(), server.display());
    ASSERT_TRUE(relay.started());
    ASSERT_EQ(pty.read(5, 10000), frame("A00"));
    // The relay takes the pointer's position while the line is quiet.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_TRUE(pty.write(frame("50,10") + frame("51,8")));
    EXPECT_TRUE(waitFor([&] {
        return desktop->position() == keyboard::PointerPos{506, 396};
    })) << desktop->position().x
        << "/" << desktop->position().y;
    // The pointer stays on the desktop.
    ASSERT_TRUE(pty.write(frame("50,127") + frame("51,128")));
    EXPECT_TRUE(waitFor([&] {
        return desktop->position() == keyboard::PointerPos{1023, 767};
    })) << desktop->position().x
        << "/" << desktop->position().y;
    relay.terminate();
    EXPECT_EQ(relay.wait(), 0);
}
