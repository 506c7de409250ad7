// What the radar overlay correction dialog does with its controls: the
// heading and range corrections (applied to the radar manager at once), the
// choice of radar and its address, and the switch to the simulator's stream.
// The dialog binds it; populating the controls runs none of these handlers.
#pragma once

#include "core/setup_rec.h"
#include "radar/radar_settings.h"

#include <cstdint>
#include <string>

namespace radar {

class RadarManager3;

class RadarDialogModel {
public:
    RadarDialogModel(core::SetupRec& rec, RadarSettings& settings) : rec_(rec), settings_(settings) {}

    void setManager(RadarManager3* manager) { manager_ = manager; }
    // The station's own address: the simulator's when none is set.
    void setOwnAddress(std::string address) { ownAddress_ = std::move(address); }

    // Control values from the settings.
    int head() const;    // -100..100 tenths of a degree
    int range() const;   // -200..200 metres
    int select() const;  // 1..8
    bool simulator() const { return simulator_; }
    std::string addressShown() const;
    // The switch as the settings start it (no handler runs).
    void setSimulator(bool on) { simulator_ = on; }
    // Where the next start of the overlay connects: the simulator's address
    // while the simulator switch is on, else the stored radar address; the
    // port of the settings.
    std::string sourceAddress() const { return addressShown(); }
    std::string sourcePort() const { return settings_.portText(); }

    // Handlers; each returns the text its label or edit shows next.
    std::string headChanged(int position);
    std::string rangeChanged(int position);
    void addressEdited(const std::string& text);
    std::string selectChanged(int value);
    std::string simulatorClicked(bool checked);

    static std::string headText(int position);   // " -10.0 °" (the degree sign in UTF-8)
    static std::string rangeText(int position);  // " 200 m."
    static std::string timeText(std::int64_t ms);
    static std::string skipText(std::int64_t skipped);

private:
    void applyCorrection() const;

    core::SetupRec& rec_;
    RadarSettings& settings_;
    RadarManager3* manager_ = nullptr;
    std::string ownAddress_ = "127.0.0.1";
    bool simulator_ = false;
};

}  // namespace radar
