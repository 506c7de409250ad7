/*
 * Keeps one ordered list of alarms and warnings and works out the counts, the box contents and the
 * viewer's copy from it on request. An entry carries two independent marks: active, while its
 * condition holds, and acknowledged, once the operator has dealt with it. Clearing and
 * acknowledging each settle one mark, and the entry is erased when both are settled. CheckDangers
 * feeds look-ahead results in through RaiseAlarm and ClearAlarm, but drops cautions by itself as
 * soon as they leave the caution list. The change callback runs inside these calls, so it can see
 * the list between two steps of a longer update.
 */
#include "alarms/alarm_manager.h"

#include <algorithm>

namespace alarms {

namespace {

// Classes whose presence ahead means the ship is standing into shallow water
// or onto an obstacle: bridge, overhead cable, deep water route part, depth
// area, depth contour, dredged area, land area.  A dredged area reaches the
// danger list only when it is shallower than the safety contour (else it is
// a caution), so there it is shallow water like a depth area.
bool isAntigroundingClass(std::int32_t cls)
{
    switch (cls) {
    case 11:
    case 21:
    case 41:
    case 42:
    case 43:
    case 46:
    case 71: return true;
    default: return false;
    }
}

constexpr std::int32_t kRestrictedAreaClass = 112;

bool counts(const TDangerObject& o, bool includeNonEnc)
{
    // Both names are compared exactly, so a database with any other name counts whatever the flag
    // says.
    return includeNonEnc || (o.DatabaseName != "World" && o.DatabaseName != "Professional+");
}

}  // namespace

AlarmManager::AlarmManager(std::function<double()> now, std::function<std::string(std::int32_t)> className)
    : now_(std::move(now)), className_(std::move(className))
{
    // Only className has a fallback. now must be callable, because Reset calls it at once and an
    // empty std::function throws.
    if (!className_) className_ = [](std::int32_t) { return std::string("Unknown object"); };
    Reset();
}

// Also puts the sound switches back to their defaults, so the owner's settings must be applied
// again afterwards. The change callback is kept but not called.
void AlarmManager::Reset()
{
    replay_ = false;
    cautionSound_ = false;
    restrictedAreaSound_ = false;
    possibleDangerSound_ = false;
    antigroundingSound_ = true;
    lastCopyTime_ = now_();
    list_.clear();
}

void AlarmManager::notify()
{
    // Sends code 0, the only one AlarmReaction::OnAlarmChange acts on. The callback gets no
    // details and has to read the new state from the manager.
    if (changeCallback_) changeCallback_(0, 0, 0, 0, std::string());
}

// Without an id the first entry in list order with this source and code matches, whatever its
// object. With an id the object must be the same too.
std::vector<TAlarm>::iterator AlarmManager::findMatch(std::int32_t source, AlarmCode code,
                                                      const std::optional<ObjectKey>& id)
{
    return std::find_if(list_.begin(), list_.end(), [&](const TAlarm& a) {
        return a.source == source && a.code == code && (!id || a.objectId == *id);
    });
}

void AlarmManager::makeRoom()
{
    // Runs before the insertion: at 100 entries one goes and the new one brings the list back to
    // 100. With 100 unacknowledged alarms nothing goes and the list grows to 101. At most one
    // entry is dropped per call, so a list that has grown is not cut back to 100 here.
    if (list_.size() < kMaxEntries) return;
    // The oldest acknowledged entry first, then the oldest inactive entry
    // that is no alarm, then the oldest warning.  An unacknowledged alarm
    // (standing, cleared or an event) is never dropped to keep the bound;
    // the list grows instead, and only at the hard limit does the oldest
    // cleared alarm (else the oldest entry) go.
    const auto first = [this](auto pred) { return std::find_if(list_.begin(), list_.end(), pred); };
    auto victim = first([](const TAlarm& a) { return a.acknowledged != 0; });
    if (victim == list_.end()) victim = first([](const TAlarm& a) { return !a.isAlarm && !a.active; });
    if (victim == list_.end()) victim = first([](const TAlarm& a) { return !a.isAlarm; });
    if (victim == list_.end()) {
        if (list_.size() < kHardLimit) return;
        victim = first([](const TAlarm& a) { return !a.active; });
        if (victim == list_.end()) victim = list_.begin();
    }
    list_.erase(victim);
}

// Keeps one entry per match. A repeated raise of a standing entry does nothing, so it neither
// sounds again nor undoes an acknowledgement. A cleared entry still waiting in the list becomes
// active again with its old raise time, text and options. A repeated event is ignored as long as
// its entry is listed.
void AlarmManager::RaiseAlarm(std::int32_t source, AlarmCode code, const std::string& text, const RaiseOptions& options)
{
    if (replay_) return;
    const auto it = findMatch(source, code, options.objectId);
    if (it != list_.end()) {
        if (!it->isEvent && !it->active) {
            it->active = 1;
            notify();
        }
        return;
    }
    makeRoom();
    list_.push_back(makeAlarmEntry(source, code, text, now_(), options));
    // Stable: entries raised in the same clock tick keep their raise order.
    std::stable_sort(list_.begin(), list_.end());
    notify();
}

// An unacknowledged entry stays listed as inactive, with its sounding mark untouched, so an alarm
// that came and went still calls for the operator. It goes when it is acknowledged.
void AlarmManager::ClearAlarm(std::int32_t source, AlarmCode code, const std::optional<ObjectKey>& id)
{
    if (replay_) return;
    const auto it = findMatch(source, code, id);
    if (it == list_.end()) return;
    if (it->acknowledged)
        list_.erase(it);
    else
        it->active = 0;
    notify();
}

// The iterator must not be used afterwards, since a cleared entry is erased here. Callers send the
// notification themselves.
void AlarmManager::acknowledgeEntry(std::vector<TAlarm>::iterator it)
{
    it->acknowledged = 1;
    it->sounding = 0;
    if (!it->active) list_.erase(it);
}

void AlarmManager::Acknowledge(std::int32_t source, AlarmCode code, const std::optional<ObjectKey>& id)
{
    if (replay_) return;
    const auto it = findMatch(source, code, id);
    if (it == list_.end()) return;
    acknowledgeEntry(it);
    notify();
}

// Searches in the same order as GetBoxState: alarms, then sounding warnings, then silent ones. The
// entry acknowledged is therefore the one the box is showing, and the two orders must be changed
// together.
void AlarmManager::AcknowledgeNext()
{
    auto pick = std::find_if(list_.begin(), list_.end(),
                             [](const TAlarm& a) { return !a.acknowledged && isAlarmCode(a.code); });
    if (pick == list_.end())
        pick = std::find_if(list_.begin(), list_.end(),
                            [](const TAlarm& a) { return !a.acknowledged && isWarningCode(a.code) && a.sounding; });
    if (pick == list_.end())
        pick = std::find_if(list_.begin(), list_.end(),
                            [](const TAlarm& a) { return !a.acknowledged && isWarningCode(a.code); });
    if (pick == list_.end()) return;
    acknowledgeEntry(pick);
    notify();
}

void AlarmManager::AcknowledgeUntil(std::optional<double> time)
{
    // Without a time the limit is the last CopyAlarms call, so what was raised after the viewer's
    // copy stays unacknowledged. With a copy at 10.50, an entry raised at 10.50 is handled and one
    // at 10.51 is not.
    const double limit = time ? *time : lastCopyTime_;
    bool handled = false;
    for (auto it = list_.begin(); it != list_.end();) {
        if (!it->acknowledged && it->raiseTime <= limit) {
            handled = true;
            if (it->active) {
                // The sounding mark may stay set, as GetBoxState reads it only for unacknowledged
                // entries.
                it->acknowledged = 1;
            } else {
                // erase returns the next entry, so the increment below must be skipped or that
                // entry would be missed.
                it = list_.erase(it);
                continue;
            }
        }
        ++it;
    }
    if (handled) notify();
}

bool AlarmManager::GetBoxState(BoxState& box) const
{
    // Looks at acknowledged entries too: the danger state lasts as long as the condition, not
    // until the operator reacts. It is filled in even when the result is false.
    box.danger = std::any_of(list_.begin(), list_.end(), [](const TAlarm& a) {
        return a.active && (a.code == code::Antigrounding || a.code == code::PossibleDanger);
    });
    box.alarmShown = false;
    box.sounding = false;
    box.quiet = true;
    const auto n = std::count_if(list_.begin(), list_.end(), [](const TAlarm& a) { return isAlarmCode(a.code); });

    auto show = [&box](const TAlarm& a, bool alarmShown, bool sounding) {
        box.alarmShown = alarmShown;
        box.sounding = sounding;
        box.quiet = false;
        box.text = a.boxText;
        box.fontSize = a.boxFontSize;
    };
    for (const auto& a : list_) {
        if (!a.acknowledged && isAlarmCode(a.code)) {
            show(a, true, a.sounding != 0);
            box.copy = a;
            return true;
        }
    }
    for (const auto& a : list_) {
        if (!a.acknowledged && isWarningCode(a.code) && a.sounding) {
            show(a, false, true);
            return true;
        }
    }
    for (const auto& a : list_) {
        if (!a.acknowledged && isWarningCode(a.code)) {
            show(a, false, a.sounding != 0);
            return true;
        }
    }
    // Replay is announced only once nothing is left to acknowledge, so it never hides a waiting
    // alarm or warning.
    if (replay_) {
        box.alarmShown = true;
        box.text = "  Replay !";
        box.fontSize = 32;
        return true;
    }
    // The alarms left here are all acknowledged, so the box shows them without sound. One alarm
    // shows its own text, two or more the collective text. Acknowledged warnings alone show
    // nothing.
    if (n >= 1) {
        const auto& oldest =
            *std::find_if(list_.begin(), list_.end(), [](const TAlarm& a) { return isAlarmCode(a.code); });
        box.alarmShown = true;
        box.text = n >= 2 ? std::string("   ALARMS") : oldest.boxText;
        box.fontSize = n >= 2 ? 32 : oldest.boxFontSize;
        box.copy = oldest;
        return true;
    }
    return false;
}

void AlarmManager::CopyAlarms(std::vector<TAlarm>& destination, double* time)
{
    destination.assign(list_.rbegin(), list_.rend());
    // This stamp is the default limit of AcknowledgeUntil, so a copy made for another purpose also
    // widens what the next acknowledgement covers.
    lastCopyTime_ = now_();
    if (time) *time = lastCopyTime_;
}

void AlarmManager::Count(std::int32_t& alarms, std::int32_t& warnings, std::int32_t* unacknowledged) const
{
    alarms = static_cast<std::int32_t>(
        std::count_if(list_.begin(), list_.end(), [](const TAlarm& a) { return isAlarmCode(a.code); }));
    // Whatever is not an alarm code counts as a warning, including cleared entries that still wait
    // for acknowledgement.
    warnings = static_cast<std::int32_t>(list_.size()) - alarms;
    if (unacknowledged)
        *unacknowledged = static_cast<std::int32_t>(
            std::count_if(list_.begin(), list_.end(), [](const TAlarm& a) { return !a.acknowledged; }));
}

bool AlarmManager::IsUnacknowledged(AlarmCode c) const
{
    return std::any_of(list_.begin(), list_.end(), [c](const TAlarm& a) { return a.code == c && !a.acknowledged; });
}

// A null list means no news and leaves its alarms as they are, while an empty list says that
// nothing was found and ends them.
void AlarmManager::CheckDangers(const std::vector<TDangerObject>* dangerList,
                                const std::vector<TDangerObject>* cautionList, bool includeNonEnc)
{
    if (replay_) return;
    if (dangerList) {
        bool antigrounding = false;
        bool possible = false;
        for (const auto& o : *dangerList) {
            if (!counts(o, includeNonEnc)) continue;
            if (isAntigroundingClass(o.ClassCode)) {
                antigrounding = true;
                // One such object settles the outcome, as antigrounding replaces the
                // possible-danger alarm. With classes 112 and 42 in the list both flags are set,
                // yet only antigrounding is raised and the other is cleared.
                break;
            }
            possible = true;
        }
        if (antigrounding) {
            RaiseOptions opt;
            opt.sound = antigroundingSound_;
            RaiseAlarm(1, code::Antigrounding, "Antigrounding Alarm", opt);
        } else {
            ClearAlarm(1, code::Antigrounding);
        }
        if (possible && !antigrounding) {
            RaiseOptions opt;
            opt.sound = possibleDangerSound_;
            RaiseAlarm(1, code::PossibleDanger, "Possibly dangerous objects, see danger list", opt);
        } else {
            ClearAlarm(1, code::PossibleDanger);
        }
    }
    if (cautionList) {
        const bool hadCautions =
            std::any_of(list_.begin(), list_.end(), [](const TAlarm& a) { return a.code == code::Caution; });
        // Mark and sweep: every caution is marked inactive, those found again are marked active,
        // and the rest are erased at the end. Marks are set directly to avoid a notification for
        // each object.
        for (auto& a : list_) {
            if (a.code == code::Caution) a.active = 0;
        }
        bool notChecking = false;
        for (const auto& o : *cautionList) {
            if (!counts(o, includeNonEnc)) continue;
            // An area the engine could not check has no object behind it:
            // no object caution, but the look-ahead is not checking there.
            if (o.ClassCode == kCheckImpossibleClass) {
                notChecking = true;
                continue;
            }
            // Also catches an object listed twice, whose second occurrence finds the entry just
            // raised.
            const auto it = std::find_if(list_.begin(), list_.end(), [&](const TAlarm& a) {
                return a.code == code::Caution && a.objectId == o.ObjectId;
            });
            if (it != list_.end()) {
                it->active = 1;
                continue;
            }
            RaiseOptions opt;
            // A restricted area sounds if either switch is on, other classes only with the general
            // caution switch.
            opt.sound = (o.ClassCode == kRestrictedAreaClass && restrictedAreaSound_) ? true : cautionSound_;
            opt.objectId = o.ObjectId;
            opt.extraText = o.DatabaseName;
            RaiseAlarm(1, code::Caution, className_(o.ClassCode), opt);
        }
        // However many areas failed, one entry stands for them. It sounds whatever the switches
        // say, and an acknowledged one stays acknowledged until a pass without failed areas
        // removes it.
        if (notChecking) {
            const auto it = std::find_if(list_.begin(), list_.end(), [](const TAlarm& a) {
                return a.code == code::Caution && a.objectId == kNotCheckingKey;
            });
            if (it != list_.end()) {
                it->active = 1;
            } else {
                RaiseOptions opt;
                opt.sound = true;
                opt.objectId = kNotCheckingKey;
                RaiseAlarm(1, code::Caution, kNotCheckingText, opt);
            }
        }
        // Unlike ClearAlarm, this removes unacknowledged cautions too.
        std::erase_if(list_, [](const TAlarm& a) { return a.code == code::Caution && !a.active; });
        // Covers the marks and removals made without notice. Had there been no cautions before,
        // nothing could have lapsed, and RaiseAlarm has already reported the new ones.
        if (hadCautions) notify();
    }
}

// The list is kept through a replay. The notification is needed because the replay text in the box
// depends on this flag.
void AlarmManager::SetReplay(bool on)
{
    if (replay_ == on) return;
    replay_ = on;
    notify();
}

}  // namespace alarms
