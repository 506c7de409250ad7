// The mailbox across real processes: a forked child stands for the relay or
// for the main program, as each case needs.
#include "keyboard/kelvo/kelvo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Gives each test its own mailbox, named after the process id and the test, so parallel runs do
// not mix their queues.
class Mailbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        name_ = "kelvo-test-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Must be set before the first mailbox call; forked children inherit it and so reach the
        // same mailbox.
        setenv("KELVO_MAILBOX", name_.c_str(), 1);
    }
    // Each test runs in its own forked process so the library's per-process
    // state starts fresh; the parent only checks the child's exit code.
    template <class Body>
    void inChild(Body body)
    {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::testing::GTEST_FLAG(catch_exceptions) = false;
            // _exit skips the exit handlers and the test framework's own ending, which belong to
            // the parent; the body's result travels as the exit code.
            _exit(body() ? 0 : 1);
        }
        int status = 0;
        // Waiting here means that everything the child put is in the mailbox before the parent
        // reads.
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed";
    }
    void TearDown() override
    {
        shm_unlink(("/" + name_).c_str());
        unlink(("/dev/shm/" + name_ + ".lock").c_str());
    }
    std::string name_;
};

// The filler shows that only the returned count marks the end of the text. The size must not
// exceed the 256 bytes of the buffer.
std::string getText(int size = 200)
{
    char buf[256];
    std::memset(buf, 'x', sizeof buf);
    const int n = KELVOGetString(buf, size);
    return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

TEST_F(Mailbox, OrderAndOnceOnlyAcrossProcesses)
{
    // Relay process puts; this process reads.
    inChild([] {
        // The command sits above bit 16 and the value below it: 40 * 65536 + 3 = 2621443.
        KELVOPutCmd((40 << 16) | 3);
        KELVOPutCmd((41 << 16) | 0xff);
        KELVOPutString("A02,57");
        KELVOPutString("A02,60");
        KELVOPutSPort(4);
        KELVOPutError(-99);
        return true;
    });
    EXPECT_EQ(KELVOGetCmd(), (40 << 16) | 3);
    const int word = _KELVOGetCmd();
    EXPECT_EQ(word >> 16, 41);
    // The low byte 0xff, read as a signed char, is -1.
    EXPECT_EQ(static_cast<signed char>(word & 0xff), -1);
    EXPECT_EQ(KELVOGetCmd(), 0);
    EXPECT_EQ(getText(), "A02,57");
    // A null buffer yields 0 and takes nothing: "A02,60" is still next.
    EXPECT_EQ(_KELVOGetString(nullptr, 10), 0);
    EXPECT_EQ(getText(), "A02,60");
    EXPECT_EQ(getText(), "");
    EXPECT_EQ(_KELVOGetSPort(), 4);
    EXPECT_EQ(KELVOGetSPort(), 0);  // once per request
    EXPECT_EQ(KELVOGetError(), -99);
}

TEST_F(Mailbox, TextsAreCutToTheLimitAndTheCallersBuffer)
{
    const std::string longText(300, 'k');
    KELVOPutString(longText.c_str());
    EXPECT_EQ(getText(), std::string(KELVO_MAX_TEXT, 'k'));
    KELVOPutString("A01,100");
    char small[4];
    // All four bytes are filled with text, leaving no room for a terminator.
    EXPECT_EQ(KELVOGetString(small, sizeof small), 4);
    EXPECT_EQ(std::string(small, 4), "A01,");
}

TEST_F(Mailbox, FullQueueDropsTheOldest)
{
    for (int i = 1; i <= 300; ++i) KELVOPutCmd(i);
    // Of 300 words the last 256 stay, so 1 to 44 are gone and 45 comes first.
    EXPECT_EQ(KELVOGetCmd(), 300 - 256 + 1);
    // The count starts at 1 for the word just taken. The loop stops at 0, the empty answer, which
    // is why the words put start at 1.
    int last = 0, count = 1;
    while (const int w = KELVOGetCmd()) {
        last = w;
        ++count;
    }
    EXPECT_EQ(last, 300);
    EXPECT_EQ(count, 256);
}

TEST_F(Mailbox, DeadRelayLeavesNoRunningStatus)
{
    EXPECT_EQ(KELVOGetStat(), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t relay = fork();
    ASSERT_GE(relay, 0);
    if (relay == 0) {
        KELVOPutStat(2);
        // Sent after the status is put, so the parent's blocking read cannot finish too early.
        const char c = 1;
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(KELVOGetStat(), 2);
    kill(relay, SIGKILL);
    // Reaps the child, so it is not left as a zombie when the status is asked for. It never put 0
    // itself.
    waitpid(relay, nullptr, 0);
    EXPECT_EQ(KELVOGetStat(), 0);
    close(ready[0]);
    close(ready[1]);

    // A relay that ends properly puts 0 itself.
    KELVOPutStat(1);
    EXPECT_EQ(KELVOGetStat(), 1);
    KELVOPutStat(0);
    EXPECT_EQ(KELVOGetStat(), 0);
}

TEST_F(Mailbox, RegionIsPrivateToTheAccount)
{
    // A first mailbox call, so that the region exists before its mode is read.
    KELVOPutStat(0);
    struct stat st {};
    ASSERT_EQ(stat(("/dev/shm/" + name_).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
