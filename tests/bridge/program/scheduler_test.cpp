// The scheduler: handlers in order, no re-entry through a nested event loop,
// failures counted, timers on and off.
#include "bridge/program/scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <stdexcept>

using namespace bridge;

namespace {

int argc = 1;
char name[] = "scheduler_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

}  // namespace

TEST(Scheduler, RunsHandlersInOrderAndNeverReentersAHandler)
{
    Scheduler s;
    std::vector<std::string> order;
    int nested = 0;
    s.addHandler(Tick::Ms100, "first", [&] {
        order.push_back("first");
        // A box opened inside the handler runs its own loop; the tick fires
        // again meanwhile: this handler is skipped, not entered, and the
        // others run.
        if (nested++ == 0) { EXPECT_FALSE(s.fire(Tick::Ms100)); }
    });
    s.addHandler(Tick::Ms100, "second", [&] { order.push_back("second"); });
    EXPECT_EQ(s.handlerNames(Tick::Ms100), (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(s.fire(Tick::Ms100));
    EXPECT_TRUE(s.fire(Tick::Ms100));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "second", "first", "second"}));
    EXPECT_EQ(s.skipped(Tick::Ms100), 1);
    EXPECT_EQ(s.fired(Tick::Ms100), 2);
    EXPECT_FALSE(s.running(Tick::Ms100));
}

TEST(Scheduler, ANestedEventLoopInsideAHandlerDoesNotReenterTheTimer)
{
    Scheduler s;
    int entries = 0, depth = 0, maxDepth = 0, others = 0;
    std::int64_t skippedWhileOpen = 0;
    int othersWhileOpen = 0;
    s.addHandler(Tick::Ms25, "box", [&] {
        ++entries;
        maxDepth = std::max(maxDepth, ++depth);
        if (entries == 1) {
            // The box stands until the 25 ms tick has come round four times
            // and the other tick twice (bounded), however slow the machine.
            const auto skippedBefore = s.skipped(Tick::Ms25);
            const int othersBefore = others;
            QEventLoop loop;  // as a message box's exec()
            QTimer poll;
            QElapsedTimer open;
            open.start();
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if ((s.skipped(Tick::Ms25) - skippedBefore >= 4 && others - othersBefore >= 2) ||
                    open.elapsed() > 30000)
                    loop.quit();
            });
            poll.start(5);
            loop.exec();
            skippedWhileOpen = s.skipped(Tick::Ms25) - skippedBefore;
            othersWhileOpen = others - othersBefore;
        }
        --depth;
    });
    s.addHandler(Tick::Ms100, "other", [&] { ++others; });
    s.start(Tick::Ms25);
    s.start(Tick::Ms100);
    // Until the box has closed and the handler has been entered again.
    QElapsedTimer t;
    t.start();
    while (!(entries > 1 && depth == 0) && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    s.stopAll();
    EXPECT_EQ(maxDepth, 1);
    EXPECT_GT(entries, 1);
    // The timer fired into the box's loop and was skipped, and the other
    // ticks went on while the box was open.
    EXPECT_GE(skippedWhileOpen, 4);
    EXPECT_GE(othersWhileOpen, 2);
}

TEST(Scheduler, ABoxHeldOpenInOneHandlerLeavesTheOtherHandlersOfItsTickRunning)
{
    int polled = 0, boxes = 0, pollsWhileOpen = 0;
    bool closed = false;
    // "sensors" comes first and "question" after it, and the reverse: either
    // way the sensors are polled at every firing while the box stands.
    for (bool questionFirst : {false, true}) {
        Scheduler t;
        polled = boxes = pollsWhileOpen = 0;
        closed = false;
        auto sensors = [&] { ++polled; };
        auto question = [&] {
            if (boxes++ > 0) return;
            const int before = polled;
            // The box stands until the sensors have been polled three times
            // (bounded), however slow the machine.
            QEventLoop loop;  // as a message box's exec()
            QTimer poll;
            QElapsedTimer open;
            open.start();
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (polled - before >= 3 || open.elapsed() > 30000) loop.quit();
            });
            poll.start(5);
            loop.exec();
            pollsWhileOpen = polled - before;
            closed = true;
        };
        if (questionFirst) t.addHandler(Tick::Ms100, "question", question);
        t.addHandler(Tick::Ms100, "sensors", sensors);
        if (!questionFirst) t.addHandler(Tick::Ms100, "question", question);
        t.start(Tick::Ms100);
        QElapsedTimer clock;
        clock.start();
        while (!closed && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        t.stopAll();
        EXPECT_EQ(boxes, int(t.fired(Tick::Ms100))) << questionFirst;  // never entered from its own box
        EXPECT_GE(pollsWhileOpen, 3) << questionFirst;
        EXPECT_GE(t.skipped(Tick::Ms100), 3) << questionFirst;
        EXPECT_FALSE(t.running(Tick::Ms100));
    }
}

TEST(Scheduler, AFailingHandlerIsCountedAndTheTickGoesOn)
{
    Scheduler s;
    bool after = false;
    s.addHandler(Tick::S1, "throws", [] { throw std::runtime_error("broken"); });
    s.addHandler(Tick::S1, "after", [&] { after = true; });
    EXPECT_TRUE(s.fire(Tick::S1));
    EXPECT_TRUE(after);
    EXPECT_EQ(s.failures(), 1);
    EXPECT_EQ(s.lastFailure(), "1 s tick, throws: broken");
}

TEST(Scheduler, IntervalsAndWindowTimers)
{
    Scheduler s;
    const std::pair<Tick, int> intervals[] = {{Tick::Ms25, 25}, {Tick::Ms100, 100}, {Tick::Ms200, 200},
                                              {Tick::S1, 1000}, {Tick::S5, 5000},   {Tick::S10, 10000}};
    for (auto [tick, ms] : intervals) {
        EXPECT_EQ(tickInterval(tick), ms);
        s.start(tick);
        EXPECT_TRUE(s.isActive(tick));
    }
    s.stopWindowTimers();
    EXPECT_TRUE(s.isActive(Tick::Ms25));
    for (Tick t : {Tick::Ms100, Tick::Ms200, Tick::S1, Tick::S5, Tick::S10}) EXPECT_FALSE(s.isActive(t));
    s.stopAll();
    EXPECT_FALSE(s.isActive(Tick::Ms25));
}
