/*
 * Gives a new sensor context its starting state and keeps its table from sentence number to
 * handler. The constructor installs the own-ship handlers itself, so a later setHandler call can
 * replace or remove them.
 */
#include "sensors/nmea_context.h"

#include "sensors/sentence_handlers.h"

namespace sensors {

NmeaContext::NmeaContext(core::SetupRec& s, IAlarmSink& a, IMainWindowHooks& w, platform::IClock& c)
    : settings(s), alarms(a), window(w), clock(c)
{
    SensorTimeout.fill(-1);
    SensorTimeout[CounterStreamer] = 1;
    SensorTimeout[CounterStreamerPositions] = 1;
    own.WindSpeedTrue = -1.0f;  // no wind data yet
    InstallOwnShipHandlers(*this);
}

void NmeaContext::setHandler(int sentenceId, SentenceHandler h)
{
    // Number 0 means no sentence and never gets a handler; numbers outside the table are ignored
    // silently.
    if (sentenceId > 0 && sentenceId < kSentenceIds) handlers_[std::size_t(sentenceId)] = h;
}

SentenceHandler NmeaContext::handler(int sentenceId) const
{
    // A null result also comes from a valid number without a handler, such as SidTTM after
    // construction, so callers must test for it.
    if (sentenceId <= 0 || sentenceId >= kSentenceIds) return nullptr;
    return handlers_[std::size_t(sentenceId)];
}

void InstallOwnShipHandlers(NmeaContext& ctx)
{
    ctx.setHandler(SidGGA, HandleGgaGns);
    ctx.setHandler(SidGNS, HandleGgaGns);
    ctx.setHandler(SidGLL, HandleGll);
    ctx.setHandler(SidRMC, HandleRmc);
    ctx.setHandler(SidZDA, HandleZda);
    ctx.setHandler(SidDTM, HandleDtm);
    ctx.setHandler(SidVTG, HandleVtg);
    ctx.setHandler(SidHDT, HandleHdt);
    ctx.setHandler(SidOSD, HandleOsd);
    ctx.setHandler(SidVHW, HandleVhw);
    ctx.setHandler(SidVBW, HandleVbw);
    ctx.setHandler(SidDPT, HandleDpt);
    ctx.setHandler(SidDBT, HandleDbt);
    ctx.setHandler(SidMTW, HandleMtw);
    ctx.setHandler(SidMWV, HandleMwv);
    ctx.setHandler(SidROT, HandleRot);
    ctx.setHandler(SidRSA, HandleRsa);
}

}  // namespace sensors
