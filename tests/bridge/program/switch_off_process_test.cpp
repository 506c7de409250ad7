// The built skarn3 switched off by SIGTERM while 500 AIS targets pour into
// its sensor port: the process ends within seconds of telling "stage:
// switched off", its settings written, every time.  Once as it is, once with
// every thread joined after the switch-off waiting for ever (a thread stuck
// on a peer, a device or a name lookup; the library join_hangs preloaded):
// the program ends all the same, 5 s after, and says which threads it left.
// When it does not end, the scene takes the stacks of its threads (gdb when
// installed, and the kernel's view of each thread) so that the failure says
// where it waits.
#include "bridge/support/program_rig.h"
#include "bridge/support/pty_pair.h"
#include "bridge/support/sensor_folder.h"
#include "tests/common/ais_text.h"
#include "tests/common/nmea_text.h"

#include "core/settings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <poll.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

int argc = 1;
char name[] = "switch_off_process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

constexpr int kTargets = 500;

// Every target's position report, once a second, spread over the second in
// tenths; the program's own position with each tenth.
class AisFlood {
public:
    explicit AisFlood(const Pty& port) : port_(port)
    {
        for (int i = 0; i < kTargets; ++i)
            reports_.push_back(voldra_test::aisPositionText(257200000 + i, 47.60 + (i % 25) * 0.004,
                                                            -122.46 + (i / 25) * 0.004, (i * 7) % 360, 4 + i % 12));
        fix_ = voldra_test::withChecksum("$GPGGA,120000.00,4739.7800,N,12224.6000,W,1,08,0.9,10.0,M,,M,,") +
            voldra_test::withChecksum("$GPVTG,090.0,T,,M,8.0,N,14.8,K,A");
        thread_ = std::thread([this] { run(); });
    }
    ~AisFlood()
    {
        stop_ = true;
        thread_.join();
    }
    AisFlood(const AisFlood&) = delete;
    AisFlood& operator=(const AisFlood&) = delete;
    long sentences() const { return sent_.load(); }

private:
    void run()
    {
        for (int tenth = 0; !stop_; ++tenth) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            std::string bytes = fix_;
            for (int i = tenth % 10; i < kTargets; i += 10) bytes += reports_[std::size_t(i)];
            writeAll(bytes);
            sent_ += kTargets / 10;
            port_.drain();
            std::this_thread::sleep_until(next);
        }
    }
    // The port's buffer takes what the program reads: wait for room, a
    // stopped or gone reader drops the rest.
    void writeAll(const std::string& bytes)
    {
        std::size_t at = 0;
        while (at < bytes.size() && !stop_) {
            const ssize_t n = ::write(port_.master, bytes.data() + at, bytes.size() - at);
            if (n > 0) {
                at += std::size_t(n);
                continue;
            }
            pollfd p{port_.master, POLLOUT, 0};
            if (::poll(&p, 1, 50) <= 0) return;
        }
    }

    const Pty& port_;
    std::vector<std::string> reports_;
    std::string fix_;
    std::atomic<bool> stop_{false};
    std::atomic<long> sent_{0};
    std::thread thread_;
};

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Where each thread of the process waits: gdb's stacks when it is installed,
// and the kernel's names of the waits.
std::string stacksOf(qint64 pid)
{
    std::string out;
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start(QStringLiteral("gdb"),
              {QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-p"), QString::number(pid),
               QStringLiteral("-ex"), QStringLiteral("thread apply all bt 30")});
    if (gdb.waitForStarted(5000)) {
        if (!gdb.waitForFinished(60000)) gdb.kill();
        out += gdb.readAll().toStdString();
    } else {
        out += "(no gdb)\n";
    }
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& t : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::string base = (tasks + QLatin1Char('/') + t).toStdString();
        std::string comm = readText(base + "/comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        out += "thread " + t.toStdString() + " " + comm + ": waits in " + readText(base + "/wchan") + "\n";
    }
    return out;
}

}  // namespace

TEST(Skarn3SwitchOff, SigtermUnderAnAisFloodEndsTheProcessWithinSecondsOfTheSwitchOff)
{
    bridge_test::ProgramRig rig;  // its folder only
    const QString root = rig.root();
    Pty com1;
    ASSERT_TRUE(com1.open());
    std::string error;
    ASSERT_TRUE(bridge_test::makeSensorFolder(root, com1, "257999007", error)) << error;

    // Two switch-offs a run (the second on the records the first left):
    // as it is, then with the joins after it stuck; more with --gtest_repeat.
    for (const bool stuck : {false, true}) {
        SCOPED_TRACE(stuck ? "threads joined after the switch-off never end" : "as it is");
        QFile::remove(root + QStringLiteral("/dta4.res"));
        AisFlood flood(com1);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (stuck) {
            const QString hangs = QString(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/join_hangs.so");
            ASSERT_TRUE(QFile::exists(hangs)) << hangs.toStdString();
            env.insert(QStringLiteral("LD_PRELOAD"), hangs);
            // The sanitizer build's programs load their run-time library
            // after it then.
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
        }
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/skarn3"),
                      {QStringLiteral("--root"), root, QStringLiteral("/nosplash"), QStringLiteral("--unattended")});
        ASSERT_TRUE(program.waitForStarted(60000)) << "skarn3 did not start";
        QString output;
        const auto waitFor = [&](const QString& text, int ms) {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < ms && !output.contains(text) && program.state() != QProcess::NotRunning) {
                program.waitForReadyRead(50);
                output += QString::fromLocal8Bit(program.readAll());
            }
            output += QString::fromLocal8Bit(program.readAll());
            return output.contains(text);
        };
        ASSERT_TRUE(waitFor(QStringLiteral("stage: maximised"), 60000)) << output.toStdString();
        // The targets reach the program before it is told to stop.
        const long before = flood.sentences();
        QElapsedTimer fed;
        fed.start();
        while (flood.sentences() < before + kTargets && fed.elapsed() < 20000) program.waitForReadyRead(50);
        output += QString::fromLocal8Bit(program.readAll());

        ::kill(pid_t(program.processId()), SIGTERM);
        ASSERT_TRUE(waitFor(QStringLiteral("stage: switched off"), 60000)) << output.toStdString();
        QElapsedTimer since;
        since.start();
        // 0.1 s to 1 s on an idle machine, a few seconds on a loaded one; 5 s
        // and the time to tell it with threads that do not end.
        const bool ended = program.waitForFinished(15000);
        const qint64 took = since.elapsed();
        std::string stacks;
        if (!ended) {
            stacks = stacksOf(program.processId());
            program.kill();
            program.waitForFinished(10000);
        }
        output += QString::fromLocal8Bit(program.readAll());
        ASSERT_TRUE(ended) << "still running " << took << " ms after \"stage: switched off\"\n"
                           << stacks << "\n--\n"
                           << output.toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
        const QString cut = QStringLiteral("the program did not end within 5000 ms of its switch-off; ending it now");
        if (stuck) {
            // Cut after its 5 s, telling the threads it left.
            EXPECT_TRUE(output.contains(cut)) << output.toStdString();
            EXPECT_TRUE(output.contains(QStringLiteral("\"mapbgdraw\" waits in"))) << output.toStdString();
            EXPECT_GE(took, 4000) << "ended before its threads were given their time";
        } else if (output.contains(cut)) {
            // The end of its own, on a machine too loaded for 5 s of teardown:
            // still within the time, so only told.
            std::printf("as it is: the teardown took over 5 s and was cut\n");
        }
        // The settings were written before the end.
        core::SetupRec saved = core::ClearedSetupRec();
        EXPECT_EQ(core::ReadSetupRecFile(root + QStringLiteral("/dta4.res"), saved), core::RecordFileStatus::Read);
        std::printf("%s: ended %lld ms after the switch-off, %ld sentences fed\n", stuck ? "stuck joins" : "as it is",
                    static_cast<long long>(took), flood.sentences());
    }
}
