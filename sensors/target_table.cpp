/*
 * Keeps the fixed table of targets current from staged reports and lets sentence handlers find it.
 * A handler fills TtmMsg, and AisMsg for AIS kinds, then calls UpdateTargetTable, which finds the
 * target's slot through a hash index or takes the first free one and writes the fields its kind
 * carries. The index is only a hint: FindSlot checks its answer against the slot and walks the
 * table when the two disagree. Static AIS data is read from the database when a target takes a
 * slot and stored again when its static report arrives. A small registry ties each parser context
 * to its target context, so installation must come before handlers look it up.
 */
#include "sensors/target_table.h"

#include <algorithm>
#include <cstring>

#include "core/geodesy_lib.h"
#include "core/navgeometry.h"
#include "platform/clock.h"
#include "records/isam.h"
#include "records/records.h"
#include "sensors/ais_decoder.h"
#include "sensors/radar_sentences.h"

namespace sensors {

namespace {

// Target contexts installed on parser contexts (a program has one; tests
// make several in turn).
struct Installed {
    // Neither pointer is owned; a null nmea marks the entry as free.
    const NmeaContext* nmea;
    TargetContext* targets;
};
constexpr int kInstalledMax = 16;
std::array<Installed, kInstalledMax> g_installed{};

void RegisterTargetContext(NmeaContext& nmea, TargetContext& targets);

// Clears whole entries, so the array can have holes between live ones. RegisterTargetContext fills
// them again.
void uninstall(const TargetContext* t)
{
    for (auto& e : g_installed)
        if (e.targets == t) e = {};
}

// Key-12 lookup of an MMSI in the AIS database; true when found.
bool lookUpAisRecord(TargetContext& t, std::int32_t mmsi, records::AisInfoRecord& rec)
{
    if (!t.aisInfo) return false;
    records::AisInfoRecord keyRec{};
    // The MMSI is the first field of AisStatic, so four bytes at the start of the block are enough
    // to form the search key.
    std::memcpy(keyRec.staticBlock, &mmsi, 4);
    records::Bytes out;
    try {
        if (t.aisInfo->readExact(records::key::AisMmsi, records::toBytes(keyRec), out) != records::IsamOk) return false;
    } catch (const std::exception& e) {
        t.failedStores.note("AIS database read", &e);
        return false;
    }
    // A record shorter than the struct counts as not found; copying it would read past the end of
    // the buffer.
    if (out.size() < sizeof rec) return false;
    std::memcpy(&rec, out.data(), sizeof rec);
    return true;
}

// Stores a target's static data: rewrite when the MMSI is known, else add.
void storeAisRecord(TargetContext& t, const TargetRecord& s)
{
    if (!t.aisInfo) return;
    std::int32_t mmsi = s.aisStatic.mmsi;
    records::AisInfoRecord existing{};
    // The lookup decides between rewrite and add. It also has to come before rewriteCurrent, which
    // is given no key and works on the record just read.
    const bool found = lookUpAisRecord(t, mmsi, existing);

    records::AisInfoRecord rec{};
    const std::int32_t imo = s.aisStatic.imo;
    // Only the low 16 bits go here, low byte first: IMO 9074729 (0x8A7829) gives 0x29, 0x78. The
    // full number is kept in the static block.
    rec.imoLow[0] = std::uint8_t(imo & 0xFF);
    rec.imoLow[1] = std::uint8_t((imo >> 8) & 0xFF);
    rec.navStatus = s.ais.navStatus;
    std::memcpy(rec.staticBlock, &s.aisStatic, sizeof(AisStatic));
    // Bytes 71 to 75 are overwritten after the block copy, which would otherwise undo them. Only
    // the stored copy changes, not the target's own data.
    rec.staticBlock[71] = 'c';
    const std::int32_t now = t.NowUtc();
    std::memcpy(rec.staticBlock + 72, &now, 4);
    try {
        if (found)
            t.aisInfo->rewriteCurrent(records::toBytes(rec));
        else
            t.aisInfo->add(records::toBytes(rec));
    } catch (const std::exception& e) {
        // The target keeps its data; the failure is counted.
        t.failedStores.note("AIS database store", &e);
    }
}

// True for "0" alone and for a 9 followed by exactly one character, such as "99". "9", "912" and
// an empty text are not matched.
bool nameIsEmptyField(const char* name)
{
    if (name[0] == '0' && name[1] == '\0') return true;
    return name[0] == '9' && name[1] != '\0' && name[2] == '\0';
}

// Subtracts one turn at most, which is enough for the sum of two angles up to 360: 350 + 20 gives
// 10. Exactly 360 stays 360.
float wrap360(float a) { return a > 360.0f ? a - 360.0f : a; }

}  // namespace

// Writes at most capacity - 1 characters and always ends the text when capacity is not zero, so a
// 21-byte field takes 20 characters. Bytes after the end mark keep their old contents.
void CopyText(char* dst, std::size_t capacity, const char* src)
{
    if (capacity == 0) return;
    std::size_t n = 0;
    while (n + 1 < capacity && src[n] != '\0') {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = '\0';
}

// --- slot index -------------------------------------------------------------

void TargetIndex::clear()
{
    for (auto& e : entries_) e = {0, kEmpty};
    used_ = 0;
}

// Linear probing, with the mask wrapping from entry 8191 to 0. An empty entry ends the search, but
// a gone one is stepped over, as the key may have been placed beyond it.
int TargetIndex::find(std::int32_t key) const
{
    std::uint32_t h = hash(key);
    for (int probe = 0; probe < kSize; ++probe, h = (h + 1) & (kSize - 1)) {
        const Entry& e = entries_[h];
        if (e.slot == kEmpty) return -1;
        if (e.slot >= 0 && e.key == key) return e.slot;
    }
    return -1;
}

void TargetIndex::put(std::int32_t key, int slot)
{
    // -1 marks a free slot and 0 means no MMSI, so neither may become a key.
    if (key == kFreeSlot || key == 0) return;
    std::uint32_t h = hash(key);
    int firstGone = -1;
    for (int probe = 0; probe < kSize; ++probe, h = (h + 1) & (kSize - 1)) {
        Entry& e = entries_[h];
        if (e.slot == kEmpty) break;
        if (e.slot == kGone) {
            // The first gone entry is only remembered here. The search goes on to the end of the
            // chain, because the key may still live further along and must not be entered twice.
            if (firstGone < 0) firstGone = int(h);
        } else if (e.key == key) {
            e.slot = std::int16_t(slot);
            return;
        }
    }
    // used_ stays as it is, since it already counts gone entries.
    if (firstGone >= 0) {
        entries_[std::size_t(firstGone)] = {key, std::int16_t(slot)};
        return;
    }
    // From 4096 used entries on, half of the 8192, the index is rebuilt to keep probe chains
    // short. Entries move in a rebuild, so the hash position is worked out afresh afterwards.
    if (used_ * 2 >= kSize) rebuildWithoutTombstones();
    h = hash(key);
    while (entries_[h].slot != kEmpty) h = (h + 1) & (kSize - 1);
    entries_[h] = {key, std::int16_t(slot)};
    ++used_;
}

void TargetIndex::erase(std::int32_t key)
{
    std::uint32_t h = hash(key);
    for (int probe = 0; probe < kSize; ++probe, h = (h + 1) & (kSize - 1)) {
        Entry& e = entries_[h];
        if (e.slot == kEmpty) return;
        if (e.slot >= 0 && e.key == key) {
            // Marked gone, not empty: an empty entry here would cut off keys that were placed
            // further along the same chain.
            e.slot = kGone;
            return;
        }
    }
}

void TargetIndex::rebuildWithoutTombstones()
{
    // Works from a copy because clear() wipes the entries. Gone entries have a negative slot and
    // are left behind.
    std::array<Entry, kSize> old = entries_;
    clear();
    for (const Entry& e : old)
        if (e.slot >= 0) put(e.key, e.slot);
}

// --- context -----------------------------------------------------------------

TargetContext::TargetContext(NmeaContext& n, ITargetWindowHooks& w)
    : nmea(n), window(w), table_(std::make_unique<std::array<TargetRecord, kTargetTableSize>>())
{
    // Zeroed records have id 0, which is not the free mark, so ClearTargetTable must follow.
    std::memset(static_cast<void*>(table_->data()), 0, sizeof(TargetRecord) * kTargetTableSize);
    ClearTargetTable();
}

// Without this, TargetsOf would go on handing out a pointer to a destroyed context.
TargetContext::~TargetContext() { uninstall(this); }

std::int32_t TargetContext::NowUtc() const
{
    return std::int32_t(
        std::chrono::duration_cast<std::chrono::seconds>(nmea.clock.nowUtc().time_since_epoch()).count());
}

void TargetContext::ClearTargetTable()
{
    // Only the ids are reset, including that of the own AIS record; the other fields keep old
    // values until a slot is taken again. The index must be emptied along with them.
    for (auto& s : *table_) s.id = kFreeSlot;
    index_.clear();
    rbValid_ = false;
}

void TargetContext::ReindexTargets()
{
    index_.clear();
    for (int i = kTargetSlots - 1; i >= 0; --i) {  // backwards: the first slot wins
        const TargetRecord& s = slot(i);
        // Free slots are entered by their MMSI too, so that a returning AIS target can find its
        // former slot.
        if (s.ais.mmsi != 0) index_.put(s.ais.mmsi, i);
        if (s.id != kFreeSlot) index_.put(s.id, i);
    }
}

core::GeoPoint TargetContext::RadarOriginNrm() const
{
    if (nmea.settings.conning_radar != 0) return OwnPosNrm();
    // Before the first own-ship pass the antenna has no place yet: the own
    // position is nearer to it than anything else known.
    return TargetOriginNrm != core::GeoPoint{} ? TargetOriginNrm : OwnPosNrm();
}

void TargetContext::RangeBearingFromOwn(const core::GeoPoint& target, double& range, double& bearing)
{
    const core::GeoPoint own = OwnPosNrm();
    // A cache of one answer, valid only while both positions are exactly equal to the last ones.
    // The flag is needed because the initial zero positions could match a real query.
    if (!(rbValid_ && target == rbTarget_ && own == rbOrigin_)) {
        core::RangeBearing(rbRange_, rbBearing_, target, own);
        rbTarget_ = target;
        rbOrigin_ = own;
        rbValid_ = true;
    }
    range = rbRange_;
    bearing = rbBearing_;
}

// The first slot that matches: for AIS kinds by its AIS MMSI or its id, for
// radar targets by id only.
int TargetContext::walkForSlot(int kind, std::int32_t id) const
{
    for (int i = 0; i < kTargetSlots; ++i) {
        const TargetRecord& s = slot(i);
        if (s.id == id || (kind > 3 && s.ais.mmsi == id)) return i;
    }
    return -1;
}

int TargetContext::FindSlot(int kind, std::int32_t id)
{
    // Relies on each id and MMSI being indexed when given; ids set elsewhere need ReindexTargets
    // first, or they are not found.
    const int hint = index_.find(id);
    if (hint < 0) return -1;  // the index holds every id and MMSI given out here
    const TargetRecord& s = slot(hint);
    if (s.id == id || (kind > 3 && s.ais.mmsi == id)) return hint;
    // The slot was freed or taken over: walk the table as the index is stale.
    const int found = walkForSlot(kind, id);
    // A successful walk repairs the entry. After a failed one the entry is erased only if its slot
    // no longer carries the number at all: a radar search may have met a valid AIS MMSI, which
    // must stay.
    if (found >= 0)
        index_.put(id, found);
    else if (s.id != id && s.ais.mmsi != id)
        index_.erase(id);
    return found;
}

// --- UpdateTargetTable ------------------------------------------------------------

int UpdateTargetTable(TargetContext& t, int kind)
{
    // Range and bearing are measured from the own ship, so nothing is entered until its position
    // is known.
    if (!t.OwnPosKnown()) return 0;
    TtmMessage& ttm = t.TtmMsg;
    AisMessage& ais = t.AisMsg;
    const std::int32_t ownMmsi = t.nmea.settings.mmsi;
    // The own ship's reports must not appear as a target.
    if (kind > 3 && ttm.Id == ownMmsi) return 0;

    int found = t.FindSlot(kind, ttm.Id);
    if (found >= 0 && kind > 3) {
        TargetRecord& s = t.slot(found);
        // The slot keeps its track and static data, since the set-up of a new slot below is
        // skipped.
        if (s.id == kFreeSlot && s.ais.mmsi == ttm.Id) s.id = ttm.Id;  // a freed AIS slot comes back
    }

    // The slot is not freed here, only aged. An unknown target with such a status never takes a
    // slot.
    if (ttm.Status == 'L' || ttm.Status == 'E') {
        if (found < 0) return 0;
        t.slot(found).age = 61;
        return ParseTargetsChanged;
    }
    // Static data has no position, so it cannot open a slot by itself.
    if (kind == KindAisStatic && found < 0) return 0;

    if (found < 0) {
        for (int i = 0; i < kTargetSlots; ++i) {
            if (t.slot(i).id == kFreeSlot) {
                found = i;
                break;
            }
        }
        // With all 2000 slots taken the report is dropped; no existing target is pushed out.
        if (found < 0) return 0;
        TargetRecord& s = t.slot(found);
        // The slot's old keys no longer lead here.
        if (s.ais.mmsi != 0 && t.index_.find(s.ais.mmsi) == found) t.index_.erase(s.ais.mmsi);
        s.id = ttm.Id;
        s.type = std::uint8_t(kind);
        ttm.Name[32] = '\0';
        if (nameIsEmptyField(ttm.Name) || kind == KindAisPosition)
            s.info[0] = '\0';
        else
            CopyText(s.info, 33, ttm.Name);
        s.trackCount = 0;
        // A new target is activated only while all targets are: it never
        // takes over the choice made for the slot's earlier target.
        s.trackRecording = t.nmea.settings.ais_active ? 1 : 0;
        s.danger = 0;
        s.cpa = 0;
        s.tcpa = 0;
        // Must come after the old MMSI has been removed from the index above, which reads it from
        // this block.
        s.ais = AisDynamic{};
        std::memset(&s.aisStatic, 0, sizeof s.aisStatic);
        // Only ids of nine digits count as MMSIs here: 211000000 is looked up and marked for
        // storing, 12345 is not.
        if (ttm.Id > kLargestNonMmsiId) {
            s.dbPending = 1;
            records::AisInfoRecord rec;
            if (lookUpAisRecord(t, ttm.Id, rec)) {
                ais.dyn.navStatus = rec.navStatus;
                ais.dyn.rateOfTurn = 128;
                ais.dyn.utcSecond = 0;
                std::memcpy(&s.aisStatic, rec.staticBlock, sizeof(AisStatic));
                // The block came in as raw bytes, so the last byte of each text is forced to an
                // end mark before the name is read as a string.
                s.aisStatic.name[20] = '\0';
                s.aisStatic.callSign[7] = '\0';
                s.aisStatic.destination[20] = '\0';
                CopyText(s.info, sizeof s.info, s.aisStatic.name);
            }
            if (ais.dyn.navStatus == 9)
                CopyText(s.aisStatic.destination, sizeof s.aisStatic.destination, "AiS class B");
        } else {
            s.dbPending = 0;
        }
        t.index_.put(ttm.Id, found);
    }

    TargetRecord& s = t.slot(found);
    s.age = 0;
    // A fresh report takes danger 2 back to 0 and 3 back to 1; 0 and 1 stay.
    if (s.danger == 2) s.danger = 0;
    if (s.danger == 3) s.danger = 1;

    switch (kind) {
    case KindAisPosition:
    case KindAidToNavigation: {
        s.ais = ais.dyn;
        // A second key for the same slot. An MMSI that is already indexed keeps its entry.
        if (s.ais.mmsi != s.id && s.ais.mmsi != 0 && t.index_.find(s.ais.mmsi) < 0) t.index_.put(s.ais.mmsi, found);
        s.pos = {ais.dyn.PosNrmX, ais.dyn.PosNrmY};
        s.reportedPos = s.pos;
        // 1023 means no speed and becomes 0; otherwise tenths of a knot are scaled, so 123 gives
        // 12.3.
        s.speed = ais.dyn.Sog < 1023 ? float(ais.dyn.Sog) * 0.1f : 0.0f;
        s.course = float(ais.dyn.Cog) * 0.1f;
        s.status = 'T';
        double range = 0, bearing = 0;
        t.RangeBearingFromOwn(s.pos, range, bearing);
        s.distance = float(range);
        s.bearing = float(bearing);
        if (kind == KindAidToNavigation) CopyText(s.info, sizeof s.info, ais.Static.name);
        if (t.window.TargetDialogVisible() && t.window.SelectedTarget() == found) t.window.UpdateTargetDialog();
        return ParseTargetsChanged;
    }
    case KindAisStatic: {
        // For class B this field holds the part number, not an IMO number. Each part fills only
        // its own fields, so the other part's data survives; any other value replaces the whole
        // block.
        const std::int32_t part = ais.Static.imo;
        if (part == 1) {
            CopyText(s.aisStatic.name, sizeof s.aisStatic.name, ttm.Name);
            CopyText(s.info, sizeof s.info, ttm.Name);
        } else if (part == 2) {
            std::memcpy(s.aisStatic.callSign, ais.Static.callSign, sizeof s.aisStatic.callSign);
            std::memcpy(s.aisStatic.destination, ais.Static.destination, sizeof s.aisStatic.destination);
            s.aisStatic.shipType = ais.Static.shipType;
            s.aisStatic.toBow = ais.Static.toBow;
            s.aisStatic.toStern = ais.Static.toStern;
            s.aisStatic.toPort = ais.Static.toPort;
            s.aisStatic.toStarboard = ais.Static.toStarboard;
            s.aisStatic.draught = ais.Static.draught;
        } else {
            s.aisStatic = ais.Static;
            CopyText(s.info, sizeof s.info, s.aisStatic.name);
        }
        // Stores once per taking of a slot, not at each static report.
        if (s.dbPending) {
            s.dbPending = 0;
            // The slot's block: for class A the report itself, for class B
            // what both parts have given so far, with the IMO number kept.
            s.aisStatic.mmsi = s.id;
            storeAisRecord(t, s);
        }
        return 0;
    }
    case KindStreamer: {
        s.pos = {core::deg2nrm(t.StreamerLon), core::deg2nrm(t.StreamerLat)};
        s.reportedPos = s.pos;
        s.speed = ttm.Speed;
        s.course = ttm.Course;
        double range = 0, bearing = 0;
        t.RangeBearingFromOwn(s.pos, range, bearing);
        s.distance = float(range);
        s.bearing = float(bearing);
        s.status = 'T';
        CopyText(s.info, sizeof s.info, ttm.Name);
        return ParseTargetsChanged;
    }
    case KindRadar:
    default: {
        float brg = ttm.Brg;
        float crs = ttm.Course;
        const float hdg = t.nmea.own.OwnHdgInUse;
        // Relative angles are turned into true ones with the heading in use: relative 350 at
        // heading 20 gives 10.
        if (ttm.BrgRef == 'R') brg = wrap360(brg + hdg);
        if (ttm.CrsRef == 'R') crs = wrap360(crs + hdg);
        const bool conning = t.nmea.settings.conning_radar != 0;
        if (conning) t.TargetOriginNrm = t.OwnPosNrm();
        const core::GeoPoint origin = t.RadarOriginNrm();
        // A distance of zero or less puts the target on the origin itself.
        s.pos = ttm.Dist > 0 ? core::DirPosComputation_f(origin, float(core::deg2rad(brg)), ttm.Dist) : origin;
        // Measured from the conning position, the radar's values already refer to the own ship.
        // Measured from the antenna, they must be worked out again from the target's position.
        if (conning) {
            s.distance = ttm.Dist;
            s.bearing = brg;
        } else {
            double dist = 0, az = 0;
            core::InvPosComputation(t.OwnPosNrm(), s.pos, dist, &az);
            s.distance = float(dist);
            s.bearing = float(core::rad2deg(az));
        }
        s.reportedPos = s.pos;
        s.speed = ttm.Speed;
        s.course = crs;
        s.cpa = ttm.Cpa;
        s.tcpa = ttm.Tcpa;
        s.status = ttm.Status;
        if (t.window.TargetDialogVisible() && t.window.SelectedTarget() == found) t.window.UpdateTargetDialog();
        return ParseTargetsChanged;
    }
    }
}

// --- installation -------------------------------------------------------------

void InstallTargetHandlers(NmeaContext& nmea, TargetContext& targets)
{
    // Registered before the handlers are set, so that TargetsOf already has an answer when one
    // runs.
    RegisterTargetContext(nmea, targets);
    nmea.setHandler(SidTTM, HandleTtm);
    nmea.setHandler(SidRSD, HandleRsd);
    nmea.setHandler(SidVDM, HandleVdm);
    nmea.setHandler(SidVDO, HandleVdo);
    nmea.setHandler(SidALR, HandleAlr);
    nmea.setHandler(SidABK, HandleAbk);
}

TargetContext* TargetsOf(const NmeaContext& nmea)
{
    for (const auto& e : g_installed)
        if (e.nmea == &nmea) return e.targets;
    return nullptr;
}

namespace {
void RegisterTargetContext(NmeaContext& nmea, TargetContext& targets)
{
    // Searches all entries for this parser context before taking a free one: a hole may lie ahead
    // of its entry, and using it would register the context twice.
    for (auto& e : g_installed)
        if (e.nmea == &nmea) {
            e.targets = &targets;
            return;
        }
    for (auto& e : g_installed)
        if (e.nmea == nullptr) {
            e = {&nmea, &targets};
            return;
        }
    // More contexts than slots: the oldest installation gives way.
    std::move(g_installed.begin() + 1, g_installed.end(), g_installed.begin());
    g_installed.back() = {&nmea, &targets};
}

}  // namespace

}  // namespace sensors
