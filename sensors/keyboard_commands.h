// The main program's side of the bridge keyboard's command words: the knobs
// of the bearing lines (EBL), the range markers (VRM), the keyboard dimmer
// and the radar overlay's transparency are handled here; every other
// command goes to the main window's key dispatcher.  Main thread only (the
// 25 ms tick).
#pragma once

#include <cstdint>
#include <string>

namespace core {
struct SetupRec;
}

namespace sensors {

class KeyboardMailbox;

// What the commands need of the main window.
class IKeyboardCommandHost {
public:
    virtual ~IKeyboardCommandHost() = default;
    // EBL / VRM n (1, 2): its panel is visible and its LED active.
    virtual bool EblActive(int n) const = 0;
    virtual bool VrmActive(int n) const = 0;
    // Shows a bearing ("%.1f") in `txEBL1` / `txEBL2`.
    virtual void ShowEbl(int n, const std::string& text) = 0;
    // The VRM's metres choice.
    virtual bool VrmMetres(int n) const = 0;
    // Shows a range in `txVRM1` / `txVRM2` with the unit caption of its
    // button ("m." or "NM"; the host sets it only when it differs).
    virtual void ShowVrm(int n, const std::string& text, const char* unit) = 0;
    virtual void DrawShipAndTargets() = 0;
    // Radar panel `pnRadar` and its sliders.
    virtual bool RadarPanelVisible() const = 0;
    virtual int RadarTransPosition() const = 0;  // `slRadarTrans`, 0..6
    virtual void SetRadarTransPosition(int position) = 0;
    virtual int RadarHiLiPosition() const = 0;  // `slRadarHiLi`
    // `RadarManager3::SetTransparency` when the radar manager exists.
    virtual void SetRadarTransparency(double transparency) = 0;
    // `TForm1::HandleKeyboardKey`.
    virtual void HandleKeyboardKey(int code, int low16) = 0;
};

// Command codes handled here.
enum KeyboardCommandCode : int {
    CmdEblKnob = 40,
    CmdDimmer1 = 41,
    CmdDimmer2 = 42,
    CmdDimmer3 = 43,
    CmdRadarTransparency = 44,
    CmdVrmKnob = 45,
};

class KeyboardCommands {
public:
    KeyboardCommands(const KeyboardMailbox& mailbox, IKeyboardCommandHost& host, core::SetupRec& settings)
        : mailbox_(mailbox), host_(host), settings_(settings)
    {}

    // Takes one command word and acts on it; false when there was none.
    bool HandleKeyboardCommand();
    // Acts on one command word (not 0).
    void Handle(std::int32_t word);

    float Ebl1Bearing = 0;
    float Ebl2Bearing = 0;
    float Vrm1Range = 0;
    float Vrm2Range = 0;
    std::int32_t KeyboardDimmer = 0;
    float PixelsPerNm = 0;
    bool KeyboardPresent = false;

private:
    const KeyboardMailbox& mailbox_;
    IKeyboardCommandHost& host_;
    core::SetupRec& settings_;
};

}  // namespace sensors
