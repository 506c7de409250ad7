// The program-wide start-up flags and the request flags the ticks consume.
// Request flags that the chart views' drawing and worker threads set are
// atomics; the others are set and cleared on the main thread only.
#pragma once

#include <atomic>
#include <cstdint>

namespace bridge {

struct StartupFlags {
    bool FormsCreated = false;        // the forms exist; while false no tick does anything
    bool SystemInitialised = false;   // stage 2 has begun
    bool StartupDone = false;         // stage 3 completed
    bool FatalStop = false;           // a fatal message stopped the program
    bool KeyboardPresent = false;     // the bridge keyboard answered
    bool Maximised = false;           // stage 4 completed
    std::int32_t SettingsState = -1;  // 99 while the settings go into the controls
};

// Set by the chart views' owner callbacks (drawing and worker threads) and
// taken by the 100 ms tick.
struct ViewFlags {
    std::atomic<bool> FirstChartDrawn{false};
    std::atomic<bool> MainViewDrawn{false};
    std::atomic<bool> MainViewEvent{false};
    std::atomic<bool> MiniViewDrawn{false};
    std::atomic<bool> ServerViewDrawn{false};
    std::atomic<bool> RadarRedrawReq{false};
    std::atomic<bool> MiniViewEvent{false};
    std::atomic<bool> RouteChangedFlag{false};
    std::atomic<std::int32_t> ShipOutOfViewSecs{0};
    // The look-ahead hand-over: a newer result replaces one not yet taken.
    std::atomic<std::int32_t> LookAheadValue{0};
    std::atomic<std::int32_t> LookAheadView{0};
    // Database list changed (code 6): the data-set list is refreshed by the tick.
    std::atomic<bool> DataSetListChanged{false};
};

// Requests of the main thread, consumed by the 100 ms tick.
struct TickRequests {
    bool ChartRedrawReq = false;
    bool SchemeChangeReq = false;
    bool AutoOnReq = false;
    bool WpPanelDirty = false;
    bool InspectorRefresh = false;
    bool MiniLayoutReq = false;
    bool PointerCentreReq = false;
    std::int32_t RedrawRequest = 0;  // seconds until the chart settings are re-applied
    std::int32_t OwnShipPassCountdown = 0;
    bool OwnPosKnown = false;
    bool TargetBlinkPhase = false;
    bool TickAlive = false;
    std::int32_t HousekeepingMark = 0;
    std::int32_t GpsStatusSignature = 0;
    float LastShownDepth = -12345.0f;
    std::int32_t DangerListText = 0;
    std::int32_t DangerView = 0;
    bool DangerHighlightOn = false;
};

}  // namespace bridge
