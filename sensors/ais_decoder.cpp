/*
 * Turns AIS sentences into target-table updates, own-ship values, logged safety messages and
 * transponder alarms. The VDM and VDO handlers split the sentence, collect its fragments and
 * unpack the payload into one shared bit buffer. ReadAisMessage turns those bits into raw fields
 * in the context's message and a shared set of extras, and decodeLoaded decides by message type
 * who gets them. Buffer, message and extras are overwritten by the next decode, so results must be
 * used or copied before then. The ALR and ABK handlers read plain text fields and go straight to
 * the window.
 */
#include "sensors/ais_decoder.h"

#include "sensors/ais_messages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <QDateTime>
#include <QLocale>

#include "platform/clock.h"
#include "records/isam.h"
#include "records/records.h"
#include "sensors/nmea_fields.h"

namespace sensors {

namespace {

constexpr int kAlarmAisPosition = 264;  // own AIS position lost

// Scratch of one decode (main thread only).
thread_local AisBits g_bits;
thread_local AisExtras g_extra;

std::uint32_t decodeLoaded(TargetContext& t, int mode, char channel);

// Longitude / latitude raw values as the decoder signs them.
std::int32_t signedLon(std::uint32_t raw)
{
    // The field is a 28-bit two's complement number. Raw values above 181 degrees (108600000) are
    // taken as negative: 268435455 becomes -1. The "not available" value of 181 degrees stays
    // positive and is refused later by its size.
    return raw > 108600000u ? std::int32_t(raw) - (1 << 28) : std::int32_t(raw);
}
std::int32_t signedLat(std::uint32_t raw)
{
    // The same with 27 bits. Southern latitudes down to -90 degrees have raw values from 80217728
    // up, well above the limit, while 91 degrees (54600000) stays positive.
    return raw > 56600000u ? std::int32_t(raw) - (1 << 27) : std::int32_t(raw);
}

// The values are kept as sent, positions in 1/10000 minute and speed and course in tenths; whoever
// uses them does the scaling.
void readPositionA(const AisBits& b, AisMessage& m)
{
    AisDynamic& d = m.dyn;
    d.mmsi = std::int32_t(b.get(8, 30));
    d.Lon = signedLon(b.get(61, 28));
    d.Lat = signedLat(b.get(89, 27));
    d.navStatus = std::uint8_t(b.get(38, 4));
    d.rateOfTurn = std::uint8_t(b.get(42, 8));
    d.Sog = std::uint16_t(b.get(50, 10));
    d.accuracy = std::uint8_t(b.get(60, 1));
    d.Cog = std::uint16_t(b.get(116, 12));
    d.Hdg = std::uint16_t(b.get(128, 9));
    d.utcSecond = std::uint8_t(b.get(137, 6));
}

void readStaticA(const AisBits& b, AisMessage& m)
{
    AisStatic& s = m.Static;
    // Cleared first, so that nothing of the ship read before remains.
    std::memset(&s, 0, sizeof s);
    s.mmsi = std::int32_t(b.get(8, 30));
    s.imo = std::int32_t(b.get(40, 30));
    // The second number counts six-bit characters: 7 of them fill 42 bits, so the name begins at
    // 70 + 42 = 112.
    b.text(70, 7, s.callSign);
    b.text(112, 20, s.name);
    s.shipType = std::uint8_t(b.get(232, 8));
    s.toBow = std::uint16_t(b.get(240, 9));
    s.toStern = std::uint16_t(b.get(249, 9));
    s.toPort = std::uint8_t(b.get(258, 6));
    s.toStarboard = std::uint8_t(b.get(264, 6));
    s.fixDevice = std::uint8_t(b.get(270, 4));
    s.etaMonth = std::uint8_t(b.get(274, 4));
    s.etaDay = std::uint8_t(b.get(278, 5));
    s.etaHour = std::uint8_t(b.get(283, 5));
    s.etaMinute = std::uint8_t(b.get(288, 6));
    s.draught = std::uint8_t(b.get(294, 8));
    b.text(302, 20, s.destination);
    s.dte = b.get(422, 1) != 0 ? 1 : 0;
}

// Keeps the raw codes, including those for "not available", which decodeMetHydro looks at for the
// waves. The last field ends at bit 346, the shortest length ReadAisMessage lets through for this
// report.
void readMetHydro(const AisBits& b, AisMetHydroReport& r)
{
    auto u8 = [&](std::size_t start, unsigned w) { return std::uint8_t(b.get(start, w)); };
    auto u16 = [&](std::size_t start, unsigned w) { return std::uint16_t(b.get(start, w)); };
    r.day = u8(105, 5);
    r.hour = u8(110, 5);
    r.minute = u8(115, 6);
    r.windSpeed = u8(121, 7);
    r.windGust = u8(128, 7);
    r.windDirection = u16(135, 9);
    r.gustDirection = u16(144, 9);
    r.airTemperature = u16(153, 11);
    r.humidity = u8(164, 7);
    r.dewPoint = u16(171, 10);
    r.airPressure = u16(181, 9);
    r.pressureTendency = u8(190, 2);
    r.visibility = u8(192, 8);
    r.waterLevel = u16(200, 9);
    r.waterLevelTrend = u8(209, 2);
    r.surfaceCurrentSpeed = u8(211, 8);
    r.surfaceCurrentDirection = u16(219, 9);
    r.current2Speed = u8(228, 8);
    r.current2Direction = u16(236, 9);
    r.current2Depth = u8(245, 5);
    r.current3Speed = u8(250, 8);
    r.current3Direction = u16(258, 9);
    r.current3Depth = u8(267, 5);
    r.waveHeight = u8(272, 8);
    r.wavePeriod = u8(280, 6);
    r.waveDirection = u16(286, 9);
    r.swellHeight = u8(295, 8);
    r.swellPeriod = u8(303, 6);
    r.swellDirection = u16(309, 9);
    r.seaState = u8(318, 4);
    r.waterTemperature = u16(322, 10);
    r.precipitation = u8(332, 3);
    r.salinity = u16(335, 9);
    r.ice = u8(344, 2);
}

// The first slot of the table whose id is `id`.
int slotWithId(TargetContext& t, std::int32_t id) { return t.FindSlot(KindRadar, id); }

// Info-file record of an owner and sub-number: 8-byte head, then text.
records::Bytes infoKey(std::int32_t owner, std::int16_t sub)
{
    // The owner goes to byte 2 and the sub-number to byte 6, in the machine's byte order; the
    // first two bytes stay 0. The same bytes serve as search key and as head of a new record.
    records::Bytes k(records::kInfoFixedSize, 0);
    std::memcpy(k.data() + 2, &owner, 4);
    std::memcpy(k.data() + 6, &sub, 2);
    return k;
}

}  // namespace

// Checks the length each message type needs, then reads its fields, without touching targets or
// own ship. Fields that a type does not carry may still hold the values of an earlier message, so
// callers must go by `x.type`. The MMSI lands in the static part for types 5 and 24 and in the
// dynamic part for the others.
bool ReadAisMessage(const AisBits& b, AisMessage& m, AisExtras& x)
{
    const std::size_t bits = b.bits();
    if (bits < 6) return false;
    x.type = int(b.get(0, 6));
    switch (x.type) {
    case 1:
    case 2:
    case 3:
        if (bits < 168) return false;
        readPositionA(b, m);
        return true;
    case 5:
        // Many transmitters send 420 or 422 bits; what is missing reads 0.
        if (bits < 420) return false;
        readStaticA(b, m);
        return true;
    case 8:
        if (bits < 56) return false;
        m.dyn.mmsi = std::int32_t(b.get(8, 30));
        x.dac = std::uint16_t(b.get(40, 10));
        x.fi = std::uint16_t(b.get(50, 6));
        // Other application messages are accepted with their ids alone; the weather fields then
        // keep their old content.
        if (x.dac == 1 && x.fi == 11) {
            if (bits < 346) return false;
            readMetHydro(b, x.met);
        }
        return true;
    case 12: {
        if (bits < 72) return false;
        m.dyn.mmsi = std::int32_t(b.get(8, 30));
        x.destination = std::int32_t(b.get(40, 30));
        // The 72 bits before the text are 12 characters; the length test above keeps the
        // difference from going below zero.
        b.text(72, b.characters() - 12, x.text);
        return true;
    }
    case 14:
        if (bits < 40) return false;
        m.dyn.mmsi = std::int32_t(b.get(8, 30));
        // The 40 bits before the text reach into the seventh character, so 7 are taken off and a
        // partial character at the end is left out.
        b.text(40, b.characters() - 7, x.text);
        return true;
    case 18:
    case 19: {
        // The extended report (19) begins as the standard one.
        if (bits < (x.type == 18 ? 168u : 312u)) return false;
        AisDynamic& d = m.dyn;
        d.mmsi = std::int32_t(b.get(8, 30));
        d.Lon = signedLon(b.get(57, 28));
        d.Lat = signedLat(b.get(85, 27));
        d.Sog = std::uint16_t(b.get(46, 10));
        d.accuracy = std::uint8_t(b.get(56, 1));
        d.Cog = std::uint16_t(b.get(112, 12));
        d.Hdg = std::uint16_t(b.get(124, 9));
        d.utcSecond = std::uint8_t(b.get(133, 6));
        // This report carries neither a rate of turn nor a status. Both are set, as the shared
        // structure would otherwise show those of the last ship read; 128 is the AIS code for no
        // turn information.
        d.rateOfTurn = 128;
        d.navStatus = 9;
        return true;
    }
    case 21: {
        if (bits < 272) return false;
        AisDynamic& d = m.dyn;
        d.mmsi = std::int32_t(b.get(8, 30));
        b.text(43, 20, m.Static.name);
        d.accuracy = std::uint8_t(b.get(163, 1));
        d.Lon = signedLon(b.get(164, 28));
        d.Lat = signedLat(b.get(192, 27));
        d.navStatus = 9;
        d.rateOfTurn = 128;
        // An aid to navigation sends no speed, course or heading. These fixed values replace what
        // the last ship left behind; 511 is the AIS code for no heading.
        d.Sog = 0;
        d.Cog = 0;
        d.Hdg = 511;
        d.utcSecond = std::uint8_t(b.get(253, 6));
        return true;
    }
    case 24: {
        if (bits < 160) return false;
        AisStatic& s = m.Static;
        std::memset(&s, 0, sizeof s);
        s.draught = 255;
        s.mmsi = std::int32_t(b.get(8, 30));
        x.part = int(b.get(38, 2));
        // The message comes in two parts with different fields. `imo`, which has no source here,
        // holds 1 after the name part and 2 after the other one.
        if (x.part == 0) {
            b.text(40, 20, s.name);
            s.imo = 1;
        } else {
            // The name part ends at bit 160, the last dimension of this part at bit 162.
            if (bits < 162) return false;
            s.shipType = std::uint8_t(b.get(40, 8));
            char vendor[8];
            b.text(48, 7, vendor);
            // There is no destination in this message, so the field carries the vendor text, cut
            // to its size.
            std::snprintf(s.destination, sizeof s.destination, "%s AiS class B", vendor);
            b.text(90, 7, s.callSign);
            s.toBow = std::uint16_t(b.get(132, 9));
            s.toStern = std::uint16_t(b.get(141, 9));
            s.toPort = std::uint8_t(b.get(150, 6));
            s.toStarboard = std::uint8_t(b.get(156, 6));
            s.imo = 2;
        }
        return true;
    }
    default: return false;
    }
}

// Puts the position into the message in engine units and decides whether it may be used. For other
// ships true means within range; for the own transponder true means that it became the position in
// use.
bool DecodeAisPosition(TargetContext& t, int mode)
{
    AisDynamic& d = t.AisMsg.dyn;
    // 181 and 91 degrees mean "not available": no place to put anything.
    if (d.Lon > 108000000 || d.Lon < -108000000 || d.Lat > 54000000 || d.Lat < -54000000) return false;
    const double lonDeg = double(d.Lon) / 600000.0;
    const double latDeg = double(d.Lat) / 600000.0;
    const core::GeoPoint p{core::deg2nrm(lonDeg), core::deg2nrm(latDeg)};
    NmeaContext& n = t.nmea;
    if (mode == AisModeVdm) {
        // Without an own position the report is dropped later on anyway.
        if (!t.OwnPosKnown()) return false;
        double range = 0, bearing = 0;
        t.RangeBearingFromOwn(p, range, bearing);
        const std::int16_t sel = n.settings.ais_range_sel;
        // A selected range below 50 counts as 50: with 20 selected, a target at 40 is still taken.
        const double limit = std::max<double>(sel, 50.0);
        if (range > limit) return false;
        d.PosNrmX = p.lon;
        d.PosNrmY = p.lat;
        return true;
    }
    d.PosNrmX = p.lon;
    d.PosNrmY = p.lat;
    const auto& ids = n.settings.sensor_table.sensor_id;
    // The transponder supplies the position when the first slot names it, or when the second does
    // and the first source's counter has run out. It is the second position while the first is in
    // use, and the swap setting exchanges the two roles.
    bool primary = ids[SlotPosition1] == ChoicePosVdo ||
        (ids[SlotPosition2] == ChoicePosVdo && n.SensorTimeout[CounterPosition1] < 0);
    bool secondary = n.Pos1InUse && ids[SlotPosition2] == ChoicePosVdo;
    if (n.settings.ship_pos_swap != 0) std::swap(primary, secondary);
    if (primary) {
        n.own.PosSourceTalker = 10;
        n.own.OwnLon = lonDeg;
        n.own.OwnLat = latDeg;
        // applyOwnReport takes course and speed only with a FixQuality above 0, so this has to be
        // set before it looks.
        n.own.FixQuality = 3;
        if (n.window.ConningLinkOn()) {
            // Splits the position into whole degrees and decimal minutes without a sign: -59.5
            // gives 59 and 30.0.
            const double alat = latDeg < 0 ? -latDeg : latDeg;
            const double alon = lonDeg < 0 ? -lonDeg : lonDeg;
            n.PosFmtLatDeg = std::int32_t(alat);
            n.PosFmtLatMin = float((alat - double(n.PosFmtLatDeg)) * 60.0);
            n.PosFmtLonDeg = std::int32_t(alon);
            n.PosFmtLonMin = float((alon - double(n.PosFmtLonDeg)) * 60.0);
            // The time of the fix is taken from the program's clock; the report itself gives no
            // more than the second.
            const std::time_t now = std::chrono::system_clock::to_time_t(n.clock.nowUtc());
            std::tm tm{};
            gmtime_r(&now, &tm);
            n.FixUtcTime = {tm.tm_hour, tm.tm_min, tm.tm_sec};
        }
        return true;
    }
    // A second position is noted for comparison, but the result stays false because the position
    // in use has not changed.
    if (secondary) {
        n.own.Pos2Lon = lonDeg;
        n.own.Pos2Lat = latDeg;
    }
    return false;
}

// Shows the message, selects its sender, logs it and opens the target dialog, in that order. The
// selection has to come before the dialog is opened.
void ShowAisSafetyMessage(TargetContext& t, std::int32_t mmsi, std::int32_t destination, int type, const char* text)
{
    const std::int32_t own = t.nmea.settings.mmsi;
    // An addressed message for another station is ignored; a broadcast has no addressee to
    // compare.
    if (type == 12 && destination != own) return;
    // Short date and short time of the local clock, as every message log
    // header has them.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(t.nmea.clock.nowUtc().time_since_epoch()).count();
    const QDateTime local = QDateTime::fromSecsSinceEpoch(now).toLocalTime();
    const QLocale locale = QLocale::system();
    char header[160];
    // The MMSI is filled up to nine digits, so a coast station's leading zeros are not lost:
    // 2570001 shows as 002570001.
    std::snprintf(header, sizeof header, "%s  %s  %09d  %s",
                  locale.toString(local.date(), QLocale::ShortFormat).toUtf8().constData(),
                  locale.toString(local.time(), QLocale::ShortFormat).toUtf8().constData(), int(mmsi),
                  type == 12 ? "Ad.Safe" : "Bd.Safe");
    t.window.ShowSafetyMessage(header, text);

    // The sender's target: the first AIS target slot with its MMSI.
    int selected = -1;
    // Stops below the own ship's slot, which serves as the fallback when the sender is not in the
    // table.
    for (int i = 0; i < kOwnAisSlot && selected < 0; ++i) {
        const TargetRecord& s = t.slot(i);
        if (s.type == KindAisPosition && s.ais.mmsi == mmsi && s.id != kFreeSlot) selected = i;
    }
    if (selected < 0) {
        selected = kOwnAisSlot;
        t.slot(kOwnAisSlot).type = KindOwnAis;
    }
    t.window.SetSelectedTarget(selected);

    // The log: one info record per message under the time of arrival.  Two
    // messages in one second take the next free sub-numbers.
    if (t.infoFile) {
        // A log that cannot be written is noted and the work goes on; the message has already been
        // shown by then.
        try {
            if (!appendMessageLog(*t.infoFile, t.NowUtc(), header, text))
                t.failedStores.note("AIS message log", nullptr);
        } catch (const std::exception& e) {
            t.failedStores.note("AIS message log", &e);
        }
    }
    t.window.ShowTargetDialog();
}

namespace {

// Keeps the newest weather report of a station in the info file, filling in wave values from the
// stored report where the new one has none. Stations not in the table as an aid to navigation are
// passed over, and the result carries no flags.
std::uint32_t decodeMetHydro(TargetContext& t, const AisExtras& x)
{
    const std::int32_t mmsi = t.AisMsg.dyn.mmsi;
    const int s = slotWithId(t, mmsi);
    if (s < 0 || t.slot(s).type != KindAidToNavigation) return 0;
    if (x.dac != 1 || x.fi != 11) return 0;

    AisMetHydroReport& kept = t.AisMetHydro;
    bool found = false;
    records::Bytes out;
    if (t.infoFile) {
        try {
            // A record shorter than head plus report counts as not found, as the copy below would
            // read past its end.
            found = t.infoFile->readExact(records::key::InfoOfOwner, infoKey(mmsi, 0), out) == records::IsamOk &&
                out.size() >= records::kInfoFixedSize + sizeof kept;
        } catch (const std::exception& e) {
            t.failedStores.note("AIS met/hydro read", &e);
            found = false;
        }
        if (found) std::memcpy(&kept, out.data() + records::kInfoFixedSize, sizeof kept);
    }
    const std::uint8_t day = x.met.day;
    // Old waves are carried over for the same or the following day: stored on the 14th, they serve
    // the 14th and 15th. At a month change the day number falls and they are dropped. 255 and 63
    // are the codes for no value.
    if (!(found && kept.day <= day && day <= kept.day + 1)) {
        kept.waveHeight = 255;
        kept.wavePeriod = 63;
    }
    // Saved before the whole report is overwritten, then put back where the new one has no value.
    const std::uint8_t height = kept.waveHeight, period = kept.wavePeriod;
    kept = x.met;
    if (x.met.waveHeight >= 255) kept.waveHeight = height;
    if (x.met.wavePeriod >= 63) kept.wavePeriod = period;

    if (t.infoFile) {
        records::Bytes rec = infoKey(mmsi, 0);
        const auto* p = reinterpret_cast<const std::uint8_t*>(&kept);
        rec.insert(rec.end(), p, p + sizeof kept);
        try {
            // Rewriting relies on the read above having made this record the current one, so no
            // other access to the file may come in between.
            if (found)
                t.infoFile->rewriteCurrent(rec);
            else
                t.infoFile->add(rec);
        } catch (const std::exception& e) {
            t.failedStores.note("AIS met/hydro store", &e);
        }
    }
    return 0;
}

// Own-ship report of the own transponder (VDO, types 1-3).
std::uint32_t applyOwnReport(TargetContext& t, bool ok)
{
    NmeaContext& n = t.nmea;
    const AisDynamic& d = t.AisMsg.dyn;
    t.slot(kOwnAisSlot).ais = d;
    const auto& ids = n.settings.sensor_table.sensor_id;
    OwnShip& own = n.own;
    // 3600 (course) and 1023 (speed) mean "not available".
    const bool cogKnown = d.Cog < 3600;
    const bool sogKnown = d.Sog < 1023;
    // Course and speed follow the same rule as the position: first slot, or second slot once the
    // first has run out. Each is taken separately, so an unknown course does not hold back a known
    // speed; 123 raw gives 12.3.
    if ((ids[SlotCogSog1] == ChoiceCogVdo ||
         (ids[SlotCogSog2] == ChoiceCogVdo && n.SensorTimeout[CounterCogSog1] < 0)) &&
        own.FixQuality > 0) {
        if (cogKnown) own.OwnCog = float(d.Cog) * 0.1f;
        if (sogKnown) own.OwnSog = float(d.Sog) * 0.1f;
        if (cogKnown || sogKnown) own.CogRef = own.SogRef = 'P';
    }
    // The second set is filled whenever the second slot names the transponder, also when the
    // values above were used.
    if (ids[SlotCogSog2] == ChoiceCogVdo) {
        if (cogKnown) own.Cog2 = float(d.Cog) * 0.1f;
        if (sogKnown) own.Sog2 = float(d.Sog) * 0.1f;
    }
    // A heading taken is told like a heading sentence's: the conning
    // displays hear of it at once.
    std::uint32_t result = ok ? std::uint32_t(ParseFixApplied) : 0u;
    // Headings of 360 and above, among them the "not available" code 511, are not taken, and the
    // counter then keeps running down.
    if ((ids[SlotHeading1] == ChoiceHdgVdo ||
         (ids[SlotHeading2] == ChoiceHdgVdo && n.SensorTimeout[CounterHeading1] < 0)) &&
        d.Hdg < 360) {
        result |= ParseNewHeading;
        own.OwnHdg = float(d.Hdg);
        // Restarts the counter of the slot that delivered. This must come before the alarm is
        // chosen below, which tells the source by whether the first counter is still running.
        if (ids[SlotHeading1] == ChoiceHdgVdo)
            n.SensorTimeout[CounterHeading1] = 10;
        else
            n.SensorTimeout[CounterHeading2] = 10;
        // A ship set to run backward has its heading turned round and brought back below 360: 270
        // gives 450, then 90.
        if (n.settings.backward != 0) {
            own.OwnHdg += 180.0f;
            if (own.OwnHdg >= 360.0f) own.OwnHdg -= 360.0f;
        }
        if (own.HdgValid < 0) {
            if (n.SensorTimeout[CounterHeading1] >= 0)
                n.alarms.ClearAlarm(kSensorAlarmSource, AlarmHeading1);
            else
                n.alarms.ClearAlarm(kSensorAlarmSource, AlarmHeading2);
        }
        own.HdgValid = 10;
        own.OwnHdgInUse = own.OwnHdg;
    }
    // While the first heading source is alive, the transponder's heading is kept as the second one
    // for comparison.
    if (ids[SlotHeading2] == ChoiceHdgVdo && n.SensorTimeout[CounterHeading1] > 0 && d.Hdg < 360) {
        own.OwnHdg2 = float(d.Hdg);
        n.SensorTimeout[CounterHeading2] = 10;
    }
    return result;
}

}  // namespace

std::uint32_t DecodeAisMessage(TargetContext& t, int mode, char channel, const char* payload, std::size_t length,
                               int /*inputChannel*/)
{
    // A payload that cannot be unpacked is counted and dropped before any message field changes.
    if (!g_bits.load(payload, length)) {
        ++t.droppedPayloads;
        return 0;
    }
    return decodeLoaded(t, mode, channel);
}

namespace {

// Decodes the payload unarmoured in g_bits.
std::uint32_t decodeLoaded(TargetContext& t, int mode, char channel)
{
    const AisBits& bits = g_bits;
    AisMessage& m = t.AisMsg;
    AisExtras& x = g_extra;
    const std::uint32_t type = bits.get(0, 6);
    // Of the own transponder's messages only the position reports 1 to 3 and the static report 5
    // are used.
    if (mode == AisModeVdo && type > 3 && type != 5) return 0;
    if (!ReadAisMessage(bits, m, x)) return 0;
    m.dyn.channel = channel;
    const std::int32_t own = t.nmea.settings.mmsi;
    TtmMessage& ttm = t.TtmMsg;

    switch (x.type) {
    case 1:
    case 2:
    case 3: {
        const std::int32_t mmsi = m.dyn.mmsi;
        // The two modes are opposites: reports from other ships must not carry the own MMSI, own
        // reports must.
        if (mode == AisModeVdm ? mmsi == own : mmsi != own) return 0;
        const bool ok = DecodeAisPosition(t, mode);
        if (mode == AisModeVdm) {
            if (!ok || mmsi == 0) return 0;
            ttm.Id = mmsi;
            ttm.Status = 'T';
            return std::uint32_t(UpdateTargetTable(t, KindAisPosition));
        }
        return applyOwnReport(t, ok);
    }
    case 5: {
        const std::int32_t mmsi = m.Static.mmsi;
        if (mode == AisModeVdm ? (mmsi == own || mmsi == 0) : mmsi != own) return 0;
        if (mode == AisModeVdm) {
            ttm.Id = mmsi;
            CopyText(ttm.Name, sizeof ttm.Name, m.Static.name);
            ttm.Status = 'T';
            return std::uint32_t(UpdateTargetTable(t, KindAisStatic));
        }
        // Own static data goes straight into the own slot without a table update. The dialog is
        // redrawn only if it is open on that slot.
        TargetRecord& s = t.slot(kOwnAisSlot);
        s.aisStatic = m.Static;
        CopyText(s.info, sizeof s.info, m.Static.name);
        if (t.window.TargetDialogVisible() && t.window.SelectedTarget() == kOwnAisSlot) t.window.ShowTargetDialog();
        return 0;
    }
    case 8: {
        const std::int32_t mmsi = m.dyn.mmsi;
        if (mmsi == 0 || mmsi == own) return 0;
        return decodeMetHydro(t, x);
    }
    case 12:
    case 14: {
        const std::int32_t mmsi = m.dyn.mmsi;
        if (mmsi == 0 || mmsi == own) return 0;
        ShowAisSafetyMessage(t, mmsi, x.type == 12 ? x.destination : 0, x.type, x.text);
        return 0;
    }
    case 18:
    case 19:
    case 21: {
        const std::int32_t mmsi = m.dyn.mmsi;
        // Own reports of these types were turned away above, so the position is treated as another
        // station's, with its range limit.
        if (!DecodeAisPosition(t, AisModeVdm)) return 0;
        if (mmsi == 0 || mmsi == own) return 0;
        ttm.Id = mmsi;
        ttm.Status = 'T';
        return std::uint32_t(UpdateTargetTable(t, x.type == 21 ? KindAidToNavigation : KindAisPosition));
    }
    case 24: {
        const std::int32_t mmsi = m.Static.mmsi;
        if (mmsi == 0 || mmsi == own) return 0;
        // Only the first part carries a name; after the second part the static name is empty.
        if (x.part == 0) CopyText(ttm.Name, sizeof ttm.Name, m.Static.name);
        ttm.Id = mmsi;
        ttm.Status = 'T';
        return std::uint32_t(UpdateTargetTable(t, KindAisStatic));
    }
    default: return 0;
    }
}

}  // namespace

// --- sentences ------------------------------------------------------------------------

namespace {

// The payload points into the sentence buffer and holds only until that buffer is reused. The
// length stays 0 until the caller measures it.
struct AisSentence {
    std::int32_t count, number, sequence;
    char radio;
    std::size_t length;
    const char* payload;  // in the sentence text, not terminated
};

inline bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "%*6s%d%d%d%1s  %s" on the normalised sentence: fragment count, fragment
// number, sequential message id, radio channel and payload.  Read by hand:
// it runs for every AIS sentence.
bool readAisSentence(const char* text, AisSentence& s)
{
    // The usual form: one-digit count, number and sequence id, one radio
    // letter ("!AIVDM 2 1 3 A ...").
    if (text[6] == ' ' && isDigit(text[7]) && text[8] == ' ' && isDigit(text[9]) && text[10] == ' ' &&
        isDigit(text[11]) && text[12] == ' ' && std::uint8_t(text[13]) > ' ' && text[14] == ' ' &&
        std::uint8_t(text[15]) > ' ' && std::uint8_t(text[0]) > ' ' && std::uint8_t(text[5]) > ' ') {
        s.count = text[7] - '0';
        s.number = text[9] - '0';
        s.sequence = text[11] - '0';
        s.radio = text[13];
        s.payload = text + 15;
        s.length = 0;
        // The fixed form admits one-digit counts, so the upper limit of 9 needs testing only in
        // the general form below.
        return s.count >= 1 && s.number >= 1 && s.number <= s.count;
    }
    const char* p = text;
    // Passes over the sentence head, at most six characters. From here on the general form takes
    // any number of blanks, signs and several digits.
    for (int k = 0; k < 6 && *p != '\0' && !isBlank(*p); ++k) ++p;
    if (p == text) return false;
    auto integer = [&p](std::int32_t& v) {
        while (isBlank(*p)) ++p;
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        if (!isDigit(*p)) return false;
        std::int64_t x = 0;
        for (; isDigit(*p); ++p)
            if (x < 1000000000) x = x * 10 + (*p - '0');
        v = std::int32_t(negative ? -x : x);
        return true;
    };
    // A missing number ends the reading, as the fields after it could not be told apart.
    if (!integer(s.count) || !integer(s.number) || !integer(s.sequence)) return false;
    while (isBlank(*p)) ++p;
    if (*p == '\0') return false;
    s.radio = *p++;
    while (isBlank(*p)) ++p;
    s.payload = p;
    s.length = 0;  // measured when the payload is kept
    return s.count >= 1 && s.count <= 9 && s.number >= 1 && s.number <= s.count && std::uint8_t(*p) > ' ';
}

// The payload word ends at a blank or the end mark, both below '!'; what
// else is not armour is refused when the payload is unarmoured.
std::size_t payloadLength(const char* p)
{
    std::size_t n = 0;
    while (std::uint8_t(p[n]) > ' ') ++n;
    return n;
}

// Adds one fragment.  True with the whole payload when the message is
// complete.  Fragments of one message must share input channel, sentence,
// sequence id and radio channel and arrive in order; anything else drops
// the incomplete message.
bool assemble(TargetContext& t, int channel, int sentence, const AisSentence& s, const char*& payload,
              std::size_t& length)
{
    // A message in one piece needs no buffer and is passed on straight from the sentence text.
    if (s.count == 1) {
        payload = s.payload;
        length = s.length;
        return true;
    }
    AisFragmentSet* set = nullptr;
    for (auto& f : t.fragments)
        if (f.active && f.channel == channel && f.sentence == sentence && f.sequence == s.sequence &&
            f.radio == s.radio) {
            set = &f;
            break;
        }
    // A first fragment restarts the set with the same identity, if there is one. Otherwise it
    // takes a free set, and with none free the oldest, whose message is lost and counted.
    if (s.number == 1) {
        if (set) ++t.droppedFragments;  // its message never completed
        if (!set) {
            set = &t.fragments[0];
            for (auto& f : t.fragments) {
                if (!f.active) {
                    set = &f;
                    break;
                }
                // Ages come from a counter that rises with each message begun, so the smallest is
                // the oldest.
                if (f.age < set->age) set = &f;
            }
            if (set->active) ++t.droppedFragments;
        }
        set->active = true;
        set->channel = std::uint8_t(channel);
        set->sentence = std::uint8_t(sentence);
        set->sequence = s.sequence;
        set->radio = s.radio;
        set->count = std::uint8_t(s.count);
        set->next = 2;
        set->age = ++t.fragmentClock;
        // The length is tested before the copy, as the set's buffer holds kAisPayloadMax bytes.
        if (s.length > kAisPayloadMax) {
            set->active = false;
            ++t.droppedPayloads;
            return false;
        }
        std::memcpy(set->payload, s.payload, s.length);
        set->length = std::uint16_t(s.length);
        return false;
    }
    // A gap or repeat ends the message: if 3 of 3 follows 1 of 3, `next` is still 2 and the set is
    // released. A fragment without a set is counted as dropped as well.
    if (!set || set->count != s.count || set->next != s.number) {
        if (set) set->active = false;
        ++t.droppedFragments;
        return false;
    }
    if (set->length + s.length > kAisPayloadMax) {
        set->active = false;
        ++t.droppedPayloads;
        return false;
    }
    std::memcpy(set->payload + set->length, s.payload, s.length);
    set->length = std::uint16_t(set->length + s.length);
    ++set->next;
    if (s.number != s.count) return false;
    // The set is free again, but its bytes stay until another first fragment takes it. The
    // returned pointer is therefore good for a decode right after this call and not for longer.
    set->active = false;
    payload = set->payload;
    length = set->length;
    return true;
}

}  // namespace

// Takes reports of other ships from the transponder's port. The counter is restarted before the
// sentence is read, so even an unreadable one shows that the transponder is alive.
std::uint32_t HandleVdm(NmeaContext& ctx, int channel)
{
    TargetContext* t = TargetsOf(ctx);
    if (!t || !ctx.slotPort(SlotAisTransponder, channel)) return 0;
    ctx.SensorTimeout[CounterAis] = 180;
    AisSentence s;
    if (!readAisSentence(ctx.text(channel), s)) return 0;
    if (s.count == 1) {
        // One sentence: unarmoured straight from the sentence text.
        if (!g_bits.loadWord(s.payload)) {
            ++t->droppedPayloads;
            return 0;
        }
        return decodeLoaded(*t, AisModeVdm, s.radio);
    }
    s.length = payloadLength(s.payload);
    const char* payload = nullptr;
    std::size_t length = 0;
    if (!assemble(*t, channel, SidVDM, s, payload, length)) return 0;
    // The radio channel of the last fragment stands for the whole message, since assemble accepts
    // only matching ones.
    return DecodeAisMessage(*t, AisModeVdm, s.radio, payload, length, channel);
}

// First restarts the counters of the slots fed by this channel, then decodes the own ship's
// report. The decode happens only on the transponder's port; a channel that is just a sensor
// source keeps its counters alive and goes no further.
std::uint32_t HandleVdo(NmeaContext& ctx, int channel)
{
    TargetContext* t = TargetsOf(ctx);
    if (!t || ctx.assembly[std::size_t(channel)].talkerId != 10) return 0;
    bool source = false;
    if (ctx.slotTakes(SlotPosition1, channel, ChoicePosVdo)) {
        ctx.SensorTimeout[CounterPosition1] = 10;
        source = true;
    } else if (ctx.slotTakes(SlotPosition2, channel, ChoicePosVdo)) {
        ctx.SensorTimeout[CounterPosition2] = 10;
        source = true;
    }
    if (ctx.slotTakes(SlotCogSog1, channel, ChoiceCogVdo)) {
        ctx.SensorTimeout[CounterCogSog1] = 10;
        source = true;
    }
    if (ctx.slotTakes(SlotCogSog2, channel, ChoiceCogVdo)) {
        ctx.SensorTimeout[CounterCogSog2] = 10;
        source = true;
    }
    if (ctx.slotTakes(SlotHeading1, channel, ChoiceHdgVdo)) {
        // The heading counters are not restarted here; applyOwnReport does that once the report
        // really holds a heading.
        if (ctx.SensorTimeout[CounterHeading1] < 0) ctx.alarms.ClearAlarm(kSensorAlarmSource, AlarmHeading1);
        source = true;
    } else if (ctx.slotTakes(SlotHeading2, channel, ChoiceHdgVdo)) {
        if (ctx.SensorTimeout[CounterHeading2] < 0) ctx.alarms.ClearAlarm(kSensorAlarmSource, AlarmHeading2);
        source = true;
    }
    const bool aisPort = ctx.slotPort(SlotAisTransponder, channel);
    if (aisPort) ctx.SensorTimeout[CounterAis] = 180;
    if (!source && !aisPort) return 0;

    t->ParserFlagP = true;
    AisSentence s;
    if (!readAisSentence(ctx.text(channel), s)) return 0;
    s.length = payloadLength(s.payload);
    const char* payload = nullptr;
    std::size_t length = 0;
    // Fragments are collected first in either case; the port is tested once the message is
    // complete.
    if (!assemble(*t, channel, SidVDO, s, payload, length) || !aisPort) return 0;
    const std::uint32_t r = DecodeAisMessage(*t, AisModeVdo, s.radio, payload, length, channel);
    // Any complete own message that reaches this point ends the alarm, whether or not a value was
    // taken from it.
    ctx.alarms.ClearAlarm(kSensorAlarmSource, kAlarmAisPosition);
    // The first port to deliver a complete own message is remembered, and later ones do not
    // replace it.
    if (t->AisPortIndex == -1) t->AisPortIndex = channel;
    return r;
}

// Shows an alarm of the transponder and selects the own ship's slot for the dialog. One alarm is
// handled at a time: while PendingAisAlarm is not -1, further ones are passed over.
std::uint32_t HandleAlr(NmeaContext& ctx, int channel)
{
    TargetContext* t = TargetsOf(ctx);
    if (!t || !ctx.slotPort(SlotAisTransponder, channel)) return 0;
    ctx.SensorTimeout[CounterAis] = 180;
    if (channel > 11) return 0;
    std::int32_t hour = 0, minute = 0, number = 0;
    float second = 0;
    char condition[2] = {}, state[2] = {};
    char text[kMaxSentenceLength + 1] = {};
    FieldReader(ctx.text(channel))
        .skip(6)
        .integer(hour, 2)
        .integer(minute, 2)
        .real(second)
        .integer(number)
        .word(condition, sizeof condition)
        .word(state, sizeof state)
        .word(text, sizeof text);
    // The text is the last field, so the checksum still hangs on it and is cut off at the star.
    if (char* star = std::strchr(text, '*')) *star = '\0';  // the checksum
    // In an ALR sentence A means that the alarm condition is present and V that it is not yet
    // acknowledged; other combinations need no attention.
    if (condition[0] != 'A' || state[0] != 'V' || t->PendingAisAlarm != -1) return 0;
    t->window.Beep(880, 50);
    t->PendingAisAlarm = number;
    t->window.SetSelectedTarget(kOwnAisSlot);
    t->slot(kOwnAisSlot).type = KindOwnAis;
    t->window.ShowTargetDialog();
    t->window.ShowTransponderAlarm("ALARM -- ALARM -- ALARM -- ALARM", text);
    return 0;
}

// Tells the operator about a sent message that the transponder reports on. Only sentences from an
// AIS talker on the transponder's port are read.
std::uint32_t HandleAbk(NmeaContext& ctx, int channel)
{
    TargetContext* t = TargetsOf(ctx);
    const char* text = ctx.text(channel);
    if (!t || text[1] != 'A' || text[2] != 'I' || !ctx.slotPort(SlotAisTransponder, channel)) return 0;
    ctx.SensorTimeout[CounterAis] = 180;
    std::int32_t mmsi = 0, ackType = 0;
    FieldReader r(text);
    // After the MMSI three fields are passed over to reach the acknowledgement type. A field that
    // cannot be read, or a type of 0, ends here without a box.
    r.skip(6).integer(mmsi).skip().skip().skip().integer(ackType);
    if (!r.ok() || ackType <= 0) return 0;
    char msg[64];
    std::snprintf(msg, sizeof msg, "to MMSI %d unsuccessful", int(mmsi));
    t->window.WarningBox(msg, "Send AIS message");
    return 0;
}

}  // namespace sensors
