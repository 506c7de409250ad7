// The target table's hooks into the running program: the selected target
// (the program's), and the target dialog the window binds once it has made
// it (received safety messages and transponder alarms go to its message
// panel), and the chart orientation the radar sentences read and change
// (the orientation selector, the radar-following rotation and the requests
// it raises).  Without a bound dialog the dialog's parts do nothing.
#pragma once

#include "sensors/target_table.h"

#include <functional>
#include <string>

namespace bridge {

class TargetWindowHooks final : public sensors::NullTargetWindowHooks {
public:
    // The target dialog's side, set by the window (each may be empty).
    struct Dialog {
        std::function<bool()> visible;
        std::function<void()> update;  // TArpaDlg::Update
        std::function<void()> show;    // TArpaDlg::ShowTarget
        std::function<void(const std::string& header, const std::string& text)> safetyMessage;
        std::function<void(const std::string& header, const std::string& text)> transponderAlarm;
        std::function<void(int hz, int ms)> beep;
    };
    // The program's side.
    std::function<int&()> selected;
    std::function<void(const std::string& text, const std::string& caption)> warning;
    // The orientation selector `DispMode`'s item, `ChartRotateMode`, and the
    // two requests: `ChartRotateChanged` and a full redraw of the main view.
    std::function<int()> dispMode;
    std::function<bool()> rotateMode;
    std::function<void()> rotateChanged;
    std::function<void()> mainViewDrawn;

    void bindDialog(Dialog dialog) { dialog_ = std::move(dialog); }

    bool TargetDialogVisible() const override { return dialog_.visible && dialog_.visible(); }
    int SelectedTarget() const override { return selected ? selected() : -1; }
    void SetSelectedTarget(int slot) override
    {
        if (selected) selected() = slot;
    }
    void UpdateTargetDialog() override
    {
        if (dialog_.update) dialog_.update();
    }
    void ShowTargetDialog() override
    {
        if (dialog_.show) dialog_.show();
    }
    void ShowSafetyMessage(const char* header, const char* text) override
    {
        if (dialog_.safetyMessage) dialog_.safetyMessage(header, text);
    }
    void ShowTransponderAlarm(const char* header, const char* text) override
    {
        if (dialog_.transponderAlarm) dialog_.transponderAlarm(header, text);
    }
    int DispModeIndex() const override { return dispMode ? dispMode() : 0; }
    bool ChartRotateMode() const override { return rotateMode && rotateMode(); }
    void SetChartRotateChanged() override
    {
        if (rotateChanged) rotateChanged();
    }
    void SetMainViewDrawn() override
    {
        if (mainViewDrawn) mainViewDrawn();
    }
    void WarningBox(const char* text, const char* caption) override
    {
        if (warning) warning(text, caption);
    }
    void Beep(int hz, int ms) override
    {
        if (dialog_.beep) dialog_.beep(hz, ms);
    }

private:
    Dialog dialog_;
};

}  // namespace bridge
