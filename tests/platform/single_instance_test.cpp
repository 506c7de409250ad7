/*
 * Checks that one title in one folder has a single holder at a time, and that another copy can ask
 * that holder to close. Ownership rests on a lock, and close requests travel over a local socket
 * whose name depends on title and folder. Some tests play both sides in one process, where the
 * request is delivered only while the event loop runs. Others start this same binary again as a
 * child, which takes the title, reports it on its output and then waits to be asked or killed.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <memory>

using platform::SingleInstance;

namespace {

// Sockets, timers and spies need an application object, and Qt allows only one per process, so the
// first test to ask creates it and later ones reuse it. argc and argv are static because
// QCoreApplication keeps referring to them for as long as it lives.
void ensureApp()
{
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "single_instance_test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);  // lives until the process ends
}

// Carries the folder to the child, and doubles as the sign that the process is a child at all:
// when it is not set, the child test skips itself.
constexpr char kChildFolderEnv[] = "VOLDRA_SINGLE_INSTANCE_CHILD";
const QString kTitle = QStringLiteral("Skarnelo Sentrel");

// Another process holding the title: this test binary run again with only
// the child test selected.
std::unique_ptr<QProcess> startChild(const QString& folder)
{
    auto child = std::make_unique<QProcess>();
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildFolderEnv, folder);
    child->setProcessEnvironment(env);
    child->setProcessChannelMode(QProcess::SeparateChannels);
    child->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=SingleInstanceChild.DISABLED_*"),
                  QStringLiteral("--gtest_also_run_disabled_tests")});
    // Returning null here or below destroys the QProcess, which kills a child that is still
    // running, so a failed start leaves no process holding the title.
    if (!child->waitForStarted(5000)) return nullptr;
    // The child prints a line once it holds the title.
    QByteArray out;
    // Waits up to 100 times 100 ms, about 10 s. The output is accumulated because the marker can
    // arrive in pieces, and searched because the test framework prints its own lines to the same
    // stream.
    for (int i = 0; i < 100 && !out.contains("ACQUIRED"); ++i) {
        child->waitForReadyRead(100);
        out += child->readAllStandardOutput();
    }
    if (!out.contains("ACQUIRED")) return nullptr;
    return child;
}

}  // namespace

// The child side of the two-process tests; disabled in a normal run.
TEST(SingleInstanceChild, DISABLED_HoldTitleUntilAskedToClose)
{
    // The second guard besides the DISABLED_ prefix: someone running the disabled tests by hand
    // has no folder set and gets a skip, not a 20 s wait.
    const QByteArray folder = qgetenv(kChildFolderEnv);
    if (folder.isEmpty()) GTEST_SKIP() << "only run as the child of the tests below";
    ensureApp();
    SingleInstance instance(kTitle, QString::fromLocal8Bit(folder));
    // If this fails the marker is never printed, and startChild in the parent gives up and returns
    // null.
    ASSERT_TRUE(instance.acquire());
    QObject::connect(&instance, &SingleInstance::closeRequested, QCoreApplication::instance(),
                     [] { QCoreApplication::exit(7); });
    std::printf("ACQUIRED\n");
    // Output to a pipe is buffered in full, so without the flush the marker would stay here while
    // the parent waits for it. It is printed after the signal is connected, so a request sent on
    // seeing it cannot be missed.
    std::fflush(stdout);
    // Ends the child by itself after 20 s if the parent never asks or is gone.
    QTimer::singleShot(20000, QCoreApplication::instance(), [] { QCoreApplication::exit(1); });
    // Maps the loop's result to the exit code: 7, set only by a close request, becomes 0, and the
    // timeout's 1 becomes 3. _Exit leaves without running destructors or the framework's summary,
    // so the parent sees exactly this code.
    std::_Exit(QCoreApplication::exec() == 7 ? 0 : 3);
}

TEST(SingleInstance, SecondCopyInOneProcessIsRefused)
{
    ensureApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Looking must not take the title itself, or the acquire below would meet a lock of the test's
    // own making.
    EXPECT_FALSE(SingleInstance::isRunning("VOLDRA", dir.path()));

    SingleInstance first("VOLDRA", dir.path());
    SingleInstance second("VOLDRA", dir.path());
    SingleInstance setup("VOLDRA Setup", dir.path());
    EXPECT_EQ(first.status(), SingleInstance::Status::Idle);
    ASSERT_TRUE(first.acquire());
    EXPECT_TRUE(first.acquire());  // again: still ours
    EXPECT_TRUE(SingleInstance::isRunning("VOLDRA", dir.path()));
    EXPECT_FALSE(SingleInstance::isRunning("VOLDRA Setup", dir.path()));
    EXPECT_FALSE(second.acquire());
    // A refusal because of another holder is kept apart from Failed, which means that the lock
    // could not be tried properly.
    EXPECT_EQ(second.status(), SingleInstance::Status::HeldByAnother);
    // isRunning only looks: it never makes the owner's next move fail.
    EXPECT_TRUE(SingleInstance::isRunning("VOLDRA", dir.path()));
    EXPECT_TRUE(setup.acquire());  // other titles are independent

    // Another folder is another installation.
    QTemporaryDir other;
    EXPECT_FALSE(SingleInstance::isRunning("VOLDRA", other.path()));
    EXPECT_NE(SingleInstance::serverName("VOLDRA", dir.path()), SingleInstance::serverName("VOLDRA", other.path()));

    first.release();
    EXPECT_FALSE(SingleInstance::isRunning("VOLDRA", dir.path()));
    // Releasing leaves the lock file on disk, so the file's presence says nothing about whether a
    // copy is running.
    EXPECT_TRUE(QFile::exists(SingleInstance::lockFilePath("VOLDRA", dir.path())));
    // An object that was refused earlier can try again; it need not be created anew.
    EXPECT_TRUE(second.acquire());
    EXPECT_TRUE(SingleInstance::isRunning("VOLDRA", dir.path()));
}

TEST(SingleInstance, CloseRequestReachesTheOwner)
{
    ensureApp();
    QTemporaryDir dir;
    EXPECT_FALSE(SingleInstance::requestClose("VOLDRA", dir.path()));  // nobody there

    auto owner = std::make_unique<SingleInstance>("VOLDRA", dir.path());
    ASSERT_TRUE(owner->acquire());
    QSignalSpy spy(owner.get(), &SingleInstance::closeRequested);
    // True says that the request was handed over, not that it was acted on. The owner emits the
    // signal later, inside the event loop that spy.wait runs.
    EXPECT_TRUE(SingleInstance::requestClose("VOLDRA", dir.path()));
    EXPECT_TRUE(spy.wait(3000));
    EXPECT_EQ(spy.count(), 1);

    // A receiver may delete the owner on the request.
    EXPECT_TRUE(SingleInstance::requestClose("VOLDRA", dir.path()));
    // Connecting after the request is in time because the signal is still to come. The lambda
    // deletes the sender while it is emitting, so SingleInstance must not touch its own members
    // after the emit.
    QObject::connect(owner.get(), &SingleInstance::closeRequested, owner.get(), [&] { owner.reset(); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return owner == nullptr; }, 3000));
    // The owner was deleted without a call to release(), so its destructor has to give up the
    // title.
    EXPECT_FALSE(SingleInstance::isRunning("VOLDRA", dir.path()));
}

TEST(SingleInstance, JunkOnTheSocketIsNotACloseRequest)
{
    ensureApp();
    QTemporaryDir dir;
    SingleInstance owner("Dorvik", dir.path());
    ASSERT_TRUE(owner.acquire());
    QSignalSpy spy(&owner, &SingleInstance::closeRequested);
    {
        QLocalSocket socket;
        socket.connectToServer(SingleInstance::serverName("Dorvik", dir.path()));
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(QByteArray(5000, 'A'));
        socket.waitForBytesWritten(1000);
        // The owner lives in this same thread, so it sees the connection and its data only while
        // qWait runs the event loop.
        QTest::qWait(100);
    }
    {
        QLocalSocket idle;  // connects and says nothing
        idle.connectToServer(SingleInstance::serverName("Dorvik", dir.path()));
        ASSERT_TRUE(idle.waitForConnected(1000));
        QTest::qWait(100);
    }
    EXPECT_FALSE(spy.wait(300));
    // Still serving afterwards.
    EXPECT_TRUE(SingleInstance::requestClose("Dorvik", dir.path()));
    EXPECT_TRUE(spy.wait(3000));
}

TEST(SingleInstance, UnwritableFolderIsAFailureNotAnotherCopy)
{
    ensureApp();
    SingleInstance instance("VOLDRA", "/nonexistent/voldra");
    EXPECT_FALSE(instance.acquire());
    // Failed, not HeldByAnother: a caller that took this for a running copy would tell the user
    // about a program that does not exist.
    EXPECT_EQ(instance.status(), SingleInstance::Status::Failed);
    EXPECT_FALSE(instance.lastError().isEmpty());
    EXPECT_FALSE(SingleInstance::isRunning("VOLDRA", "/nonexistent/voldra"));
}

TEST(SingleInstance, AnotherProcessHoldsAndClosesOnRequest)
{
    ensureApp();
    QTemporaryDir dir;
    auto child = startChild(dir.path());
    ASSERT_TRUE(child) << "child did not take the title";
    EXPECT_TRUE(SingleInstance::isRunning(kTitle, dir.path()));
    SingleInstance mine(kTitle, dir.path());
    EXPECT_FALSE(mine.acquire());
    EXPECT_EQ(mine.status(), SingleInstance::Status::HeldByAnother);

    EXPECT_TRUE(SingleInstance::requestClose(kTitle, dir.path()));
    // The child's exit shows that the request crossed the process border; its exit code then tells
    // a request from the timeout.
    ASSERT_TRUE(child->waitForFinished(10000));
    EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child->exitCode(), 0);  // it saw the close request
    EXPECT_FALSE(SingleInstance::isRunning(kTitle, dir.path()));
    EXPECT_TRUE(mine.acquire());
}

TEST(SingleInstance, CopyThatDiedLeavesNothingThatBlocks)
{
    ensureApp();
    QTemporaryDir dir;
    auto child = startChild(dir.path());
    ASSERT_TRUE(child);
    ::kill(static_cast<pid_t>(child->processId()), SIGKILL);
    ASSERT_TRUE(child->waitForFinished(5000));
    // Lock file and socket file are still there; neither blocks.
    EXPECT_TRUE(QFile::exists(SingleInstance::lockFilePath(kTitle, dir.path())));
    // Both calls must look past the files: the system dropped the dead process's lock, and nobody
    // listens on the socket file that it left.
    EXPECT_FALSE(SingleInstance::isRunning(kTitle, dir.path()));
    EXPECT_FALSE(SingleInstance::requestClose(kTitle, dir.path()));

    SingleInstance mine(kTitle, dir.path());
    // Taking over includes replacing the dead copy's socket. The request that follows proves that
    // the new owner really listens under the same name.
    ASSERT_TRUE(mine.acquire());
    QSignalSpy spy(&mine, &SingleInstance::closeRequested);
    EXPECT_TRUE(SingleInstance::requestClose(kTitle, dir.path()));
    EXPECT_TRUE(spy.wait(3000));
}
