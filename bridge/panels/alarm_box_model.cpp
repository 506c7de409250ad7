/*
 * Chooses the notice's two colours from the scheme's table and keeps the alarm state that the
 * window shows. The setters here store the new values before they emit, so a slot that reads the
 * getters already sees them.
 */
#include "bridge/panels/alarm_box_model.h"

namespace bridge {

NoticeColours noticeColours(alarms::BoxColour background, alarms::BoxColour text, const OverlayColourTable& table,
                            const QPalette& palette)
{
    using alarms::BoxColour;
    ColourPair pair;
    BoxColour ownText;
    switch (background) {
    case BoxColour::Alarm:
        pair = readablePair({table.entry(9)}, {table.entry(11), 0x000000});
        ownText = BoxColour::Warning;
        break;
    case BoxColour::Warning:
        pair = readablePair({table.entry(11)}, {0x000000, table.entry(3)});
        ownText = BoxColour::Black;
        break;
    // At rest the text argument is ignored, so the box looks the same in both blink phases.
    default: return {palette.color(QPalette::Button), palette.color(QPalette::WindowText)};
    }
    // The text colour asked for tells the phase: an alarm with Warning text, or a warning with
    // Black text, gets the pair as chosen.
    if (text == ownText) return {fromColorRef(pair.background), fromColorRef(pair.text)};
    // An alarm's other phase is still an alarm's: its red as the text on
    // black (lifted where it does not read there), never a yellow box that
    // looks like a warning's.
    if (background == BoxColour::Alarm)
        return {QColor(Qt::black), fromColorRef(standingOut(table.entry(9), {0x000000}, kReadableContrast))};
    // Only a warning's other phase gets here, since an alarm has returned above.
    return {fromColorRef(pair.text), fromColorRef(pair.background)};
}

void AlarmBoxModel::setNotice(alarms::BoxColour background, alarms::BoxColour text, std::int32_t fontSize,
                              const std::string& boxText)
{
    background_ = background;
    text_ = text;
    fontSize_ = fontSize;
    boxText_ = QString::fromStdString(boxText);
    // Emitted even when nothing differs, unlike the setters below, which return early on an
    // unchanged value and so spare the window needless updates.
    emit noticeChanged();
}

void AlarmBoxModel::setNoticeTextColour(alarms::BoxColour text)
{
    if (text == text_) return;
    text_ = text;
    emit noticeChanged();
}

void AlarmBoxModel::setCounters(std::int32_t alarms, std::int32_t warnings)
{
    if (alarms == alarms_ && warnings == warnings_) return;
    alarms_ = alarms;
    warnings_ = warnings;
    emit countersChanged();
}

void AlarmBoxModel::setAlertButtonEnabled(bool enabled)
{
    if (enabled == alertEnabled_) return;
    alertEnabled_ = enabled;
    emit alertButtonChanged();
}

void AlarmBoxModel::setAlarmListVisible(bool visible)
{
    if (visible == alarmListVisible_) return;
    alarmListVisible_ = visible;
    emit alarmListVisibilityChanged(visible);
}

}  // namespace bridge
