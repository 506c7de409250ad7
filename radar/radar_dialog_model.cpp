/*
 * Keeps the dialog's controls, the stored settings and the radar manager in step. Reads bring
 * stored values into the controls' ranges without changing the record. Handlers store the new
 * value first, then pass it to the manager where it concerns one, and the texts they return are
 * built from what was stored.
 */
#include "radar/radar_dialog_model.h"

#include "radar/radar_manager.h"

#include <algorithm>
#include <cstdio>

namespace radar {

int RadarDialogModel::head() const { return std::clamp<std::int32_t>(rec_.radar_head, -100, 100); }
int RadarDialogModel::range() const { return std::clamp<std::int32_t>(rec_.radar_range, -200, 200); }
int RadarDialogModel::select() const { return std::clamp<int>(rec_.radar_select, 1, 8); }

std::string RadarDialogModel::addressShown() const
{
    return simulator_ ? settings_.simulatorOr(ownAddress_) : radarAddress(rec_);
}

std::string RadarDialogModel::headText(int position)
{
    char text[32];
    std::snprintf(text, sizeof text, " %.1f \xC2\xB0", position * 0.1);
    return text;
}

std::string RadarDialogModel::rangeText(int position) { return " " + std::to_string(position) + " m."; }
std::string RadarDialogModel::timeText(std::int64_t ms) { return std::to_string(ms) + " ms."; }
std::string RadarDialogModel::skipText(std::int64_t skipped) { return "skip: " + std::to_string(skipped); }

void RadarDialogModel::applyCorrection() const
{
    // The record holds tenths of a degree and the manager takes degrees: -25 becomes -2.5. Without
    // a manager the values are only stored.
    if (manager_ != nullptr) manager_->SetCorrection(rec_.radar_range, rec_.radar_head * 0.1);
}

std::string RadarDialogModel::headChanged(int position)
{
    // Clamped before it is stored, so label, record and overlay agree: 150 becomes 100, shown as
    // 10.0 degrees.
    rec_.radar_head = std::clamp(position, -100, 100);
    applyCorrection();
    return headText(rec_.radar_head);
}

std::string RadarDialogModel::rangeChanged(int position)
{
    rec_.radar_range = std::clamp(position, -200, 200);
    applyCorrection();
    return rangeText(rec_.radar_range);
}

void RadarDialogModel::addressEdited(const std::string& text)
{
    if (simulator_) {
        settings_.simulatorAddress = text.substr(0, core::kAddressTextSize - 1);
    } else {
        setRadarAddress(rec_, text);
    }
}

std::string RadarDialogModel::selectChanged(int value)
{
    const int v = std::clamp(value, 1, 8);
    rec_.radar_select = static_cast<std::uint8_t>(v);
    setRadarAddress(rec_, settings_.planAddress(v));
    // While the simulator is on this still returns the simulator's address, not the one just
    // planned for the chosen radar.
    return addressShown();
}

std::string RadarDialogModel::simulatorClicked(bool checked)
{
    simulator_ = checked;
    if (manager_ != nullptr) manager_->SetNetworkSource(checked);
    return addressShown();
}

}  // namespace radar
