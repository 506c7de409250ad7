#include "bridge/program/scheduler.h"

#include <QTimer>

#include <exception>

namespace bridge {

int tickInterval(Tick tick)
{
    switch (tick) {
    case Tick::Ms25: return 25;
    case Tick::Ms100: return 100;
    case Tick::Ms200: return 200;
    case Tick::S1: return 1000;
    case Tick::S5: return 5000;
    case Tick::S10: return 10000;
    }
    return 1000;
}

const char* tickName(Tick tick)
{
    switch (tick) {
    case Tick::Ms25: return "25 ms";
    case Tick::Ms100: return "100 ms";
    case Tick::Ms200: return "200 ms";
    case Tick::S1: return "1 s";
    case Tick::S5: return "5 s";
    case Tick::S10: return "10 s";
    }
    return "?";
}

Scheduler::Scheduler(QObject* parent) : QObject(parent)
{
    for (int i = 0; i < kTickCount; ++i) {
        const Tick tick = Tick(i);
        auto* timer = new QTimer(this);
        timer->setInterval(tickInterval(tick));
        timer->setTimerType(tick == Tick::Ms25 || tick == Tick::Ms100 ? Qt::PreciseTimer : Qt::CoarseTimer);
        // The timer's own event only posts the firing: Qt never delivers a
        // timer's event inside its own delivery, so a box opened by a handler
        // straight from it would stop the timer for as long as it stands.
        // Posted, the firing runs from the event queue, and a box's event
        // loop delivers the timer, and the next firing, as usual.
        connect(timer, &QTimer::timeout, this, [this, tick] {
            const std::size_t i = index(tick);
            if (posted_[i]) return;  // one firing waits at most
            posted_[i] = true;
            QMetaObject::invokeMethod(
                this,
                [this, tick] {
                    posted_[index(tick)] = false;
                    // Switched off since (switch-off, fatal stop): no more work.
                    if (timers_[index(tick)]->isActive()) fire(tick);
                },
                Qt::QueuedConnection);
        });
        timers_[std::size_t(i)] = timer;
    }
}

Scheduler::~Scheduler() { stopAll(); }

int Scheduler::addHandler(Tick tick, std::string name, Handler handler)
{
    auto& list = handlers_[index(tick)];
    list.push_back({std::move(name), std::move(handler)});
    return int(list.size()) - 1;
}

std::vector<std::string> Scheduler::handlerNames(Tick tick) const
{
    std::vector<std::string> out;
    for (const auto& e : handlers_[index(tick)]) out.push_back(e.name);
    return out;
}

void Scheduler::start(Tick tick) { timers_[index(tick)]->start(); }
void Scheduler::stop(Tick tick) { timers_[index(tick)]->stop(); }
bool Scheduler::isActive(Tick tick) const { return timers_[index(tick)]->isActive(); }

void Scheduler::stopAll()
{
    for (QTimer* t : timers_)
        if (t) t->stop();
}

void Scheduler::stopWindowTimers()
{
    for (Tick t : {Tick::Ms100, Tick::Ms200, Tick::S1, Tick::S5, Tick::S10}) stop(t);
}

bool Scheduler::fire(Tick tick)
{
    const std::size_t i = index(tick);
    // Fired again from a box's event loop inside one of the tick's handlers.
    if (depth_[i] > 0)
        ++skipped_[i];
    else
        ++fired_[i];
    ++depth_[i];
    bool all = true;
    // Handlers may be added while a tick runs (a start-up stage registers the
    // handlers of what it builds): walk by index, not by iterator.
    for (std::size_t k = 0; k < handlers_[i].size(); ++k) {
        if (handlers_[i][k].busy) {
            all = false;  // its box stands: one box, never a second on top
            continue;
        }
        handlers_[i][k].busy = true;
        try {
            const Handler fn = handlers_[i][k].fn;  // a handler may add others
            fn();
        } catch (const std::exception& e) {
            ++failures_;
            lastFailure_ = std::string(tickName(tick)) + " tick, " + handlers_[i][k].name + ": " + e.what();
            emit handlerFailed(QString::fromStdString(lastFailure_));
        }
        handlers_[i][k].busy = false;
    }
    --depth_[i];
    return all;
}

}  // namespace bridge
