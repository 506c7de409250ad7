/*
 * Writes selected database objects as one binary stream inside a zip archive, and restores such a
 * stream, or a route list, into the database. Writing collects an object with its points and notes
 * and appends it; a move deletes the objects once the archive has been read back and compared.
 * Reading takes the stream apart object by object, and importArchiveObject picks the conflict
 * rules for it. A received transfer can also run in batches: beginReceived first, then importBatch
 * until it returns false. Both ways share running_, counts_ and answer_, so one cannot start while
 * the other is under way.
 */
#include "routes/backup_restore.h"

#include "core/crc32.h"
#include "core/formatting.h"
#include "platform/atomic_file.h"
#include "routes/route_list.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimeZone>

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace routes {

using records::Bytes;
using records::DbObjectHeader;
using records::DbPoint;
using records::fromBytes;
using records::toBytes;

namespace {

// The range test relies on the kind values from KindZone to KindActualCurrent being contiguous; a
// kind added between them counts as a line here and in the class selection.
bool isLineKind(std::uint16_t kind)
{
    return kind == records::KindLine || (kind >= records::KindZone && kind <= records::KindActualCurrent);
}

bool isKnownKind(std::uint16_t kind)
{
    return kind == records::KindTrack || kind == records::KindRoute || kind == records::KindSymbol || isLineKind(kind);
}

// Writes a two-byte length in the machine's byte order and then the text without a terminator. A
// text over kMaxNoteLength is cut, because takeNote refuses a longer length; an empty note is two
// zero bytes.
void appendNote(std::string& out, const std::string& text)
{
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), kMaxNoteLength));
    out.append(reinterpret_cast<const char*>(&n), 2);
    out.append(text.data(), n);
}

// Ends an archive that was opened for reading. zip_discard frees the handle without writing
// anything back, which zip_close would try for a changed archive.
struct ZipCloser {
    void operator()(zip_t* z) const
    {
        if (z) zip_discard(z);
    }
};

}  // namespace

// Besides marking the route, this test chooses the stream layout: a replicated route carries a
// note after each point and a closing check value, other objects carry one note. Writer and reader
// must therefore ask it about the same header contents.
bool IsReplicatedRoute(const DbObjectHeader& h)
{
    return h.kind == records::KindRoute && (h.subtype == 27 || h.subtype == 28);
}

// Runs one CRC over the raw header bytes and on through the point records in order. Id, subtype
// and start position are part of the header, so a route stored under another number gives another
// value; notes do not enter it. Compute it from the header exactly as it stands in the stream.
std::uint32_t ReplicationCheck(const DbObjectHeader& h, const std::vector<DbPoint>& points)
{
    std::uint32_t crc = core::Crc32Update(&h, sizeof h, core::kFileCrcStart);
    for (const auto& p : points) crc = core::Crc32Update(&p, sizeof p, crc);
    return crc;
}

// An ordinary object with two points becomes header, point, point, note; a replicated route
// becomes header, point, note, point, note, check. The header's count must equal the number of
// points for the kinds below 5, since the reader takes the count from the header and has no other
// mark of where the points end.
void AppendBackupObject(std::string& stream, const BackupObject& o)
{
    const bool replicated = IsReplicatedRoute(o.header);
    stream.append(reinterpret_cast<const char*>(&o.header), sizeof o.header);
    if (o.header.kind < 5) {
        for (std::size_t i = 0; i < o.points.size(); ++i) {
            stream.append(reinterpret_cast<const char*>(&o.points[i]), sizeof(DbPoint));
            // A point without a stored note still gets an empty one, because the reader expects a
            // length after each point of a replicated route.
            if (replicated) appendNote(stream, i < o.pointNotes.size() ? o.pointNotes[i] : std::string());
        }
    }
    if (!replicated) appendNote(stream, o.note);
    if (replicated) {
        const std::uint32_t crc = ReplicationCheck(o.header, o.points);
        stream.append(reinterpret_cast<const char*>(&crc), 4);
    }
}

// Copies the next n bytes and moves on, or sets the error flag and leaves the position where it
// was. pos_ does not pass the end of the bytes, so the subtraction cannot wrap.
bool BackupStreamReader::take(void* out, std::size_t n)
{
    if (bytes_.size() - pos_ < n) {
        error_ = true;
        return false;
    }
    std::memcpy(out, bytes_.data() + pos_, n);
    pos_ += n;
    return true;
}

// A length above kMaxNoteLength sets noteTooLong_ along with error_, which lets endOfStream name
// that case. A note that merely runs past the end of the stream sets error_ alone.
bool BackupStreamReader::takeNote(std::string& out)
{
    std::uint16_t n = 0;
    if (!take(&n, 2)) return false;
    if (n > kMaxNoteLength) {
        error_ = noteTooLong_ = true;
        return false;
    }
    if (bytes_.size() - pos_ < n) {
        error_ = true;
        return false;
    }
    out.assign(bytes_.data() + pos_, n);
    pos_ += n;
    return true;
}

// Returns nothing both at the end of the stream and at damage; error() tells the two apart. The
// objects follow each other without separators, so after an error there is no place to resume and
// later calls return nothing as well.
std::optional<BackupObject> BackupStreamReader::next()
{
    if (error_ || atEnd()) return std::nullopt;
    BackupObject o;
    if (!take(&o.header, sizeof o.header)) return std::nullopt;
    const bool replicated = IsReplicatedRoute(o.header);
    if (o.header.kind < 5) {
        // Each point needs at least its record: refuse a count the rest cannot hold.
        if (o.header.count > (bytes_.size() - pos_) / sizeof(DbPoint)) {
            error_ = true;
            return std::nullopt;
        }
        o.points.resize(o.header.count);
        if (replicated) o.pointNotes.resize(o.header.count);
        for (std::size_t i = 0; i < o.points.size(); ++i) {
            if (!take(&o.points[i], sizeof(DbPoint))) return std::nullopt;
            if (replicated && !takeNote(o.pointNotes[i])) return std::nullopt;
        }
    }
    if (!replicated && !takeNote(o.note)) return std::nullopt;
    if (replicated && !take(&o.check, 4)) return std::nullopt;
    return o;
}

// Builds the archive in a memory buffer and hands the finished bytes to the atomic file write, so
// a failure inside libzip does not touch the target path. The steps are tied to libzip's ownership
// rules: create the buffer, open the archive on it, keep an extra reference, close, then read the
// buffer.
bool WriteBackupArchive(const QString& path, const std::string& stream, QString* error)
{
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &ze);
    if (!buffer) {
        if (error) *error = QStringLiteral("zip: %1").arg(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return false;
    }
    zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &ze);
    if (!z) {
        // A failed open leaves the source with the caller, which has to free it; a successful one
        // hands it to the archive.
        zip_source_free(buffer);
        if (error) *error = QStringLiteral("zip: %1").arg(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return false;
    }
    zip_error_fini(&ze);
    // Closing the archive drops its reference to the buffer. This second reference keeps the
    // written bytes readable after zip_close and is given back by the zip_source_free further
    // down.
    zip_source_keep(buffer);
    bool ok = false;
    // The member refers to the bytes of the stream without copying them, so the stream must live
    // until zip_close has packed it. zip_file_add takes the member over on success; after a
    // failure it still has to be freed here.
    if (zip_source_t* member = zip_source_buffer(z, stream.data(), stream.size(), 0)) {
        if (zip_file_add(z, kBackupMember, member, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) >= 0)
            ok = true;
        else
            zip_source_free(member);
    }
    // zip_close does the actual packing and can fail. The handle stays valid in that case and has
    // to be discarded, just as when the member could not be added.
    if (ok && zip_close(z) != 0) {
        ok = false;
        zip_discard(z);
    } else if (!ok) {
        zip_discard(z);
    }
    QByteArray bytes;
    // The buffer now holds the finished archive; its size comes from the source itself, and a read
    // shorter than that size counts as failure.
    if (ok && zip_source_open(buffer) == 0) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_source_stat(buffer, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
            bytes.resize(static_cast<qsizetype>(st.size));
            ok = zip_source_read(buffer, bytes.data(), st.size) == static_cast<zip_int64_t>(st.size);
        } else {
            ok = false;
        }
        zip_source_close(buffer);
    } else {
        ok = false;
    }
    zip_source_free(buffer);
    if (!ok) {
        if (error) *error = QStringLiteral("zip: the archive could not be made");
        return false;
    }
    return platform::writeFileAtomically(path, bytes, error);
}

// Checks in the order of cost: file size before the file is loaded, archive structure before the
// member is sought, stated member size before memory is set aside for it. On failure it returns
// nothing and puts the reason in error if one was given.
std::optional<std::string> ReadBackupArchive(const QString& path, QString* error, std::size_t maxMemberBytes,
                                             std::size_t* memberBytes)
{
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return std::optional<std::string>();
    };
    const QFileInfo info(path);
    if (!info.isFile()) return fail(QStringLiteral("no such file"));
    if (static_cast<std::size_t>(info.size()) > kMaxArchiveBytes) return fail(QStringLiteral("archive too large"));
    const auto archive = platform::readWholeFile(path, kMaxArchiveBytes);
    if (!archive) return fail(QStringLiteral("archive unreadable"));
    zip_error_t ze;
    zip_error_init(&ze);
    // The source uses the loaded bytes in place. The array is declared before the archive handle,
    // so it is destroyed after it and outlives its last use.
    zip_source_t* src = zip_source_buffer_create(archive->data(), archive->size(), 0, &ze);
    if (!src) {
        zip_error_fini(&ze);
        return fail(QStringLiteral("zip: out of memory"));
    }
    std::unique_ptr<zip_t, ZipCloser> z(zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &ze));
    if (!z) {
        zip_source_free(src);
        const QString why = QStringLiteral("not a zip archive: %1").arg(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return fail(why);
    }
    zip_error_fini(&ze);
    // The search ignores letter case and folders, so a member packed under a folder, or with its
    // name in other letters, is found too.
    const zip_int64_t index = zip_name_locate(z.get(), kBackupMember, ZIP_FL_NOCASE | ZIP_FL_NODIR);
    if (index < 0) return fail(QStringLiteral("the archive holds no backup"));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return fail(QStringLiteral("zip: member unreadable"));
    // Reported before the limit is tested, so a caller learns the size of a member that is then
    // refused as too large. Earlier failures leave the value untouched.
    if (memberBytes) *memberBytes = static_cast<std::size_t>(st.size);
    if (st.size > std::min(maxMemberBytes, kMaxMemberBytes)) return fail(QStringLiteral("backup too large"));
    zip_file_t* f = zip_fopen_index(z.get(), static_cast<zip_uint64_t>(index), 0);
    if (!f) return fail(QStringLiteral("zip: member unreadable"));
    std::string out(static_cast<std::size_t>(st.size), '\0');
    // The member must end exactly where its stated size says. The extra one-byte read has to give
    // 0: a 1 means that more data follows, a negative value that libzip met an error at the end,
    // such as a wrong CRC.
    const zip_int64_t got = out.empty() ? 0 : zip_fread(f, out.data(), out.size());
    char extra;
    const zip_int64_t more = zip_fread(f, &extra, 1);
    zip_fclose(f);
    if (got != static_cast<zip_int64_t>(out.size()) || more != 0) return fail(QStringLiteral("zip: member damaged"));
    return out;
}

// Takes a transfer through the same reader as a restore but stores nothing. When the stream is
// damaged part way, the object and point counts cover what came before the damage and damaged is
// set.
TransferMeasure MeasureTransferArchive(const QString& path)
{
    TransferMeasure m;
    const auto stream = ReadBackupArchive(path, &m.error, kMaxReceivedStreamBytes, &m.bytes);
    if (!stream) return m;
    m.readable = true;
    BackupStreamReader reader(*stream);
    while (auto o = reader.next()) {
        ++m.objects;
        m.points += o->points.size();
    }
    m.damaged = reader.error();
    return m;
}

// Returns an empty text when the transfer is within bounds, otherwise the first bound it breaks.
// The size is tested before readable, because an oversized member also leaves readable false and
// would be reported as an archive that cannot be read. Megabytes come from a shift by 20, which
// rounds down, and numbers are grouped as in 1,234,567.
std::string TransferBeyondBounds(const TransferMeasure& m)
{
    const auto group = [](std::int64_t n) { return QLocale(QLocale::English).toString(qlonglong(n)).toStdString(); };
    if (m.bytes > kMaxReceivedStreamBytes)
        return group(std::int64_t(m.bytes >> 20)) + " MB of data (at most " +
            group(std::int64_t(kMaxReceivedStreamBytes >> 20)) + " MB in one transfer)";
    if (!m.readable) return "an archive that cannot be read (" + m.error.toStdString() + ")";
    if (m.objects > kMaxReceivedObjects)
        return group(m.objects) + " objects (at most " + group(kMaxReceivedObjects) + " in one transfer)";
    if (m.points > kMaxReceivedPoints)
        return group(m.points) + " points (at most " + group(kMaxReceivedPoints) + " in one transfer)";
    return {};
}

// A kind without a word of its own falls back to "object": a field with id 12 gives "Replace area
// 12", an unlisted kind "Replace object 12".
std::string ReplaceCaption(std::uint16_t kind, std::int32_t id)
{
    const char* what = "object ";
    switch (kind) {
    case records::KindTrack: what = "track "; break;
    case records::KindRoute: what = "route "; break;
    case records::KindLine: what = "line "; break;
    case records::KindSymbol: what = "symbol "; break;
    case records::KindZone:
    case records::KindField: what = "area "; break;
    default: break;
    }
    return "Replace " + std::string(what) + std::to_string(id);
}

// Adds the offset to the time and then formats the result as UTC, so the time zone set on the
// computer has no influence. Time 0 with an offset of 60 minutes gives "01/01-70 01:00", day
// before month.
std::string ReplaceTimeText(std::uint32_t unixTime, int tzMinutes)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(unixTime) + tzMinutes * 60, Qt::UTC);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d/%02d-%02d %02d:%02d", t.date().day(), t.date().month(), t.date().year() % 100,
                  t.time().hour(), t.time().minute());
    return buf;
}

BackupRestore::BackupRestore(records::ObjectDatabase& db, core::SetupRec& setup, platform::IClock& clock,
                             IBackupHost& host, BackupConfig config)
    : db_(db), setup_(setup), clock_(clock), host_(host), config_(std::move(config))
{}

std::uint32_t BackupRestore::nowUnix() const
{
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock_.nowUtc().time_since_epoch()).count());
}

// Shifts by the configured offset in the same way as ReplaceTimeText, and fixes the locale so that
// day and month names come out in English on a computer set to another language.
std::string BackupRestore::localDate(std::uint32_t t, const char* format) const
{
    const QDateTime local =
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t) + config_.timeZoneOffsetMinutes * 60, Qt::UTC);
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(local, QString::fromLatin1(format)).toStdString();
}

// Probes the point numbers from 1 upward until one is missing, so a gap ends the count: points 1,
// 2 and 4 give 2. Point numbers have 16 bits; the test against 0xFFFF stops at 65535 before the
// wrapped number 0 could be looked up.
int BackupRestore::CountObjectPoints(std::int32_t id)
{
    int n = 0;
    DbPoint probe{};
    probe.objectId = id;
    for (;;) {
        probe.number = static_cast<std::uint16_t>(n + 1);
        if (n + 1 > 0xFFFF || !db_.points().keyExists(records::key::PointOfObject, toBytes(probe))) return n;
        ++n;
    }
}

bool BackupRestore::classSelected(std::uint16_t kind, const BackupFlags& f) const
{
    if (kind == records::KindTrack) return f.tracks;
    if (kind == records::KindRoute) return f.routes;
    if (kind == records::KindSymbol) return f.symbols;
    if (isLineKind(kind)) return f.lines;
    return false;
}

// The start position alone decides, edges included; a track that begins outside the area and runs
// through it is not inside.
bool BackupRestore::insideArea(const DbObjectHeader& h, const BackupSelection& s) const
{
    return h.startLat >= s.south && h.startLat <= s.north && h.startLon >= s.west && h.startLon <= s.east;
}

// Runs a backup, move or restore from start to end. It returns 0 when another run or a received
// transfer is under way, when no object class is chosen, when no temporary folder could be made,
// or when the writing failed.
int BackupRestore::run(const QString& path, const BackupFlags& flags, const BackupSelection& selection,
                       TransferSource source)
{
    if (running_) return 0;
    // Reset after the test of running_, so a call that is turned away leaves the counts of the
    // work in progress alone.
    counts_ = {};
    db_.backupDeletionCounter = 0;
    if (!flags.tracks && !flags.routes && !flags.symbols && !flags.lines) return 0;
    // Clears a "to all" answer of an earlier run, which would otherwise settle this run's replace
    // questions without asking.
    answer_ = ReplaceAnswer::None;
    running_ = true;
    const QString tempRoot = config_.programFolder + QStringLiteral("/Temp");
    QDir().mkpath(tempRoot);
    // A folder of its own for this run, removed with its contents when runDir goes out of scope.
    // runTemp_ is its path for the time of the run and is cleared before the return.
    QTemporaryDir runDir(tempRoot + QStringLiteral("/run-XXXXXX"));
    runTemp_ = runDir.isValid() ? runDir.path() : QString();
    const bool writing = flags.write || flags.move;
    int result = 0;
    if (runTemp_.isEmpty()) {
        result = 0;
    } else if (writing) {
        result = write(path, flags, selection, source);
    } else {
        result = read(path, flags, selection, source);
    }
    runTemp_.clear();
    running_ = false;
    return result;
}

// transfer_ip is a fixed array that may be filled to its last byte, hence the bounded length. A
// setting of fewer than seven characters matches no peer, so an empty setting does not accept an
// empty peer name.
bool BackupRestore::receivedFromPeer(const QString& peer) const
{
    const QString configured =
        QString::fromLatin1(setup_.transfer_ip,
                            static_cast<qsizetype>(strnlen(setup_.transfer_ip, sizeof setup_.transfer_ip)))
            .trimmed();
    return configured.size() >= 7 && peer.trimmed() == configured;
}

// What a received transfer may bring: routes, symbols and lines from either source, tracks when it
// came by Ftp.
BackupFlags BackupRestore::receivedFlags(TransferSource source)
{
    BackupFlags f;
    f.routes = f.symbols = f.lines = true;
    f.tracks = source == TransferSource::Ftp;
    return f;
}

int BackupRestore::restoreReceived(const QString& path, TransferSource source, const QString& peer)
{
    if (!receivedFromPeer(peer)) return 0;
    return run(path, receivedFlags(source), BackupSelection{}, source);
}

// Writes the transfer archive and starts the upload once run reports success; a false return means
// that no upload was started. With currentOnly the dialog selection applies, which picks the
// current route; otherwise the routes with subtype 27 go out.
bool BackupRestore::TransferData(bool currentOnly, const BackupSelection& selection)
{
    if (strnlen(setup_.transfer_ip, sizeof setup_.transfer_ip) < 7) return false;
    const QString path = config_.programFolder + QStringLiteral("/Temp/TransferData.zip");
    BackupFlags f;
    f.write = true;
    f.selectByDialogs = currentOnly;
    f.replicatedOnly = true;
    f.routes = true;
    if (run(path, f, selection) != 1) return false;
    host_.startDataUpload(path);
    return true;
}

// The area and class tests apply first, then a single further criterion. Choosing by dialogs
// outranks the others, and for routes replicatedOnly outranks the date: a route of subtype 27 goes
// along however old it is. Without either, objects from the selection date onward are taken, that
// date included.
bool BackupRestore::selectForWrite(const DbObjectHeader& h, const BackupFlags& f, const BackupSelection& s)
{
    if (f.areaFilter && !insideArea(h, s)) return false;
    switch (h.kind) {
    case records::KindTrack:
        if (!f.tracks) return false;
        if (f.selectByDialogs) return s.trackSpan.contains(h.time) || db_.IsTrackSelected(h.id);
        return h.time >= s.selectionDate;
    case records::KindRoute:
        if (!f.routes) return false;
        if (f.selectByDialogs) return h.id == s.currentRouteId;
        if (f.replicatedOnly) return h.subtype == 27;
        return h.time >= s.selectionDate;
    default:
        if (!((h.kind == records::KindSymbol && f.symbols) || (isLineKind(h.kind) && f.lines))) return false;
        if (f.selectByDialogs) return s.symbolSpan.contains(h.time);
        return h.time >= s.selectionDate;
    }
}

// Reads an object's points and notes from the database. Notes are found by owner id and sub
// number: 0 is the note of the object itself, n the note of point n. The result holds as many
// points as the header's count, as the stream layout demands.
BackupObject BackupRestore::collect(const DbObjectHeader& h, bool replicated)
{
    BackupObject o;
    o.header = h;
    Bytes rec;
    auto noteOf = [&](std::uint16_t sub) {
        if (db_.infos().readExact(records::key::InfoOfOwner, records::makeInfoRecord(h.id, sub, ""), rec) !=
            records::IsamOk)
            return std::string();
        std::string t = records::infoText(rec);
        // The limit leaves room for the fixed part of an info record, so that fixed part and text
        // together stay within kMaxNoteLength.
        if (t.size() > static_cast<std::size_t>(kMaxNoteLength - records::kInfoFixedSize))
            t.resize(kMaxNoteLength - records::kInfoFixedSize);
        return t;
    };
    if (h.kind < 5) {
        DbPoint last{};
        last.objectId = h.id;
        for (int n = 1; n <= h.count; ++n) {
            DbPoint probe{};
            probe.objectId = h.id;
            probe.number = static_cast<std::uint16_t>(n);
            const bool found =
                db_.points().readExact(records::key::PointOfObject, toBytes(probe), rec) == records::IsamOk;
            // A missing point is filled with the last one found, which keeps the number of points
            // equal to the count: with point 2 of 3 missing, the records 1, 1 and 3 are written. A
            // missing first point gives a record that holds nothing but the object id. The filler
            // gets an empty note.
            if (found) last = fromBytes<DbPoint>(rec);
            o.points.push_back(last);
            if (replicated) o.pointNotes.push_back(found ? noteOf(static_cast<std::uint16_t>(n)) : std::string());
        }
    }
    if (!replicated) o.note = noteOf(0);
    return o;
}

// Picks a name that is not yet in use, so earlier archives of deleted objects stay. The first is
// deleted.zip; later ones add the local time, and "-2", "-3" and so on if that name exists too.
QString BackupRestore::newDeletedArchivePath() const
{
    const QString dir = config_.programFolder + QStringLiteral("/data");
    QDir().mkpath(dir);
    QString path = dir + QStringLiteral("/deleted.zip");
    if (!QFileInfo::exists(path)) return path;
    const QString stamp = QString::fromStdString(localDate(nowUnix(), "yyyyMMdd-HHmmss"));
    for (int n = 1;; ++n) {
        path = dir + QStringLiteral("/deleted-") + stamp + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) +
            QStringLiteral(".zip");
        if (!QFileInfo::exists(path)) return path;
    }
}

// Works in a fixed order: collect the selected objects into a stream, pack it in the temporary
// folder, copy it to its place, for a move check it and delete the objects, then write the
// summary. A failure returns 0 before the later steps begin. The keys of the objects packed are
// kept in written, so the deletion covers those and nothing else.
int BackupRestore::write(const QString& pathIn, const BackupFlags& flags, const BackupSelection& sel,
                         TransferSource source)
{
    QString path = pathIn;
    // A move names its own archive; the others write where they are told.
    if (!flags.move && !path.contains(QLatin1String(".zip")) && !path.contains(QLatin1String(".ZIP"))) return 0;
    if (flags.confirmOverwrite && !flags.move && QFileInfo::exists(path) &&
        !host_.confirmOverwrite(path, host_.auxText(3)))
        return 0;

    std::string stream;
    std::vector<std::pair<std::uint16_t, std::int32_t>> written;
    firstTrackTime_ = lastTrackTime_ = 0;
    Bytes rec;
    for (int rc = db_.headers().first(records::key::KindId, rec); rc == records::IsamOk;
         rc = db_.headers().next(records::key::KindId, rec)) {
        DbObjectHeader h = fromBytes<DbObjectHeader>(rec);
        if (!isKnownKind(h.kind)) {
            // Never deleted for being unknown: a newer program may own it.
            ++counts_.errors;
            ++counts_.unknownKinds;
            continue;
        }
        if (!selectForWrite(h, flags, sel)) continue;
        // The stored points are counted again: the track being recorded
        // keeps no count in its header until it ends.
        if (h.kind == records::KindRoute || h.kind == records::KindTrack)
            h.count = static_cast<std::uint16_t>(CountObjectPoints(h.id));
        // Marks the current route for sending in the written copy; the stored header keeps its
        // subtype. This has to come before the next line, where the subtype decides between the
        // replicated and the ordinary layout.
        if (h.kind == records::KindRoute && flags.selectByDialogs && flags.replicatedOnly) h.subtype = 27;
        AppendBackupObject(stream, collect(h, IsReplicatedRoute(h)));
        switch (h.kind) {
        case records::KindTrack: ++counts_.tracks; break;
        case records::KindRoute: ++counts_.routes; break;
        case records::KindSymbol: ++counts_.symbols; break;
        default: ++counts_.lines; break;
        }
        written.emplace_back(h.kind, h.id);
    }

    if (flags.move) path = newDeletedArchivePath();
    QString error;
    // Packed in the run's own folder first, so that a failure here leaves an existing archive at
    // the target path as it was.
    const QString work = runTemp_ + QStringLiteral("/skarnv.zip");
    if (!WriteBackupArchive(work, stream, &error)) {
        host_.showBox(BoxKind::Error, "Backup not written: " + error.toStdString(), "skarnv.zip");
        return 0;
    }
    const auto archive = platform::readWholeFile(work, kMaxArchiveBytes);
    if (!archive || !platform::writeFileAtomically(path, QByteArray::fromStdString(*archive), &error)) {
        host_.showBox(BoxKind::Error, "Backup not written: " + error.toStdString(), path.toStdString());
        return 0;
    }
    if (flags.move) {
        // Delete only what the archive on disk is known to hold.
        const auto back = ReadBackupArchive(path, &error);
        if (!back || *back != stream) {
            host_.showBox(BoxKind::Error, "Archive of deleted objects unreadable, nothing deleted", path.toStdString());
            return 0;
        }
        lastMoveArchive_ = path;
        // The database gets the number of tracks before the deletions, and the count for the
        // summary is taken back from the same counter afterwards; setting, deleting and reading
        // must stay in this order.
        db_.backupDeletionCounter = counts_.tracks;
        // One commit for the whole move.
        db_.objects().transaction([&] {
            for (const auto& [kind, id] : written) db_.DeleteObject(kind, id);
            return true;
        });
        counts_.tracks = db_.backupDeletionCounter;
    }
    // Comes after the deletions, because a move may have changed the track count that the summary
    // shows.
    writeSummary(path, flags, sel);

    if (!flags.replicatedOnly && !flags.stationTransfer && source == TransferSource::Local) {
        char text[120];
        std::snprintf(text, sizeof text, "tracks:%d routes:%d symbols:%d lines:%d error:%d", counts_.tracks,
                      counts_.routes, counts_.symbols, counts_.lines, counts_.errors);
        host_.showBox(BoxKind::Information, text, flags.move ? "Deleted: (file: deleted)" : "Transfered");
    }
    return 1;
}

// Writes a text beside the archive that tells which objects it holds and how they were chosen. The
// numbers come from counts_, so the objects must have been counted before.
void BackupRestore::writeSummary(const QString& archive, const BackupFlags& flags, const BackupSelection& sel)
{
    std::string s =
        "VOLDRA backup " + localDate(nowUnix(), "dddd, MMMM d, yyyy") + ": \n--> " + archive.toStdString() + "\n";
    if (flags.areaFilter) {
        s += core::FormatLatLon(sel.south, false) + " - " + core::FormatLatLon(sel.north, false) + "\n";
        s += core::FormatLatLon(sel.west, true) + " - " + core::FormatLatLon(sel.east, true) + "\n";
    }
    if (!flags.selectByDialogs) s += "\nAll after " + localDate(sel.selectionDate, "dddd, MMMM d, yyyy") + "\n\n";
    // Ends the line in either case, and puts the dates in front of that when the dialogs made the
    // choice: "+ " and one date for an open span, two dates with an arrow for a closed one.
    auto dateRange = [&](const DialogTimeSpan& span) {
        if (flags.selectByDialogs) {
            if (span.useAfter) {
                s += "+ " + localDate(span.after, "dd/MM-yyyy") + " ";
            } else {
                s += localDate(span.from, "dd/MM-yyyy") + " -> " + localDate(span.to, "dd/MM-yyyy") + " ";
            }
        }
        s += "\n";
    };
    if (flags.tracks) {
        s += std::to_string(counts_.tracks) + " tracks, ";
        dateRange(sel.trackSpan);
    }
    if (flags.routes) {
        if (flags.selectByDialogs && counts_.routes == 1) {
            DbObjectHeader probe{};
            probe.kind = records::KindRoute;
            probe.id = sel.currentRouteId;
            Bytes rec;
            std::string name;
            if (db_.headers().readExact(records::key::KindId, toBytes(probe), rec) == records::IsamOk)
                name = records::headerName(fromBytes<DbObjectHeader>(rec));
            s += "1 route " + name + "\n";
        } else {
            s += std::to_string(counts_.routes) + " routes\n";
        }
    }
    if (flags.symbols) {
        s += std::to_string(counts_.symbols) + " symbols, ";
        dateRange(sel.symbolSpan);
    }
    if (flags.lines) {
        s += std::to_string(counts_.lines) + " lines, ";
        // Lines have no time span of their own; selectForWrite tests them against the symbol span
        // as well.
        dateRange(sel.symbolSpan);
    }
    s.push_back('\0');
    QString txt = archive;
    // Swaps the last three characters, so deleted.zip gives deleted.txt. The archive name must
    // therefore end in a three-letter extension.
    txt.chop(3);
    txt += QStringLiteral("txt");
    platform::writeFileAtomically(txt, std::string_view(s));
}

// Stores header, points and notes under the given id, which replaces the one in the archive. Call
// it inside a transaction: a false return can come after part of the records has been added, and
// the caller passes it on to have the whole change dropped.
bool BackupRestore::storeBody(const BackupObject& o, std::int32_t id)
{
    DbObjectHeader h = o.header;
    h.id = id;
    if (db_.headers().add(toBytes(h)) != records::IsamOk) return false;
    for (std::size_t i = 0; i < o.points.size(); ++i) {
        DbPoint p = o.points[i];
        p.objectId = id;
        db_.WritePoint(p);
        if (i < o.pointNotes.size() && !o.pointNotes[i].empty()) {
            // The note is filed under the number in the point record, not under the position in
            // the list, because collect looks it up by that number.
            if (db_.infos().add(records::makeInfoRecord(id, p.number, o.pointNotes[i])) != records::IsamOk)
                return false;
        }
    }
    if (!o.note.empty() && db_.infos().add(records::makeInfoRecord(id, 0, o.note)) != records::IsamOk) return false;
    for (const auto& [sub, text] : o.extraNotes) {
        if (db_.infos().add(records::makeInfoRecord(id, sub, text)) != records::IsamOk) return false;
    }
    return true;
}

// Stores one object unless the database already has one of the same kind at the same start. The
// same time there means the same object, reported as Held. A newer received object replaces the
// stored one without a question, an older one needs an answer. An idSelector of 0 keeps the
// archive's id, a higher one draws a new id. With keepStored an object of another time is moved
// aside instead of replacing.
BackupRestore::Import BackupRestore::importObject(BackupObject o, int idSelector, bool keepStored)
{
    Bytes rec;
    std::optional<DbObjectHeader> stored;
    if (db_.headers().readExact(records::key::KindStart, toBytes(o.header), rec) == records::IsamOk)
        stored = fromBytes<DbObjectHeader>(rec);
    if (stored && stored->time != o.header.time && keepStored) {
        // Another object of this station starting at the same place (the
        // same ship's track recorded on both stations): both are kept, the
        // received one's start moved north until it is free.
        for (int n = 0; n < 1000 && stored && stored->time != o.header.time; ++n) {
            // With a received start of 100 and another object stored there, 101 is tried next. If
            // 101 holds an object with the received time, the object was moved there by an earlier
            // transfer and counts as held, so sending it twice does not store it twice.
            o.header.startLat += 1;
            stored.reset();
            if (db_.headers().readExact(records::key::KindStart, toBytes(o.header), rec) == records::IsamOk)
                stored = fromBytes<DbObjectHeader>(rec);
        }
        // Stored already, or no free start found.
        if (stored) return stored->time == o.header.time ? Import::Held : Import::Refused;
    }
    if (stored) {
        if (stored->time == o.header.time) return Import::Held;
        // With a stored time of 500, a received 600 goes straight to the replacement and a
        // received 400 leads to the question.
        if (o.header.time < stored->time) {
            // A plain Yes or No holds for one object; the two "to all" answers stay in answer_ and
            // settle the later questions of the same run.
            if (answer_ != ReplaceAnswer::YesToAll && answer_ != ReplaceAnswer::NoToAll) {
                // Inside a batch the question is put off. Nothing has been written for this object
                // yet, so importBatch can commit the others and present this one again.
                if (batching_) return Import::NeedsAnswer;
                ReplaceQuestion q{stored->kind, stored->id, records::headerName(*stored), stored->time, o.header.time};
                // Second pass of an object whose question has been answered: the answer is taken
                // out as it is used, so it cannot settle the next question too.
                if (givenAnswer_) {
                    answer_ = *std::exchange(givenAnswer_, std::nullopt);
                } else if (askWithoutWaiting_ && host_.askReplaceLater(q, alive_, [this](ReplaceAnswer a) {
                               // Keeps the answer for the second pass and lifts the block in
                               // importBatch, whose next call takes up the pending object again.
                               givenAnswer_ = a;
                               waitingForAnswer_ = false;
                           })) {
                    waitingForAnswer_ = true;
                    return Import::NeedsAnswer;
                } else if (askWithoutWaiting_) {
                    // Nobody to ask without waiting (no window): the stored
                    // object stays, and the next one is asked again.
                    answer_ = ReplaceAnswer::No;
                } else {
                    answer_ = host_.askReplace(q);
                }
            }
            if (answer_ == ReplaceAnswer::No || answer_ == ReplaceAnswer::NoToAll || answer_ == ReplaceAnswer::None)
                return Import::Refused;
        }
    }
    const std::int32_t id = idSelector > 0 ? db_.NewObjectId(idSelector == 9 ? 9 : idSelector) : o.header.id;
    bool countdown = false;
    // With route replication on, a route of subtype 2 that gets a new number is marked for sending
    // to the other station. The countdown starts after the route has been stored.
    if (idSelector == 2 && config_.routeReplication && o.header.subtype == 2) {
        o.header.subtype = 27;
        countdown = true;
    }
    // A route of this station restored over itself stays this station's.
    const bool ownRoute = stored && stored->kind == records::KindRoute && stored->id == id && madeHere(id);
    // Removing the old object and storing the new one succeed or fail together, so a failed store
    // does not cost the stored object. ownRoute is worked out beforehand, because madeHere reads
    // marks from the database that the deletion may change.
    const bool ok = db_.objects().transaction([&] {
        if (stored && db_.DeleteObject(stored->kind, stored->id) != records::ObjectDatabase::DeleteResult::Deleted)
            return false;
        return storeBody(o, id) && (!ownRoute || db_.MarkRouteMadeHere(id));
    });
    if (!ok) return Import::AddFailed;
    // Tells importArchiveObject which route was displaced, so that it can warn if that route is in
    // use.
    if (stored && stored->kind == records::KindRoute) replaced_ = stored->id;
    if (countdown) later([this] { host_.setReplicationCountdown(60); });
    return Import::Stored;
}

// A base of 20000 covers the ids 20000 to 29999; a base of 0 or less covers none.
bool NumberedFromBase(std::int32_t id, std::int32_t base) { return base > 0 && id >= base && id - base < 10000; }

bool BackupRestore::madeHere(std::int32_t routeId)
{
    // The other station's version kept beside a route of this station is
    // the other station's, whatever its number.
    if (db_.RouteIsCopyBeside(routeId)) return false;
    // Routes stored before the mark was kept tell it by their number only.
    return NumberedFromBase(routeId, config_.ownRouteIdBase) || db_.RouteMadeHere(routeId);
}

// Compares two routes by their check values. The subtype is made equal first, since 27 on one side
// and 28 on the other says nothing about the route itself, yet would change the value. Notes are
// not compared.
bool BackupRestore::sameRoute(const DbObjectHeader& stored, const BackupObject& received)
{
    BackupObject mine = collect(stored, true);
    mine.header.subtype = received.header.subtype;
    if (stored.id != received.header.id) {
        // A copy kept beside under an id of its own, its start moved clear
        // of this station's route: its points tell what it holds.
        mine.header.id = received.header.id;
        mine.header.startLat = received.header.startLat;
        mine.header.startLon = received.header.startLon;
        for (DbPoint& p : mine.points) p.objectId = received.header.id;
    }
    return ReplicationCheck(mine.header, mine.points) == ReplicationCheck(received.header, received.points);
}

// Decides about a stored object that has the id of a received route. True lets importReplicated
// delete it and store the received route in its place; false makes it store the received route
// under another id.
bool BackupRestore::receivedRouteMayReplace(const DbObjectHeader& stored, const BackupObject& received)
{
    if (stored.kind != records::KindRoute) return false;
    // A route made here stays, acknowledged or not: the acknowledgement
    // tells that the other station holds a copy, not that it owns it.
    if (madeHere(stored.id)) return false;
    // Nor is a route the navigator is editing now, nor one changed here
    // since the other station's version was last taken.
    if (host_.routeBeingEdited(stored.id) || db_.RouteChangedHere(stored.id)) return false;
    if (stored.subtype == 28) return true;
    if (stored.subtype != 27) return false;  // an ordinary route of this station
    // Marked for sending and not yet acknowledged: this station's own
    // change, replaced only by the very same route.
    return sameRoute(stored, received);
}

// Stores a route sent by the other station in one of four ways: under its own id when that is
// free, in place of the stored route, in place of the copy kept beside that route, or beside it as
// a new copy. True also covers a route that is held already and needs no writing, so the caller
// acknowledges it in that case too.
bool BackupRestore::importReplicated(BackupObject o)
{
    DbObjectHeader probe{};
    probe.kind = o.header.kind;
    probe.id = o.header.id;
    Bytes rec;
    std::optional<DbObjectHeader> stored;
    if (db_.headers().readExact(records::key::KindId, toBytes(probe), rec) == records::IsamOk)
        stored = fromBytes<DbObjectHeader>(rec);
    // This station's own route sent back unchanged: held already.
    if (stored && stored->kind == records::KindRoute && madeHere(stored->id) && sameRoute(*stored, o)) return true;
    const bool replace = stored && receivedRouteMayReplace(*stored, o);
    o.header.subtype = 28;
    // This key looks at the id alone, whereas the lookup above also matches the kind. A symbol
    // with number 1200 thus blocks route 1200 as well, and the route gets a new number.
    const bool idTaken = !replace && db_.headers().keyExists(records::key::Id, toBytes(probe));
    // While a conflict on the route stands, a later version of the other
    // station's takes the place of its copy kept beside this station's
    // route, under the copy's id.
    std::optional<DbObjectHeader> copy;
    if (idTaken) copy = copyKeptBeside(probe.id);
    // The version kept beside sent again: held already.
    if (copy && sameRoute(*copy, o)) return true;
    if (copy) {
        o.header.id = copy->id;
    } else if (idTaken) {
        // Another route (or object) of this station holds the id: it is
        // kept, and the received route is stored beside it under a new id.
        o.header.id = db_.NewObjectId(2);
    }
    // The version being replaced is deleted before a free start is sought; the other way round its
    // own start would count as taken and the new version would be shifted for nothing. The marks
    // change in the same transaction, so the route and its standing cannot disagree.
    const bool ok = db_.objects().transaction([&] {
        if (replace && db_.DeleteObject(stored->kind, stored->id) != records::ObjectDatabase::DeleteResult::Deleted)
            return false;
        if (copy && db_.DeleteObject(copy->kind, copy->id) != records::ObjectDatabase::DeleteResult::Deleted)
            return false;
        // A route of this station starting at the same place: the received
        // one's start moves east until it is free, as a drawn route's does.
        for (int n = 0; n < 1000 && db_.headers().keyExists(records::key::KindStart, toBytes(o.header)); ++n)
            o.header.startLon += 1;
        if (!storeBody(o, o.header.id)) return false;
        // The copy beside is the other station's version, never made here.
        if (idTaken)
            return db_.ClearRouteMadeHere(o.header.id) && db_.ClearRouteChangedHere(o.header.id) &&
                db_.MarkRouteKeptBeside(probe.id, o.header.id);
        // Taken under its own id: the route is the other station's version now
        // (a mark of an id given out here to a route never stored goes).
        return db_.ClearRouteChangedHere(o.header.id) && db_.ClearRouteMadeHere(o.header.id);
    });
    if (ok && (replace || copy)) {
        const std::int32_t id = o.header.id;
        replaced_ = id;
        later([this, id] { host_.routeReplaced(id); });
    }
    if (ok && copy) {
        const std::string text = "The second station sent a later version of route " + std::to_string(probe.id) +
            ": it replaces the second station's earlier version, kept beside this station's route as route " +
            std::to_string(o.header.id) + ".";
        // Built from the number both stations use, not from the copy's; the first notice of the
        // conflict uses the same key.
        const std::string key = "route kept beside " + std::to_string(probe.id);
        later([this, text, key] { host_.showKeyedBox(BoxKind::Information, text, "Route received", key); });
    } else if (ok && idTaken) {
        ++counts_.keptApart;
        const bool route = stored && stored->kind == records::KindRoute;
        // The first case that fits gives the text: being edited now, then changed here, then made
        // here, and last a number that is merely in use by another object.
        const std::string text = route && host_.routeBeingEdited(probe.id) ? "Route " + std::to_string(probe.id) +
                " is being edited here: the version received from the second station is stored beside it as "
                "route " +
                std::to_string(o.header.id) + "."
            : route && !madeHere(probe.id) && db_.RouteChangedHere(probe.id) ? "Route " + std::to_string(probe.id) +
                " was changed here and on the second station: this station's version is kept, the second "
                "station's version is stored beside it as route " +
                std::to_string(o.header.id) + "."
            : route && madeHere(probe.id) ? "The second station holds a route " + std::to_string(probe.id) +
                " of this station that differs from this station's route: this station's route is kept, the "
                "second station's is stored beside it as route " +
                std::to_string(o.header.id) + "."
                                          : "Route " + std::to_string(probe.id) +
                " received from the second station has the number of a route of this station: both are kept, the "
                "received one as route " +
                std::to_string(o.header.id) + ".";
        const std::string key = "route kept beside " + std::to_string(probe.id);
        later([this, text, key] { host_.showKeyedBox(BoxKind::Information, text, "Route received", key); });
    }
    return ok;
}

// Returns the header of the other station's version that stands beside route id, or nothing when
// there is none, its header is gone, or the navigator has taken it over. Without a copy to
// replace, importReplicated draws a new id.
std::optional<DbObjectHeader> BackupRestore::copyKeptBeside(std::int32_t id)
{
    const std::int32_t copy = db_.RouteKeptBeside(id);
    if (copy == 0) return std::nullopt;
    DbObjectHeader probe{};
    probe.kind = records::KindRoute;
    probe.id = copy;
    Bytes rec;
    if (db_.headers().readExact(records::key::KindId, toBytes(probe), rec) != records::IsamOk) return std::nullopt;
    // A copy the navigator is editing, or has changed here, is the
    // navigator's now: the later version goes beside it.
    if (host_.routeBeingEdited(copy) || db_.RouteChangedHere(copy)) return std::nullopt;
    return fromBytes<DbObjectHeader>(rec);
}

// Boxes and messages raised during a batch wait in deferred_ until its transaction has ended, and
// are dropped if it fails. Outside a batch they run at once. A notice must therefore capture
// values, not references to the object being imported.
void BackupRestore::later(std::function<void()> notice)
{
    if (batching_)
        deferred_.push_back(std::move(notice));
    else
        notice();
}

void BackupRestore::notStored()
{
    ++counts_.errors;
    ++counts_.notStored;
}

void BackupRestore::countStored(std::uint16_t kind)
{
    if (kind == records::KindTrack)
        ++counts_.tracks;
    else if (kind == records::KindRoute)
        ++counts_.routes;
    else if (kind == records::KindSymbol)
        ++counts_.symbols;
    else if (kind == records::KindLine || kind == records::KindZone || kind == records::KindField)
        ++counts_.lines;
}

// Handles one object of an archive. Next means done with it, whether stored or passed over; Stop
// ends the whole stream; NeedsAnswer means that nothing was written and the same object must be
// handed in again after the question is settled.
BackupRestore::Step BackupRestore::importArchiveObject(const BackupObject& o, const BackupFlags& flags,
                                                       const BackupSelection& sel, TransferSource source)
{
    const DbObjectHeader& h = o.header;
    // A kind outside 1 to 10 is taken as a sign that the stream itself is wrong, so reading stops.
    // An unknown kind within that range is counted and passed over.
    if (h.kind == 0 || h.kind > 10) {
        later([this] { host_.showBox(BoxKind::Error, host_.auxText(5), "Check file !"); });
        return Step::Stop;
    }
    if (!isKnownKind(h.kind)) {
        ++counts_.errors;
        ++counts_.unknownKinds;
        return Step::Next;
    }
    if ((flags.areaFilter && !insideArea(h, sel)) || h.subtype == 0 || !classSelected(h.kind, flags)) return Step::Next;
    bool stored = false;
    replaced_ = 0;
    if (h.kind == records::KindRoute && IsReplicatedRoute(h)) {
        if (ReplicationCheck(h, o.points) != o.check) {
            // Whatever it came by, a damaged route is never stored.
            ++counts_.errors;
            ++counts_.refusedChecks;
            return Step::Next;
        }
        // Subtype 27 arriving by Ftp is the other station's own route and follows the replication
        // rules. Other replicated routes are restored like a backup: under their old id first and,
        // if adding fails, under a new one.
        if (h.subtype == 27 && source == TransferSource::Ftp) {
            stored = importReplicated(o);
            if (!stored) notStored();
        } else {
            Import r = importObject(o, 0);
            if (r == Import::AddFailed) r = importObject(o, 2);
            if (r == Import::NeedsAnswer) return Step::NeedsAnswer;
            if (r == Import::AddFailed) notStored();
            if (r == Import::Held) ++counts_.held;
            stored = r == Import::Stored;
        }
        if (stored) {
            // The acknowledgement names the id the sender used, even if the route was stored under
            // another number here. Id and name are copied because the notice may run after the
            // object is gone.
            const std::int32_t id = h.id;
            const std::int32_t replaced = replaced_;
            const std::string name = records::headerName(h);
            later([this, id, replaced, name] {
                host_.sendToStation("$PQVRZ,8," + std::to_string(id) + "\r\n");
                // Only a route in use that the received one took the place
                // of is warned of; one stored beside it replaced nothing.
                const int slot = replaced != 0 ? host_.routeSlotOf(replaced) : 0;
                if (slot != 1 && slot != 2) return;
                std::string text = host_.auxText(29);
                if (text.empty())
                    text = "A received route has replaced a route in use.\r\n Check the route before following it.";
                text += "\r\n Replaced: route " + std::to_string(replaced) + " \"" + name + "\", " +
                    (slot == 1 ? "the primary route (route 1)." : "the secondary route (route 2).");
                host_.showBox(BoxKind::Warning, text,
                              slot == 1 ? "Warning Primary Route!" : "Warning Secondary Route!");
            });
        }
    } else {
        // With replication on, routes numbered below 1000 or from 99001 to 109999 draw their new
        // id with selector 2, which also lets a route of subtype 2 be marked for sending. The
        // other objects use selector 9: route 500 goes the first way, route 5000 the second.
        Import r;
        if (h.kind == records::KindRoute && config_.routeReplication &&
            (h.id < 1000 || (h.id > 99000 && h.id < 110000)))
            r = importObject(o, 2);
        else
            // What the other station sends never replaces an object of this one.
            r = importObject(o, 9, source == TransferSource::Ftp);
        if (r == Import::NeedsAnswer) return Step::NeedsAnswer;
        if (r == Import::AddFailed) notStored();
        if (r == Import::Held) ++counts_.held;
        stored = r == Import::Stored;
    }
    if (stored) countStored(h.kind);
    return Step::Next;
}

// The long note is tested first because it sets the general error as well and would otherwise show
// the less exact message.
void BackupRestore::endOfStream(const BackupStreamReader& reader)
{
    if (reader.noteTooLong()) {
        host_.showBox(BoxKind::Error, "Error info-len !", "skarnv.dat");
    } else if (reader.error()) {
        ++counts_.errors;
        host_.showBox(BoxKind::Error, host_.auxText(5), "Check file !");
    }
}

// Returns 1 with and without data, so the result of a restore does not tell whether something was
// stored; counts_ does.
int BackupRestore::endOfRead(const BackupFlags& flags, TransferSource source)
{
    if (counts_.misses >= 2) {
        host_.showBox(BoxKind::Error, "No data available !", "Skarnelo backup diskette");
        return 1;
    }
    if (!flags.replicatedOnly && source == TransferSource::Local) {
        char text[120];
        std::snprintf(text, sizeof text, "tracks:%d routes:%d symbols:%d lines:%d error:%d", counts_.tracks,
                      counts_.routes, counts_.symbols, counts_.lines, counts_.errors);
        host_.showBox(BoxKind::Information, text, "Transfered");
    }
    return 1;
}

// The name decides how the file is read: archive, route list or neither, and neither counts as no
// data. Questions are asked on the spot here, so NeedsAnswer does not come back to this loop.
int BackupRestore::read(const QString& path, const BackupFlags& flags, const BackupSelection& sel,
                        TransferSource source)
{
    const bool isArchive = path.contains(QLatin1String(".zip")) || path.contains(QLatin1String(".ZIP"));
    const bool isList = path.contains(QLatin1String(".lst")) || path.contains(QLatin1String(".LST"));

    if (isArchive) {
        QString error;
        const auto stream = ReadBackupArchive(path, &error);
        if (!stream) {
            host_.showBox(BoxKind::Error, "Error un-zip ! " + error.toStdString(), "SKARNV.DAT");
            counts_.misses += 2;  // no backup, and an archive holds no route list
        } else {
            BackupStreamReader reader(*stream);
            int taken = 0;
            while (auto o = reader.next()) {
                // Objects beyond the limit are still read, so that leftOut gives their number and
                // damage further on is noticed.
                if (source != TransferSource::Local && ++taken > kMaxReceivedObjects) {
                    ++counts_.leftOut;
                    continue;
                }
                if (importArchiveObject(*o, flags, sel, source) == Step::Stop) break;
            }
            endOfStream(reader);
        }
    } else if (isList) {
        const QFileInfo info(path);
        const auto bytes = platform::readWholeFile(path);
        if (!bytes) {
            counts_.misses += 2;
        } else {
            RouteListReadOptions opt;
            opt.fileTime = static_cast<std::uint32_t>(info.lastModified().toSecsSinceEpoch());
            opt.timeZoneOffsetMinutes = config_.timeZoneOffsetMinutes;
            opt.routeReplication = config_.routeReplication;
            RouteListContent content = ReadRouteList(*bytes, opt);
            counts_.errors += content.errors;
            for (auto& lo : content.objects) {
                if (!classSelected(lo.header.kind, flags)) continue;
                if (flags.areaFilter && !insideArea(lo.header, sel)) continue;
                BackupObject o;
                o.header = lo.header;
                o.points = lo.points;
                // Sub number 0 is the note of the object itself; the others keep their number,
                // under which storeBody files them.
                for (const auto& [sub, text] : lo.notes) {
                    if (sub == 0)
                        o.note = text;
                    else
                        o.extraNotes.emplace_back(sub, text);
                }
                if (lo.addMode) {
                    // A taken start position moves north until it is free.
                    Bytes rec;
                    for (int n = 0; n < 1000 &&
                         db_.headers().readExact(records::key::KindStart, toBytes(o.header), rec) == records::IsamOk;
                         ++n)
                        o.header.startLat += 1;
                }
                // Both selectors are above 0, so objects from a list get new ids and the ids in
                // the list content are not used.
                const int selector = lo.header.kind == records::KindRoute ? 2 : 9;
                if (importObject(o, selector) == Import::Stored) countStored(lo.header.kind);
            }
        }
    } else {
        counts_.misses += 2;
    }
    return endOfRead(flags, source);
}

// ---- a received transfer, a batch at a time ----------------------------------

bool BackupRestore::beginReceived(const QString& path, TransferSource source, const QString& peer, int done)
{
    // Prepares a received transfer for importBatch. done is the number of objects dealt with
    // before a restart. A false return leaves running_ as it was and no transfer open.
    if (running_ || !receivedFromPeer(peer)) return false;
    counts_ = {};
    db_.backupDeletionCounter = 0;
    answer_ = ReplaceAnswer::None;
    received_ = std::make_unique<Received>();
    received_->flags = receivedFlags(source);
    received_->source = source;
    QString error;
    auto stream = ReadBackupArchive(path, &error);
    if (!stream) {
        host_.showBox(BoxKind::Error, "Error un-zip ! " + error.toStdString(), "SKARNV.DAT");
        counts_.misses += 2;
        endOfRead(received_->flags, source);
        received_.reset();
        return false;
    }
    received_->stream = std::move(*stream);
    received_->reader.emplace(received_->stream);
    // Stored before the restart: passed over.
    while (received_->taken < done && received_->reader->next()) ++received_->taken;
    // Set once nothing more can fail; from here on run and a second beginReceived are turned away
    // until importBatch ends the transfer.
    running_ = true;
    return true;
}

// taken counts the objects read, including those beyond the limit and those passed over after a
// restart, so the limit holds for the transfer as a whole. received counts those handed on in this
// session.
std::optional<BackupObject> BackupRestore::nextReceived()
{
    Received& r = *received_;
    while (auto o = r.reader->next()) {
        if (++r.taken > kMaxReceivedObjects) {
            ++counts_.leftOut;
            continue;
        }
        ++counts_.received;
        return o;
    }
    return std::nullopt;
}

// Imports the next part of a received transfer and returns true as long as it should be called
// again. First a batch runs in one transaction, then its notices, then an object with an open
// question by itself. While that question stands, calls return true without doing anything.
bool BackupRestore::importBatch(int maxObjects, int maxPoints)
{
    if (!received_) return false;
    // Its question stands: nothing imported until it is answered.
    if (waitingForAnswer_) return true;
    Received& r = *received_;
    const BackupCounts before = counts_;
    int objects = 0, points = 0;
    bool ended = false;
    batching_ = true;
    // The progress report belongs to the transaction, so a restart continues exactly behind the
    // last committed object; a false from progress_ drops the batch. A pending object has been
    // read but not settled: with 12 taken and one pending, 11 are reported.
    const bool committed = db_.objects().transaction([&] {
        // Both limits are tested before an object is begun, so the last one may go beyond them:
        // with maxPoints 1000 and 900 points done, an object of 500 is still taken and the batch
        // ends at 1400.
        while (objects < maxObjects && points < maxPoints) {
            if (!r.pending) r.pending = nextReceived();
            if (!r.pending) {
                ended = true;
                break;
            }
            const Step step = importArchiveObject(*r.pending, r.flags, BackupSelection{}, r.source);
            // A question waits until the batch is committed: no box opens
            // while a transaction is open.
            if (step == Step::NeedsAnswer) break;
            points += int(r.pending->points.size());
            ++objects;
            r.pending.reset();
            if (step == Step::Stop) {
                ended = true;
                break;
            }
        }
        // How far the archive is done goes with the batch's objects.
        return !progress_ || progress_(r.taken - (r.pending ? 1 : 0), storedCount());
    });
    batching_ = false;
    // Emptied on both paths, so notices of a failed batch cannot turn up after the next one.
    std::vector<std::function<void()>> notices = std::exchange(deferred_, {});
    if (committed) {
        // Acknowledgements and boxes only for what is stored.
        for (auto& notice : notices) notice();
    } else {
        // Nothing of the batch was stored.
        const int read = counts_.received - before.received;
        // The stored counts go back to their state before the batch, but its objects have left the
        // reader and are not tried again. They therefore stay counted as received and are added as
        // errors.
        counts_ = before;
        counts_.received += read;
        counts_.errors += objects;
        counts_.notStored += objects;
    }
    if (r.pending && !ended) {
        // The object that needs the navigator's answer, in a transaction of
        // its own: asked without waiting, it stays pending until the answer.
        askWithoutWaiting_ = true;
        // batching_ is off by now, so importObject may ask, opens its own transaction for the
        // replacement, and its notices run at once.
        const Step step = importArchiveObject(*r.pending, r.flags, BackupSelection{}, r.source);
        askWithoutWaiting_ = false;
        if (step == Step::NeedsAnswer) return true;
        r.pending.reset();
        if (step == Step::Stop) ended = true;
    }
    if (!ended) return true;
    // The closing messages need the reader and the flags, so they come before received_ is
    // released. Clearing running_ last admits the next run or transfer.
    endOfStream(*r.reader);
    endOfRead(r.flags, r.source);
    received_.reset();
    running_ = false;
    return false;
}

}  // namespace routes
