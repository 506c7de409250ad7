/*
 * Turns target records and AIS values into the strings shown for a target, and maps ship type
 * codes to list positions and back. targetTexts() covers the general target data, aisPanelTexts()
 * the AIS details through the small text functions above it, and atonReportRows() a weather and
 * water report as label and value pairs. Values that mean "not available" become dashes, or their
 * row is left out. The functions share no mutable state and can be called in any order. The degree
 * sign is the single byte B0, so the strings are Latin-1, not UTF-8.
 */
#include "sensors/target_format.h"

#include "core/formatting.h"
#include "core/geodesy.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace sensors {

namespace {

// Results are cut at 127 characters. The arguments go through C varargs, so each one must match
// its conversion in fmt; callers cast where the field's type may differ.
template <typename... Args>
std::string format(const char* fmt, Args... args)
{
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// One degree is 60 minutes of 10000 parts, hence 600000: 10.5 degrees give 6300000. Even 180
// degrees give 108000000, which fits 32 bits.
std::int32_t tenThousandthMinutes(core::EngineUnits value)
{
    return std::int32_t(std::lround(core::nrm2deg(value) * 600000.0));
}

}  // namespace

// Splits an AIS ship type code into a position in the type list and one in the cargo list. Codes
// with no entry of their own, such as 38, 56 or those below 20, give position 22.
ShipTypeChoice shipTypeChoice(int t)
{
    // In these groups the last digit is the cargo: 84 gives type 20 with cargo 4, while 87 gives
    // type 20 with cargo 0, as digits from 7 up have no cargo entry.
    auto withCargo = [t](int index) { return ShipTypeChoice{index, t % 10 < 7 ? t % 10 : 0}; };
    if (t >= 20 && t <= 29) return withCargo(0);
    if (t >= 40 && t <= 49) return withCargo(9);
    if (t >= 60 && t <= 69) return withCargo(18);
    if (t >= 70 && t <= 79) return withCargo(19);
    if (t >= 80 && t <= 89) return withCargo(20);
    if (t >= 90) return withCargo(21);
    // In the single-code groups the whole code selects the type and the cargo stays 0: 30 to 37
    // become positions 1 to 8, and 50 to 55 below become 10 to 15.
    if (t >= 30 && t <= 37) return {t - 29, 0};
    if (t >= 50 && t <= 55) return {t - 40, 0};
    if (t == 58) return {16, 0};
    if (t == 59) return {17, 0};
    return {22, 0};
}

// The way back from list positions to a code. Position 22, which stands for codes without an
// entry, gives 0, and the range check has to come before the table is read.
int shipTypeCode(int typeIndex, int cargoIndex)
{
    if (typeIndex < 0 || typeIndex >= 22) return 0;
    if (cargoIndex < 0 || cargoIndex > 5) cargoIndex = 0;
    return kShipTypeBaseCodes[std::size_t(typeIndex)] + cargoIndex;
}

std::string headingText(int heading) { return heading < 360 ? format("%d \xB0", heading) : "---"; }

std::string rateOfTurnText(std::int8_t r)
{
    // The special codes must be caught before the formula, which would show 127 as a real rate of
    // about 720 degrees a minute.
    if (r == -128) return "---";
    if (r == 0) return "-- 0 --";
    if (r == 127) return "---->";
    if (r == -127) return "<----";
    // AIS sends the rate as 4.733 times its square root, so it is divided out and squared.
    // Squaring loses the sign, which the next line restores: -10 gives a root of -2.11 and the
    // text -4.5, and 20 gives 18, without a decimal because it is above 10.
    const double root = r * 0.21126909344432003753;
    const double value = r < 0 ? -root * root : root * root;
    return std::fabs(value) > 10 ? format("%.0f \xB0/m.", value) : format("%.1f \xB0/m.", value);
}

std::string navStatusText(int status)
{
    // Values outside the list share its entry 9.
    if (status < 0 || status > 9) status = 9;
    return kNavStatusItems[std::size_t(status)];
}

std::string etaText(int month, int day, int hour, int minute)
{
    // Only an ETA with all four parts zero counts as absent. Otherwise each part is judged alone,
    // since hour 0 and minute 0 are valid times: day 5, month 3, hour 24, minute 60 gives "05/03
    // --:--".
    if (month == 0 && day == 0 && hour == 0 && minute == 0) return "---";
    std::string s = day != 0 ? format("%02d", day) : "--";
    s += month != 0 ? format("/%02d", month) : "/--";
    s += hour < 24 ? format(" %02d", hour) : " --";
    s += minute < 60 ? format(":%02d", minute) : ":--";
    return s;
}

std::string sizeText(const AisStatic& st)
{
    // The four distances run from the position reference point to the ship's sides, so opposite
    // pairs add up: bow 100 and stern 50 give a length of 150.
    const int bow = st.toBow, stern = st.toStern, port = st.toPort, starboard = st.toStarboard;
    // 255 is treated like 0, no draught. Other values are tenths of a metre, so 85 shows as 8.5.
    const int draught = st.draught == 255 ? 0 : st.draught;
    if (bow == 0 && stern == 0 && port == 0 && starboard == 0 && draught == 0) return "---";
    std::string s = format("len:%d  brd:%d", bow + stern, port + starboard);
    s += draught != 0 ? format("  drg:%0.1f m.", draught * 0.1) : std::string(" m.");
    return s;
}

std::string imoText(std::int32_t imo) { return imo > 9 ? format("%09d", int(imo)) : "---"; }

// The field may fill its whole capacity without a terminating zero, so capacity must be the
// array's real size.
std::string fieldOrDashes(const char* text, std::size_t capacity)
{
    const std::string s(text, strnlen(text, capacity));
    return s.empty() ? "---" : s;
}

// Overwrites position, course, speed and id from the AIS part of the same record, which must
// therefore be filled first. Positions arrive in 1/10000 minute, course and speed in tenths.
void deriveOwnAisFields(TargetRecord& own)
{
    const double lon = own.ais.Lon / 600000.0;
    const double lat = own.ais.Lat / 600000.0;
    own.pos = core::geoPointFromDegrees(lat, lon);
    own.course = float(own.ais.Cog * 0.1);
    own.speed = float(own.ais.Sog * 0.1);
    own.id = own.ais.mmsi;
}

TargetTexts targetTexts(const TargetRecord& t)
{
    TargetTexts x;
    const int type = t.type;
    x.showTrackAndCpa = type != KindOwnAis;
    x.showOwnButton = type == KindOwnAis;
    if (type == KindOwnAis) x.ownAisText = "Own ship AIS data";
    if (type == KindAidToNavigation) x.ownAisText = "Aid to Navigation";
    if (type == KindStreamer) x.ownAisText = "Seismic streamer";
    x.aisButtonsEnabled = type != KindStreamer;
    x.showAisButtons = type > 3;

    // Simulated targets and streamers are picked out before the range test on the kind, so they
    // keep their fixed captions whatever their numbers. The remaining kinds set captionKey instead
    // of caption.
    if (type == KindSimulated) {
        x.arpaId = format("s%d", int(t.id));
        x.id = " Id:";
        x.caption = "Simulated target";
    } else if (type == KindStreamer) {
        x.caption = "Streamer";
    } else if (type >= KindAisPosition) {
        // The call sign is read up to the field's size, and one shorter than 6 characters gets two
        // leading blanks.
        std::string call(t.aisStatic.callSign, strnlen(t.aisStatic.callSign, sizeof t.aisStatic.callSign));
        x.id = call.size() < 6 ? "  " + call : call;
        x.captionKey = type == KindOwnAis ? "1a" : "1c";
    } else {
        x.arpaId = format("%d", int(t.id));
        x.id = " Id:";
        x.captionKey = "1b";
    }
    // The width of 5 counts the point and the decimal, so 7.5 shows as 007.5.
    x.bearing = format("%05.1f \xB0", double(t.bearing));
    // Each value with its unit, as the bearing and course carry theirs.
    x.distance = format("%.1f NM", double(t.distance));
    x.heading = format("%05.1f \xB0", double(t.course));
    x.speed = format("%.1f kn", double(t.speed));
    // For simulated targets both texts stay as TargetTexts initialises them.
    if (type != KindSimulated) {
        x.cpa = format("%.2f NM", double(t.cpa));
        x.tcpa = format("%.1f min", double(t.tcpa));
    }
    x.lat = core::FormatLatLon(tenThousandthMinutes(t.pos.lat), false);
    x.lon = core::FormatLatLon(tenThousandthMinutes(t.pos.lon), true);
    return x;
}

// Works from the AIS values as received, so the heading here is the transmitted one, whereas
// targetTexts() fills its heading from the record's course.
AisPanelTexts aisPanelTexts(const TargetRecord& t)
{
    AisPanelTexts p;
    const AisStatic& s = t.aisStatic;
    p.heading = headingText(t.ais.Hdg);
    p.rateOfTurn = rateOfTurnText(std::int8_t(t.ais.rateOfTurn));
    p.callSign = fieldOrDashes(s.callSign, sizeof s.callSign);
    p.imo = imoText(s.imo);
    p.mmsi = format("%09d", int(t.ais.mmsi));
    p.utc = format("%02d", int(t.ais.utcSecond));
    // A zero channel must give an empty string, not a string holding one zero character.
    p.channel = t.ais.channel ? std::string(1, t.ais.channel) : std::string();
    const ShipTypeChoice choice = shipTypeChoice(s.shipType);
    // shipTypeChoice() returns types up to 22 and cargoes up to 6, so these lists need at least 23
    // and 7 entries.
    p.type = kShipTypeItems[std::size_t(choice.typeIndex)];
    p.cargo = kCargoItems[std::size_t(choice.cargoIndex)];
    p.status = navStatusText(t.ais.navStatus);
    p.destination = fieldOrDashes(s.destination, sizeof s.destination);
    p.eta = etaText(s.etaMonth, s.etaDay, s.etaHour, s.etaMinute);
    p.size = sizeText(s);
    return p;
}

// Rows come out in the order of the calls below. Apart from the date and time, each row is added
// only if its value is below, or differs from, the code for "not available", so the number of rows
// varies.
std::vector<std::pair<std::string, std::string>> atonReportRows(const AisMetHydroReport& m)
{
    std::vector<std::pair<std::string, std::string>> rows;
    auto add = [&rows](const char* label, std::string value) { rows.emplace_back(label, std::move(value)); };
    static const char* const kTrend[] = {"steday", "decreasing", "increasing"};
    add("Date and time UTC", format("%d. %02d:%02d", m.day, m.hour, m.minute));
    if (m.windSpeed <= 126) add("Avg. wind speed", format("%d knots", m.windSpeed));
    if (m.windGust <= 126) add("Wind gust", format("%d knots", m.windGust));
    if (m.windDirection < 511) add("Wind direction", format("%d \xB0", m.windDirection));
    if (m.gustDirection < 511) add("Gust direction", format("%d \xB0", m.gustDirection));
    // Sent with an offset to avoid negative numbers: 725 is (725 - 600) * 0.1 = 12.5 degrees. The
    // literal is split before the C because C is a hex digit and would be read as part of the \xB0
    // escape.
    if (m.airTemperature < 2047)
        add("Air temperature",
            format("%.1f \xB0"
                   "C",
                   (m.airTemperature - 600) * 0.1));
    if (m.humidity < 127) add("Rel. humidity", format("%d %%", m.humidity));
    if (m.dewPoint < 1023)
        add("Dewpoint",
            format("%.1f \xB0"
                   "C",
                   (m.dewPoint - 200) * 0.1));
    // Sent as the amount above 800 hPa: 213 shows as 1013.
    if (m.airPressure < 511) add("Air pressure", format("%d hPa", m.airPressure + 800));
    // The test also keeps the index inside the three entries of kTrend, as it does for the tide
    // below.
    if (m.pressureTendency < 3) add("Pressure trend", std::string(" ") + kTrend[m.pressureTendency]);
    if (m.visibility != 255) add("Visibility", format("%.1f NM", m.visibility * 0.1));
    // The offset of 100 tenths allows levels down to -10 m: 130 shows as 3.0 and 85 as -1.5.
    if (m.waterLevel < 511) add("Water level", format("%.1f m", (m.waterLevel - 100) * 0.1));
    if (m.waterLevelTrend < 3) add("Tide trend", kTrend[m.waterLevelTrend]);
    if (m.surfaceCurrentSpeed != 255) add("Current", format("%.1f knots", m.surfaceCurrentSpeed * 0.1));
    if (m.surfaceCurrentDirection < 511) add("Current dir.", format("%d \xB0", m.surfaceCurrentDirection));
    if (m.current2Speed != 255) add("Current 2", format("%.1f knots", m.current2Speed * 0.1));
    if (m.current2Direction < 511) add("Current 2 dir.", format("%d \xB0", m.current2Direction));
    if (m.current2Depth < 31) add("Cur.2 level", format("%d", m.current2Depth));
    if (m.current3Speed != 255) add("Current 3", format("%.1f knots", m.current3Speed * 0.1));
    if (m.current3Direction < 511) add("Cur.3 dir.", format("%d \xB0", m.current3Direction));
    if (m.current3Depth < 31) add("Cur.3 level", format("%d", m.current3Depth));
    if (m.waveHeight != 255) add("Wave height", format("%.1f m", m.waveHeight * 0.1));
    if (m.wavePeriod < 63) add("Wave periode", format("%d sec.", m.wavePeriod));
    if (m.waveDirection < 511) add("Wave direction", format("%d \xB0", m.waveDirection));
    if (m.swellHeight != 255) add("Swell height", format("%.1f m", m.swellHeight * 0.1));
    if (m.swellPeriod < 63) add("Swell periode", format("%d", m.swellPeriod));
    if (m.swellDirection < 511) add("Swell dir.", format("%d", m.swellDirection));
    if (m.seaState < 15) add("Sea state", format("%d", m.seaState));
    if (m.waterTemperature < 1023)
        add("Water temp.",
            format("%.1f \xB0"
                   "C",
                   (m.waterTemperature - 100) * 0.1));
    if (m.precipitation < 7) add("Percipitation", format("%d", m.precipitation));
    if (m.salinity < 511) add("Salinity", format("%.1f \xB0/oo", m.salinity * 0.1));
    if (m.ice < 3) add("Ice", format("%d", m.ice));
    return rows;
}

}  // namespace sensors
