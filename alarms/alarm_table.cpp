/*
 * Looks up the fixed display data of an alarm code and builds the list entry for a newly raised
 * alarm or warning. makeAlarmEntry takes the box text, font size and lasting or one-off nature
 * from the row that findAlarmRow returns, then fills in the rest from the caller's text, time and
 * options. The table is constant and nothing is kept between calls. A code without a row still
 * gives a complete entry, with a fallback text.
 */
#include "alarms/alarm_table.h"

#include <algorithm>

namespace alarms {

namespace {

// The rows are not sorted by code (0x112 stands before 0x109), so a lookup has to scan. Names
// repeat, as "Heading 1" does at 0x112 and 0x20f, so only the code identifies a row.
constexpr TAlarmBoxMsg kRows[] = {
    {0x000, "Unknown", 0, 32, "    ALARM"},
    {0x101, "Antigrounding", 1, 32, " !  DANGER  !"},
    {0x102, "Lost CPA", 0, 32, "  Lost CPA"},
    {0x103, "CPA", 1, 32, "  Ship CPA"},
    {0x104, "Critical Point", 0, 32, " Point Info"},
    {0x105, "Offtrack", 1, 32, " OFF TRACK"},
    {0x106, "Wp Alarm", 0, 32, "   New WP"},
    {0x107, "Position 1", 1, 15, " Lost Sensor!\n Position 1"},
    {0x108, "Position 2", 1, 15, " Lost Sensor!\n Position 2"},
    {0x112, "Heading 1", 1, 15, " Lost Sensor!\n Heading 1"},
    {0x113, "Heading 2", 1, 15, " Lost Sensor!\n Heading 2"},
    {0x114, "Water Speed", 1, 15, " Lost Sensor!\n Water Speed"},
    {0x111, "Monitor", 1, 32, " MONITOR"},
    {0x109, "Wrong Datum 1", 1, 15, " Sensor Error!\n Pos.1 Wrong Datum"},
    {0x10a, "Wrong Datum 2", 1, 15, " Sensor Error!\n Pos.2 Wrong Datum"},
    {0x10b, "Danger Object", 1, 32, " Danger OBJ"},
    {0x10c, "Gyro diff.", 1, 15, " Gyros difference\n limit exeeded"},
    {0x110, "Position diff.", 1, 15, " Pos sensors difference\n limit exeeded"},
    {0x10d, "Wp Navalarm", 0, 32, " NAVIGATOR"},
    {0x10e, "Autopilot lost", 0, 32, " AUTOPILOT"},
    {0x10f, "Route end", 0, 32, "  Final WP"},
    {0x115, "Low speed", 1, 32, " Low Speed"},
    {0x20c, "Caution", 1, 28, " new CAUTION"},
    {0x20d, "COG/SOG 1", 0, 15, " Lost Sensor!\n COG/SOG 1"},
    {0x20e, "COG/SOG 2", 0, 15, " Lost Sensor!\n COG/SOG 2"},
    {0x20f, "Heading 1", 0, 15, " Lost Sensor!\n Heading 1"},
    {0x210, "Heading 2", 0, 15, " Lost Sensor!\n Heading 2"},
    {0x211, "Water Speed", 0, 15, " Lost Sensor!\n Water Speed"},
    {0x212, "Radar Arpa 1", 0, 15, " Lost Sensor!\n Radar Arpa 1"},
    {0x213, "Radar Arpa 2", 0, 15, " Lost Sensor!\n Radar Arpa 2"},
    {0x214, "Radar Cursor 1", 0, 15, " Lost Sensor!\n Radar Cursor 1"},
    {0x215, "Radar Cursor 2", 0, 15, " Lost Sensor!\n Radar Cursor 2"},
    {0x216, "AIS", 0, 15, " Lost Sensor!\n AIS"},
    {0x217, "Depth", 0, 15, " Lost Sensor!\n Depth"},
    {0x218, "Wind", 0, 15, " Lost Sensor!\n Relative Wind"},
    {0x219, "Route", 0, 15, " Lost Sensor!\n Route"},
    {0x21a, "Possible Danger", 1, 15, " Possible Danger"},
    {0x1ff, "Generic Alarm", 0, 32, "    ALARM"},
    {0x2ff, "Generic Warning", 0, 32, "    WARNING"},
    {0x21b, "Backup Comm", 1, 15, " Lost backup link\n to other VOLDRA"},
    {0x21c, "Wp Warning", 0, 15, " Change Course\n early warning"},
    {0x21d, "Wp Warning 2", 0, 15, " Change Course\n LAST warning"},
    {0x21e, "CPA", 1, 32, "  Ship CPA"},
    {0x21f, "Network", 1, 15, " Missing netw. connection\n (VOLDRA Setup Export IP)"},
};
// Adding or removing a row stops the build until this count is changed too.
static_assert(std::size(kRows) == 44);

}  // namespace

std::span<const TAlarmBoxMsg> alarmTableRows() { return kRows; }

// The row is returned as a copy, but its name and box text still point at string literals, which
// live as long as the program.
std::optional<TAlarmBoxMsg> findAlarmRow(AlarmCode code)
{
    for (const auto& row : kRows) {
        if (row.code == code) return row;
    }
    return std::nullopt;
}

TAlarm makeAlarmEntry(std::int32_t source, AlarmCode code, const std::string& text, double now,
                      const RaiseOptions& options)
{
    TAlarm a;
    a.source = source;
    a.code = code;
    a.raiseTime = now;
    // Stays false for a code without a row, so such an entry becomes an event.
    bool persistent = false;
    if (const auto row = findAlarmRow(code)) {
        a.boxText = row->boxText;
        a.boxFontSize = row->boxFontSize;
        persistent = row->persistent != 0;
    } else {
        a.boxText = "Unknown Alarm";
        a.boxFontSize = 15;
    }
    a.text = text;
    // This fallback copies the box text, so it must come after the lookup above.
    if (a.text.empty()) {
        // The two box lines joined directly: the second keeps its leading blank.
        a.text = a.boxText;
        a.text.erase(std::remove(a.text.begin(), a.text.end(), '\n'), a.text.end());
    }
    a.isAlarm = isAlarmCode(code) ? 1 : 0;
    // isEvent and active are opposites here: the persistent 0x101 gives 0 and 1, the event 0x102
    // gives 1 and 0.
    a.isEvent = persistent ? 0 : 1;
    a.active = persistent ? 1 : 0;
    a.acknowledged = 0;
    // The caller's choice wins, even an explicit false for an alarm. Without one, 0x103 sounds and
    // 0x21e stays silent.
    a.sounding = options.sound ? (*options.sound ? 1 : 0) : (isAlarmCode(code) ? 1 : 0);
    if (options.position) {
        a.position[0] = (*options.position)[0];
        a.position[1] = (*options.position)[1];
        // Tells a given position of 0, 0 from the default one.
        a.hasPosition = 1;
    }
    if (options.objectId) a.objectId = *options.objectId;
    a.extraText = options.extraText;
    return a;
}

}  // namespace alarms
