// The alarm box as model state: what the alarm reaction tells the main
// window (the notice text and colours, the counters, the alert button, the
// alarm list's visibility) is kept here and announced by signals; the main
// window binds the notice panel and the alarm list to it.  Also the sensor
// layer's alarm sink over the alarm manager.
#pragma once

#include "alarms/alarm_reaction.h"
#include "bridge/presentation/colour_scheme.h"
#include "sensors/hooks.h"

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>

#include <functional>

namespace bridge {

// The alarm box's background and text as shown, in the scheme's colours.
// An alarm: the alarm red (entry 9) with the yellow text (entry 11), or with
// black where the yellow does not read on the red (the full red by day); a
// warning: black on the yellow; at rest the window's button face and text.
// The blink's other phase (the text asked in another colour than the box's
// own) shows the same two colours swapped: the box reads in both phases and
// the whole of it changes, on the bright red by day as on the dark red at
// night.
struct NoticeColours {
    QColor background;
    QColor text;
};
NoticeColours noticeColours(alarms::BoxColour background, alarms::BoxColour text, const OverlayColourTable& table,
                            const QPalette& palette);

class AlarmBoxModel final : public QObject, public alarms::IAlarmHost {
    Q_OBJECT
public:
    explicit AlarmBoxModel(QObject* parent = nullptr) : QObject(parent) {}

    // IAlarmHost
    void setNotice(alarms::BoxColour background, alarms::BoxColour text, std::int32_t fontSize,
                   const std::string& boxText) override;
    void setNoticeTextColour(alarms::BoxColour text) override;
    void setCounters(std::int32_t alarms, std::int32_t warnings) override;
    void setAlertButtonEnabled(bool enabled) override;
    bool alertButtonDown() const override { return alertButtonDown_; }
    bool alarmListVisible() const override { return alarmListVisible_; }
    void refreshAlarmList() override { emit alarmListRefresh(); }
    void setAlarmListVisible(bool visible) override;
    bool hidePanelTicked() const override { return hidePanelTicked_; }
    void showMainPanel() override { emit mainPanelShowRequested(); }
    void requestChartRedraw() override
    {
        if (onChartRedraw) onChartRedraw();
    }
    void requestChartSettings() override
    {
        if (onChartSettings) onChartSettings();
    }
    std::int32_t pendingCriticalPoint() const override { return pendingCriticalPoint_; }
    void steadyCriticalPoint(std::int32_t) override { pendingCriticalPoint_ = 0; }
    std::int32_t targetSlotCount() const override { return targetDanger ? 2000 : 0; }
    std::int8_t targetDangerState(std::int32_t slot) const override
    {
        return targetDanger ? targetDanger(slot) : std::int8_t(0);
    }
    void setTargetDangerState(std::int32_t slot, std::int8_t state) override
    {
        if (setTargetDanger) setTargetDanger(slot, state);
    }
    void freeTargetSlot(std::int32_t slot) override
    {
        if (freeTarget) freeTarget(slot);
    }

    // Window side.
    void setAlertButtonDown(bool down) { alertButtonDown_ = down; }
    void setHidePanelTicked(bool ticked) { hidePanelTicked_ = ticked; }
    void setPendingCriticalPoint(std::int32_t index) { pendingCriticalPoint_ = index; }

    // State.
    alarms::BoxColour background() const { return background_; }
    alarms::BoxColour textColour() const { return text_; }
    std::int32_t fontSize() const { return fontSize_; }
    const QString& text() const { return boxText_; }
    std::int32_t alarms() const { return alarms_; }
    std::int32_t warnings() const { return warnings_; }
    bool alertButtonEnabled() const { return alertEnabled_; }

    // Bound by the program: the chart requests and the target table.
    std::function<void()> onChartRedraw;
    std::function<void()> onChartSettings;
    std::function<std::int8_t(std::int32_t)> targetDanger;
    std::function<void(std::int32_t, std::int8_t)> setTargetDanger;
    std::function<void(std::int32_t)> freeTarget;

signals:
    void noticeChanged();
    void countersChanged();
    void alertButtonChanged();
    void alarmListVisibilityChanged(bool visible);
    void alarmListRefresh();
    void mainPanelShowRequested();

private:
    alarms::BoxColour background_ = alarms::BoxColour::ButtonFace;
    alarms::BoxColour text_ = alarms::BoxColour::WindowText;
    std::int32_t fontSize_ = 0;
    QString boxText_;
    std::int32_t alarms_ = 0, warnings_ = 0;
    bool alertEnabled_ = false;
    bool alertButtonDown_ = false;
    bool alarmListVisible_ = false;
    bool hidePanelTicked_ = false;
    std::int32_t pendingCriticalPoint_ = 0;
};

// The sensor layer's alarms go to the alarm manager.
class ManagerAlarmSink final : public sensors::IAlarmSink {
public:
    ManagerAlarmSink(alarms::AlarmManager& manager, std::function<alarms::AlarmReaction*()> reaction)
        : manager_(manager), reaction_(std::move(reaction))
    {}
    void RaiseAlarm(int source, int code, const char* text) override
    {
        manager_.RaiseAlarm(source, alarms::AlarmCode(code), text ? text : "");
    }
    void ClearAlarm(int source, int code) override { manager_.ClearAlarm(source, alarms::AlarmCode(code)); }
    void AcknowledgeAlarm(int, int) override
    {
        if (auto* r = reaction_ ? reaction_() : nullptr)
            r->AcknowledgeAlarm(true, true);
        else
            manager_.AcknowledgeUntil(manager_.now());
    }

private:
    alarms::AlarmManager& manager_;
    std::function<alarms::AlarmReaction*()> reaction_;
};

}  // namespace bridge
