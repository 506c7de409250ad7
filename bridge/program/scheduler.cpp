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
        connect(timer, &QTimer::timeout, this, [this, tick] { fire(tick); });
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
    if (running_[i]) {
        ++skipped_[i];
        return false;
    }
    running_[i] = true;
    ++fired_[i];
    // Handlers may be added while a tick runs (a start-up stage registers the
    // handlers of what it builds): walk by index, not by iterator.
    for (std::size_t k = 0; k < handlers_[i].size(); ++k) {
        try {
            const Handler fn = handlers_[i][k].fn;  // a handler may add others
            fn();
        } catch (const std::exception& e) {
            ++failures_;
            lastFailure_ = std::string(tickName(tick)) + " tick, " + handlers_[i][k].name + ": " + e.what();
            emit handlerFailed(QString::fromStdString(lastFailure_));
        }
    }
    running_[i] = false;
    return true;
}

}  // namespace bridge
