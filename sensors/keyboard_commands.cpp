/*
 * Turns 32-bit keyboard words into changes of bearings, ranges, dimmer level and radar
 * transparency. `HandleKeyboardCommand` takes one word per call and `Handle` splits it into a code
 * and a signed step. The knob values live in this object, while the host draws them and the
 * mailbox carries the dimmer text back to the keyboard.
 */
#include "sensors/keyboard_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/formatting.h"
#include "core/setup_rec.h"
#include "sensors/mailbox_binding.h"

namespace sensors {

bool KeyboardCommands::HandleKeyboardCommand()
{
    const std::int32_t word = mailbox_.GetCmd();
    if (word == 0) return false;
    Handle(word);
    return true;
}

void KeyboardCommands::Handle(std::int32_t word)
{
    // Shifted as unsigned so that the top bit is not smeared down. 0x002800FE gives code 40 and,
    // below, step -2.
    const int code = int(std::uint32_t(word) >> 16);
    const int v = std::int8_t(std::uint8_t(word & 0xFF));
    char text[32];
    switch (code) {
    case CmdEblKnob: {
        // The sign survives the squaring and fast turns count more: step 2 moves 0.4 degrees, step
        // -10 moves -10.
        const float d = float(v * std::abs(v)) * 0.1f;
        int n = 0;
        if (host_.EblActive(1))
            n = 1;
        else if (host_.EblActive(2))
            n = 2;
        if (n == 0) return;
        float& b = n == 1 ? Ebl1Bearing : Ebl2Bearing;
        b += d;
        if (b >= 360.0f) b -= 360.0f;
        if (b < 0.0f) b += 360.0f;
        std::snprintf(text, sizeof text, "%.1f", double(b));
        host_.ShowEbl(n, text);
        host_.DrawShipAndTargets();
        return;
    }
    case CmdDimmer1:
    case CmdDimmer2:
    case CmdDimmer3:
        if (!KeyboardPresent) return;
        KeyboardDimmer = std::clamp(KeyboardDimmer + 10 * v, 0, 255);
        std::snprintf(text, sizeof text, "A01,%03d", int(KeyboardDimmer));
        mailbox_.PutString(text);
        return;
    case CmdRadarTransparency: {
        if (!host_.RadarPanelVisible()) return;
        int pos = host_.RadarTransPosition();
        if (v > 0 && pos < 6)
            host_.SetRadarTransPosition(++pos);
        else if (v < 0 && pos > 0)
            host_.SetRadarTransPosition(--pos);
        double transparency;
        // The setting keeps the slider position plus an offset, not the position itself. Positions
        // 0 to 6 give 0.4 to 1.0 with this offset and 0.3 to 0.6 in the other branch.
        settings_.radar_transp = pos + 4;
        if (host_.RadarHiLiPosition() == 2) {
            transparency = settings_.radar_transp * 0.1;
        } else {
            settings_.radar_transp = pos + 6;
            transparency = settings_.radar_transp * 0.05;
        }
        host_.SetRadarTransparency(transparency);
        return;
    }
    case CmdVrmKnob: {
        // Without a chart scale yet the knob moves nothing.
        const double d = PixelsPerNm > 0 ? double(v * std::abs(v)) / double(PixelsPerNm) : 0.0;
        int n = 0;
        if (host_.VrmActive(1))
            n = 1;
        else if (host_.VrmActive(2))
            n = 2;
        if (n == 0) return;
        float& r = n == 1 ? Vrm1Range : Vrm2Range;
        // `d` is the squared step in pixels turned into miles: step 5 at 100 pixels per mile adds
        // 0.25 NM.
        r = float(r + d);
        if (r < 0.0f) r = 0.0f;
        std::string distance;
        const bool metres = core::FormatDistance(host_.VrmMetres(n), double(r), distance);
        host_.ShowVrm(n, distance, metres ? "m." : "NM");
        host_.DrawShipAndTargets();
        return;
    }
    default: host_.HandleKeyboardKey(code, int(word & 0xFFFF)); return;
    }
}

}  // namespace sensors
