// The data behind the object query and edit dialog: what it shows of a
// stored object picked on the chart (caption, name, note, the data lines,
// which controls apply) and how its edits are stored (name, note, fill,
// time and strength of the area kinds, a waypoint's warning).  Pictures of a
// note are files under the info folder only.
#pragma once

#include "core/setup_rec.h"
#include "records/object_database.h"
#include "records/records.h"
#include "routes/route_record.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace bridge {

struct QueryView {
    std::string caption;
    std::string name;
    std::string note;
    std::string data;  // the read-only lines, "\r\n" separated
    bool showTime = false;
    int hour = 0, minute = 0;
    bool showSpeed = false;
    int speed10 = 0;  // strength x 10 of a current
    bool showWarning = false;
    bool warningChecked = false;
    bool warningNm = false;
    int warnAmount = 0;
    bool showFill = false;
    bool fillChecked = false;
    bool showWpButton = false;  // routes: "Info WP 1"
    bool ringMode = false;      // a point of the past-track ring: name and note are not used
};

struct QueryEdits {
    bool dataChanged = false;  // fill, time, strength or warning changed
    bool nameModified = false;
    std::string name;
    bool noteModified = false;
    std::string note;
    bool fill = false;
    int hour = 0, minute = 0;
    int speed10 = 0;
    int warnMode = 0;  // 0 none, 1 minutes, 2 NM
    int warnAmount = 0;
};

struct QuerySaveResult {
    bool stored = false;  // something was written
    bool chartRedrawReq = false;
    bool replicationCountdown = false;  // a replicated route changed: the transfer countdown
    bool reloadRoute = false;           // a critical point was added or removed: the route is read again
    int addedCriticalPoint = 0;         // the number of a critical point added on a leg (501..549)
    std::string error;                  // a failed write, for the log and the operator
};

class ObjectQuery {
public:
    static constexpr std::size_t kNoteLimit = 4800;

    ObjectQuery(records::ObjectDatabase& db, const core::SetupRec& setup, std::function<std::int64_t()> nowUnix,
                std::function<int()> utcOffsetSeconds)
        : db_(db), setup_(setup), nowUnix_(std::move(nowUnix)), utcOffsetSeconds_(std::move(utcOffsetSeconds))
    {}

    // Opens a picked object (`DbHdrKey`) with the hit vertex index (-1: none)
    // and the hit point's stored number (routes and tracks); `legHit`: the
    // leg from that vertex to the next was hit, not the vertex.  False when
    // the object is no longer stored.
    bool open(const records::DbObjectHeader& picked, int hitIndex, int hitPointNumber, QueryView& view,
              bool legHit = false);
    const records::DbObjectHeader& header() const { return header_; }
    std::uint16_t noteSubNumber() const { return noteSub_; }

    // Opens point `ringIndex` of the secondary past-track ring (ring mode:
    // nothing is stored).  False for an index outside the ring or an empty
    // entry.
    bool openRing(int ringIndex, QueryView& view);
    // -1 in object mode, else the ring point shown.
    int ringIndex() const { return ringIndex_; }

    // The route in work (`CurRoute`): its slots tell a hit waypoint's order
    // and take its edited warning and note.  Unset or null: none.
    std::function<routes::R_typ*()> currentRoute;
    // Where the chart was clicked for the query (a critical point added on a
    // leg lies there).
    void setClickedPosition(std::optional<core::GeoPoint> at) { clicked_ = at; }

    // Stores the edits (the dialog hides).  Nothing is written without a change.
    QuerySaveResult save(const QueryEdits& edits);

    // The stored note of an owner and sub-number ("" when none).
    std::string readNote(std::int32_t owner, std::uint16_t sub);
    // Stores, rewrites or (empty text) removes a note; false on a failed write.
    bool writeNote(std::int32_t owner, std::uint16_t sub, const std::string& text);

private:
    std::string dataLines(int hitIndex, int hitPointNumber);
    std::string timeText(std::uint32_t time) const;
    std::string dateTimeLine(std::uint32_t time) const;
    // The current route when it is the one queried.
    routes::R_typ* queriedRoute() const;
    bool addCriticalPointOnLeg(const QueryEdits& edits, QuerySaveResult& result);

    records::ObjectDatabase& db_;
    const core::SetupRec& setup_;
    std::function<std::int64_t()> nowUnix_;
    std::function<int()> utcOffsetSeconds_;
    records::DbObjectHeader header_{};
    int hitIndex_ = -1;
    int hitPointNumber_ = 0;
    bool legHit_ = false;
    int ringIndex_ = -1;
    std::optional<core::GeoPoint> clicked_;
    std::uint16_t noteSub_ = 0;
    std::int64_t dayStart_ = 0;  // the local start of the day of the object's time (UNIX)
    QueryView shown_;
};

// The picture a note names: a note that begins with "<" and has ">" after
// its second character names a path between them.
std::optional<std::string> NotePicturePath(const std::string& note);

// The file of a note's picture when it lies under the info folder (a
// relative path is taken from the info folder); none otherwise.
std::optional<std::filesystem::path> PictureUnderInfoFolder(const std::string& path,
                                                            const std::filesystem::path& infoFolder);

// The at-sign name rule of every object kind: a name "@n" (a depth figure
// of n x 0.1 m on a symbol): the at-sign becomes a blank, the length n x 10,
// subtype 6, count 0.  False (header unchanged) for other names.
bool ApplyDepthName(records::DbObjectHeader& header, const std::string& name);

}  // namespace bridge
