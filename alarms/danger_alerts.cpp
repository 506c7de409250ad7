/*
 * Turns the caution and danger objects of a chart check into display rows, cautions first. For a
 * route, each result is also tied to its leg: it gets a numbered prefix and sets a bit on one
 * waypoint in the caller's marks. For the look-ahead there are no legs, so every object gives a
 * row and no marks are set. firstGroupRows is taken between the two passes and tells where the
 * dangers begin.
 */
#include "alarms/danger_alerts.h"

namespace alarms {

namespace {

// The text of a check the chart engine could not make: the reason it gives
// (area too large, no chart, time-out), else the default text.
std::string invalidText(const TDangerObject& d, const char* byDefault)
{
    if (d.Reason.empty()) return byDefault;
    return "! Invalid check! ( " + d.Reason + " ) !";
}

// Bits are added to those already there, so one waypoint can carry caution and danger together. A
// waypoint outside the route or the span is ignored.
void setMark(std::span<std::uint8_t> marks, int waypoint, int waypoints, std::uint8_t bit)
{
    if (waypoint < 0 || waypoint >= waypoints || std::size_t(waypoint) >= marks.size()) return;
    marks[std::size_t(waypoint)] |= bit;
}

void addRouteRows(AlertRows& out, const std::vector<TDangerObject>& list, bool danger, int waypoints, bool lineEditMode,
                  const ClassNameFn& className, std::span<std::uint8_t> marks)
{
    for (std::size_t i = 0; i < list.size(); ++i) {
        const TDangerObject& d = list[i];
        const int leg = d.LegId;
        // A route of 5 waypoints has legs 0 to 3, so leg 4 is skipped and gets neither row nor
        // mark.
        if (leg < 0 || leg > waypoints - 2) continue;
        const bool part = d.LegFlag != 0;
        const bool invalid = d.ClassCode == kCheckImpossibleClass;
        AlertRow row;
        // For leg 2 the row starts with "3 +  " when the result covers a part of the leg, and with
        // "4 =  " otherwise.
        row.object = std::to_string(part ? leg + 1 : leg + 2) + (part ? " +  " : " =  ") +
            (invalid ? invalidText(d, kInvalidCheckText) : className(d.ClassCode));
        row.depth = invalid ? std::string() : d.DepthText;
        row.chart = d.DatabaseName;
        row.danger = danger;
        row.invalidCheck = invalid;
        // The index into the source list, which can differ from the row number once a leg was
        // skipped or cautions stand before it.
        row.listIndex = i;
        // For leg 2 a partial result marks waypoint 2 in line edit mode and waypoint 1 otherwise;
        // a result for the whole leg marks waypoint 2 in both modes. A partial result on leg 0
        // outside line edit mode gives -1, which setMark drops while the row is still added.
        const int waypoint = part ? (lineEditMode ? leg : leg - 1) : leg;
        std::uint8_t bit;
        if (invalid)
            bit = part ? mark::UncheckedPart : mark::Unchecked;
        else if (danger)
            bit = part ? mark::DangerPart : mark::Danger;
        else
            bit = part ? mark::CautionPart : mark::Caution;
        setMark(marks, waypoint, waypoints, bit);
        out.rows.push_back(std::move(row));
    }
}

void addLookAheadRows(AlertRows& out, const std::vector<TDangerObject>& list, bool danger, const ClassNameFn& className)
{
    for (std::size_t i = 0; i < list.size(); ++i) {
        const TDangerObject& d = list[i];
        AlertRow row;
        row.invalidCheck = d.ClassCode == kCheckImpossibleClass;
        row.object = row.invalidCheck ? invalidText(d, kLookAheadInvalidText) : className(d.ClassCode);
        row.depth = row.invalidCheck ? std::string() : d.DepthText;
        row.chart = d.DatabaseName;
        row.danger = danger;
        row.listIndex = i;
        out.rows.push_back(std::move(row));
    }
}

}  // namespace

AlertRows routeAlertRows(const std::vector<TDangerObject>& cautions, const std::vector<TDangerObject>& dangers,
                         int waypoints, bool lineEditMode, const ClassNameFn& className, std::span<std::uint8_t> marks)
{
    AlertRows out;
    addRouteRows(out, cautions, false, waypoints, lineEditMode, className, marks);
    // Must be read before the dangers are appended, as it is the index of the first danger row.
    out.firstGroupRows = out.rows.size();
    addRouteRows(out, dangers, true, waypoints, lineEditMode, className, marks);
    return out;
}

AlertRows lookAheadAlertRows(const std::vector<TDangerObject>& cautions, const std::vector<TDangerObject>& dangers,
                             const ClassNameFn& className)
{
    AlertRows out;
    addLookAheadRows(out, cautions, false, className);
    out.firstGroupRows = out.rows.size();
    addLookAheadRows(out, dangers, true, className);
    return out;
}

// Reads back the number that addRouteRows puts first: "12 =  " gives 12. Text that starts with a
// blank or a letter gives 0.
int leadingNumber(const std::string& text)
{
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // Keeps the int from overflowing: the largest value that can come out is 1000009.
        if (n > 100000) break;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace alarms
