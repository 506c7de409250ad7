// Route list files: the exact lines written for a route, reading them back
// into stored objects, the translations and limits of the reader, and names
// that must not forge a record at the other end.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>

#include "platform/atomic_file.h"
#include "routes/route_list.h"

namespace routes {
namespace {

core::GeoPoint at(double latDeg, double lonDeg) { return core::geoPointFromDegrees(latDeg, lonDeg); }

// Splits the writer's output at each newline. Every line is expected to end in one, and the loop
// stops once start reaches the end of the text, so the final newline adds no empty entry: "a\nb\n"
// gives two lines. Empty text gives an empty vector, and a carriage return would stay in its line.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // On a last line without a newline end is npos, so the length is huge and substr cuts it
        // to what remains.
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) { break; }
        start = end + 1;
    }
    return out;
}

// Three waypoints and one critical point. Only the middle waypoint sets lane, turn, speed, delay,
// leg type, warning and note; the outer two leave them zero, so tests can tell a written value
// from a plain 0. No route defaults are set here, so the default figures in the written text come
// from the RouteListDefaults argument.
R_typ harbourRoute()
{
    R_typ r;
    r.Id = 31;
    r.setName("Harbour");
    r.Count = 3;
    r.Wp[0].Pos = at(47.5, -122.25);  // 47 30.000 N, 122 15.000 W
    r.Wp[0].StoredOrder = 1;
    r.Wp[1].Pos = at(47.6, -122.3);
    r.Wp[1].Lane100 = 25;
    r.Wp[1].Turn100 = 40;
    r.Wp[1].Speed10 = 85;
    r.Wp[1].Delay = 2;
    r.Wp[1].LegType = 1;
    r.Wp[1].WarnMode = 1;
    r.Wp[1].WarnAmount = 5;
    r.Wp[1].Note = "Pilot boards";
    r.Wp[2].Pos = at(-33.5, 151.2);
    r.CpCount = 1;
    // Critical points share the Wp array with the waypoints, starting at kFirstCriticalSlot.
    // PointNo is a zero-based waypoint index, so 1 means the middle waypoint.
    r.Wp[kFirstCriticalSlot].PointNo = 1;
    r.Wp[kFirstCriticalSlot].Lane100 = 30;
    r.Wp[kFirstCriticalSlot].WarnMode = 2;
    r.Wp[kFirstCriticalSlot].WarnAmount = 1;
    return r;
}

// The order of lines is part of the format: name, a type 8 line with the first position and the
// defaults (lane, turn, speed), a type 9 line per waypoint with its note directly behind it, then
// type 10 lines for critical points. Leg type 1 is written G and 0 is L; warning modes 0, 1 and 2
// become N, T and D. The type 10 line carries the waypoint index in the field that holds the speed
// on type 9 lines.
TEST(RouteList, WritesTheExactLines)
{
    const auto text = RouteListText(harbourRoute(), RouteListDefaults{20, 50, 120});
    const std::vector<std::string> expected = {
        "$PQVRR,0,0,Harbour",
        "$PQVRP,8,4730.000,N,12215.000,W,20,50,120",
        "$PQVRP,9,4730.000,N,12215.000,W,0,0,0,0,L,N,0",
        "$PQVRP,9,4736.000,N,12218.000,W,25,40,85,2,G,T,5",
        "$PQVRI,Pilot boards",
        "$PQVRP,9,3330.000,S,15112.000,E,0,0,0,0,L,N,0",
        "$PQVRP,10,600,N,0100,E,30,0,1,0,L,D,1",
    };
    EXPECT_EQ(lines(text), expected);
}

// Minutes are printed with three decimals, so 59.99996 would round to 60.000, which the reader
// rejects. The carry has to go into the degrees: 47 59.99996 N becomes 4800.000 and 10 59.99996 W
// becomes 01100.000.
TEST(RouteList, PositionsNeverPrintSixtyMinutes)
{
    R_typ r;
    r.Count = 1;
    r.Wp[0].Pos = at(47.0 + 59.99996 / 60.0, -(10.0 + 59.99996 / 60.0));
    const auto l = lines(RouteListText(r, {}));
    EXPECT_EQ(l[1], "$PQVRP,8,4800.000,N,01100.000,W,0,0,0");
}

// Name and note contain the characters that carry structure in a list: line breaks, the comma, '$'
// and '*'. The count must stay at seven lines: name, defaults, three waypoints, one note and one
// critical point.
TEST(RouteList, HostileTextsCannotForgeALine)
{
    R_typ r = harbourRoute();
    r.setName("X,1\r\n$PQVRP,9*");
    r.Wp[1].Note = "ok\n$PQVRP,9,0000.000,N,00000.000,E,0,0,0,0,L,N,0*7F";
    const auto l = lines(RouteListText(r, {}));
    ASSERT_EQ(l.size(), 7u);
    // A '$' may stand only at the start of a line, and a '*' nowhere.
    for (const auto& line : l) {
        EXPECT_EQ(line.rfind("$PQVR", 0), 0u) << line;
        EXPECT_EQ(line.find('$', 1), std::string::npos) << line;
        EXPECT_EQ(line.find('*'), std::string::npos) << line;
    }
    // The prefix "$PQVRR,0,0," is 11 characters long, so the search starts at the first character
    // of the name.
    EXPECT_EQ(l[0].find(',', 11), std::string::npos);  // the name adds no field
}

// Writes the fixture as text, reads it back and checks the stored form field by field. Stored
// points use numbers from 1 for waypoints and from 501 for critical points.
TEST(RouteList, RoundTripGivesTheSameRoute)
{
    const R_typ original = harbourRoute();
    const auto content = ReadRouteList(RouteListText(original, RouteListDefaults{20, 50, 120}),
                                       RouteListReadOptions{.fileTime = 1700000000});
    ASSERT_EQ(content.objects.size(), 1u);
    EXPECT_EQ(content.errors, 0);
    const ListObject& o = content.objects[0];
    // The unary plus hands the macro a copy of the value, so no reference to the record's own
    // member is taken.
    EXPECT_EQ(+o.header.kind, records::KindRoute);
    EXPECT_EQ(+o.header.subtype, 2);
    EXPECT_EQ(records::headerName(o.header), "Harbour");
    EXPECT_EQ(+o.header.time, 1700000000u);
    // Positions are stored in 1/600000 degree, which is 1/10000 minute, with south and west
    // negative: 47 30.000 N is 28200000 + 300000 = 28500000.
    EXPECT_EQ(+o.header.startLat, 47 * 600000 + 30 * 10000);
    EXPECT_EQ(+o.header.startLon, -(122 * 600000 + 15 * 10000));
    // The critical point is stored among the points but left out of the header's count, hence four
    // points against a count of three.
    ASSERT_EQ(o.points.size(), 4u);
    EXPECT_EQ(+o.header.count, 3);
    const auto& p1 = o.points[0];
    EXPECT_EQ(+p1.number, 1);
    // On point 1 the offsets 26, 34 and 36 hold route defaults. On later points 34 and 36 hold the
    // warning mode and amount, so the same offset must be read according to the point number.
    EXPECT_EQ(records::getU16(p1, 26), 50);   // route default turn radius
    EXPECT_EQ(records::getU16(p1, 34), 20);   // default lane
    EXPECT_EQ(records::getU16(p1, 36), 120);  // default speed
    const auto& p2 = o.points[1];
    EXPECT_EQ(+p2.number, 2);
    EXPECT_EQ(+p2.lat, 47 * 600000 + 36 * 10000);
    EXPECT_EQ(records::getU16(p2, 20), 25);
    EXPECT_EQ(records::getU16(p2, 26), 40);
    EXPECT_EQ(records::getU16(p2, 30), 85);
    EXPECT_EQ(records::getU16(p2, 24), 2);
    EXPECT_EQ(records::getU16(p2, 32), 1);
    EXPECT_EQ(records::getU16(p2, 34), 1);
    EXPECT_EQ(records::getU16(p2, 36), 5);
    EXPECT_EQ(+o.points[2].lat, -(33 * 600000 + 30 * 10000));
    const auto& cp = o.points[3];
    EXPECT_EQ(+cp.number, 501);
    EXPECT_EQ(records::getU16(cp, 20), 30);
    // The reference to the waypoint is a zero-based index, while the note below is filed under the
    // stored point number: both 1 here and 2 there mean the middle waypoint.
    EXPECT_EQ(records::getU16(cp, 22), 1);
    EXPECT_EQ(records::getU16(cp, 34), 2);
    ASSERT_EQ(o.notes.size(), 1u);
    EXPECT_EQ(o.notes[0], (std::pair<std::uint16_t, std::string>{2, "Pilot boards"}));
}

TEST(RouteList, ReadsSymbolsLinesAndTracksOfOtherPrograms)
{
    // Each S or T line opens an object and the P lines after it add its points. After the ten
    // digits of the stamp two more characters are skipped before the name, so "2507231430xxBuoy"
    // yields "Buoy".
    const std::string list =
        "$PQVRAD\n"
        "$PQVRS,15,1,4730.000,N,12215.000,W,2507231430xxBuoy\n"
        "$PQVRS,19,99,4730.000,N,12215.000,W,@12\n"
        "$PQVRS,30,2,4731.000,N,12216.000,W,Anchorage\n"
        "$PQVRP,0,4731.000,N,12216.000,W,0\n"
        "$PQVRP,0,4732.000,N,12216.000,W,0\n"
        "$PQVRP,0,4732.000,N,12217.000,W,0\n"
        "$PQVRT,3.5,4,Survey\n"
        "$PQVRP,3,4730.000,N,12215.000,W,12.34\n"
        "$PQVRP,3,8600.000,N,12215.000,W,5\n"  // north of 85: not stored
        "$PQVRP,3,4731.000,N,12215.000,W,8\n"
        "$PQVRP,3,9000.000,N,00000.000,E,0\n"  // ends the track, the rest is a second one
        "$PQVRP,3,4740.000,N,12215.000,W,9\n"
        "garbage line\n"
        "$PQVRP,3,4741.000,N,12215.000,W,9\n";  // belongs to no object
    const auto content = ReadRouteList(list, RouteListReadOptions{.fileTime = 5, .timeZoneOffsetMinutes = 120});
    ASSERT_EQ(content.objects.size(), 5u);

    const ListObject& buoy = content.objects[0];
    EXPECT_EQ(+buoy.header.kind, records::KindSymbol);
    EXPECT_EQ(+buoy.header.count, 36);   // type 15 -> 48, stored less 12
    EXPECT_EQ(+buoy.header.subtype, 1);  // colour index 1 -> red
    EXPECT_EQ(records::headerName(buoy.header), "Buoy");
    EXPECT_EQ(+buoy.header.time, 1690295400u - 7200u);  // 25 Jul 2023 14:30 local at UTC+2
    EXPECT_TRUE(buoy.addMode);

    const ListObject& at12 = content.objects[1];
    EXPECT_EQ(records::headerName(at12.header), "@");
    // The number after "@" moves into the length field in tenths: 12 becomes 120, and the name
    // keeps only the "@".
    EXPECT_EQ(+at12.header.length, 120);
    EXPECT_EQ(+at12.header.count, 60);   // type 19 -> 72 -> 60
    EXPECT_EQ(+at12.header.subtype, 6);  // unknown colour index: black
    EXPECT_EQ(+at12.header.time, 5u);    // no stamp: the file's time

    const ListObject& area = content.objects[2];
    EXPECT_EQ(+area.header.kind, records::KindLine);
    EXPECT_EQ(+area.header.subtype, 2 + 10);
    ASSERT_EQ(area.points.size(), 3u);
    EXPECT_EQ(records::getU16(area.points[2], 36), 9999);
    // The end position in the header comes from the last point added, 122 17.000 W.
    EXPECT_EQ(+area.header.endLon, -(122 * 600000 + 17 * 10000));

    const ListObject& track1 = content.objects[3];
    const ListObject& track2 = content.objects[4];
    EXPECT_EQ(+track1.header.kind, records::KindTrack);
    EXPECT_EQ(+track1.header.subtype, 3);  // colour index 3 -> green
    EXPECT_EQ(+track1.header.length, 35);
    ASSERT_EQ(track1.points.size(), 2u);
    // 12.34 is stored in tenths as 123, at both offsets.
    EXPECT_EQ(records::getU16(track1.points[0], 26), 123);
    EXPECT_EQ(records::getU16(track1.points[0], 28), 123);
    // The second track takes over the name given on the T line, and its points are numbered from 1
    // again.
    EXPECT_EQ(records::headerName(track2.header), "Survey");
    ASSERT_EQ(track2.points.size(), 1u);
    EXPECT_EQ(+track2.points[0].number, 1);
    EXPECT_EQ(+track2.header.startLat, 47 * 600000 + 40 * 10000);
}

TEST(RouteList, LimitsAndBadFieldsAreCountedNotStored)
{
    std::string list = "$PQVRR,0,0,Long\n";
    for (int i = 0; i < 505; ++i) {
        char line[96];
        // Splitting i into degrees and minutes keeps each position valid, up to 18 24.000 for i =
        // 504, so these lines can fail only on the waypoint limit.
        std::snprintf(line, sizeof line, "$PQVRP,9,%02d%06.3f,N,00500.000,E,0,0,0,0,L,N,0\n", 10 + i / 60,
                      double(i % 60));
        list += line;
    }
    for (int i = 0; i < 52; ++i) { list += "$PQVRP,10,600,N,0100,E,10,0,1,0,L,N,0\n"; }
    list += "$PQVRP,9,4760.000,N,00500.000,E,0,0,0,0,L,N,0\n";  // 60 minutes
    list += "$PQVRP,9,47x0.000,N,00500.000,E,0,0,0,0,L,N,0\n";  // not a number
    list += "$PQVRP,9,4700.000,Q,00500.000,E,0,0,0,0,L,N,0\n";  // no hemisphere
    const auto content = ReadRouteList(list, {});
    ASSERT_EQ(content.objects.size(), 1u);
    int waypoints = 0;
    int critical = 0;
    for (const auto& p : content.objects[0].points) { (+p.number > 500 ? critical : waypoints)++; }
    EXPECT_EQ(waypoints, 500);
    EXPECT_EQ(critical, 49);  // 501..549
    // 505 - 500 waypoints, 52 - 49 critical points and the three malformed lines: 11 errors.
    EXPECT_EQ(content.errors, 5 + 3 + 3);
}

// The temporary directory starts empty, so the export also has to create the Data folder. Route 1
// goes to PrimaryRoute.lst and route 2 to SecondaryRoute.lst; other numbers name no route, and 3
// is refused.
TEST(RouteList, ExportReplacesTheRouteFile)
{
    QTemporaryDir dir;
    RouteSet set;
    set.Route1 = harbourRoute();
    QString error;
    ASSERT_TRUE(ExportRouteList(1, set, dir.path(), {}, &error)) << error.toStdString();
    const auto written = platform::readWholeFile(QDir(dir.path()).filePath("Data/PrimaryRoute.lst"));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->rfind("$PQVRR,0,0,Harbour\n", 0), 0u);
    EXPECT_FALSE(ExportRouteList(3, set, dir.path(), {}, &error));
    set.Route2.setName("Second");
    ASSERT_TRUE(ExportRouteList(2, set, dir.path(), {}));
    EXPECT_TRUE(QDir(dir.path()).exists("Data/SecondaryRoute.lst"));
}

}  // namespace
}  // namespace routes
