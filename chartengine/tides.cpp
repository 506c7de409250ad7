/*
 * Predicts tide heights by summing one cosine per harmonic constituent, using constants read from
 * libtcd files. The database's open() collects the files and readFile() serves them from a
 * process-wide list, which readFileOnce() fills through libtcd under a lock. Heights, days and
 * extremes all go through TidesPort::evaluate(), which works in UTC. The stations of one file
 * share one constant Tables object, while the heights of a computed day belong to each port
 * object, so computeDay() must run before dayHeight(). Without libtcd the reading is compiled out
 * and the list of ports stays empty.
 */
#include "chartengine/tides.h"

#include "core/geodesy_lib.h"

#ifdef VOLDRA_HAVE_LIBTCD
#include <tcd.h>
#endif

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace chartengine {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // The year is counted from March, so January and February belong to the year before and a leap
    // day comes last. 2024-03-01 gives era 5, yoe 24, doy 0 and doe 8766, hence 730485 + 8766 -
    // 719468 = 19783 days.
    y -= m <= 2;
    // Integer division truncates towards zero, so negative years are shifted first to round down.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // For m > 2 the -3 wraps in unsigned arithmetic and still gives March = 0. (153 * 1 + 2) / 5 =
    // 31 is the number of days before April.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The UTC year of a time.
int yearOf(std::int64_t utc)
{
    // Rounds down before 1970 as well: -1 gives day -1, the last day of 1969, where plain division
    // would give day 0.
    std::int64_t days = utc >= 0 ? utc / 86400 : -((-utc + 86399) / 86400);
    // civil from days
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    // Takes the leap days out before dividing by 365. The last day of an era, 146096, gives 145999
    // / 365 = 399 and so does not spill into a year 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a March-based year, so the civil year is one higher. Time 0 gives
    // yoe 369 in era 4 with m = 1: 369 + 1600 + 1 = 1970.
    return static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

// The tables shared by the stations of one file.
struct Tables {
    // The yearly rows cover startYear to startYear + years - 1; evaluate() refuses a time in any
    // other year.
    int startYear = 0;
    int years = 0;
    std::vector<double> speeds;  // degrees per hour, per constituent
    // per constituent: years entries each
    std::vector<std::vector<float>> equilibrium, nodeFactor;
};

// One term of a station's sum. The index picks the speed and the yearly rows in Tables, and the
// phase already has the station's zone worked in, so the sum can run on UTC hours.
struct Constituent {
    int index = 0;
    double amplitude = 0;  // metres
    double phase = 0;      // G, degrees
};

// One station's predictions. A copy shares the tables but has its own day of heights, and
// computeDay() is the only method here that changes a member.
class TidesPort final : public ITidesPort {
public:
    TidesPort(std::shared_ptr<const Tables> tables, std::string name, double lat, double lon, double zoneHours,
              double z0, std::vector<Constituent> constituents)
        : tables_(std::move(tables)),
          name_(std::move(name)),
          lat_(lat),
          lon_(lon),
          zone_(zoneHours),
          z0_(z0),
          constituents_(std::move(constituents))
    {}

    std::string portName() const override { return name_; }
    double latitude() const override { return lat_; }
    double longitude() const override { return lon_; }
    double timeZoneHours() const override { return zone_; }

    HRESULT computeDay(double stepHours, const QDate& date) override
    {
        // The test is written as a negation so that a NaN step is refused too.
        if (!(stepHours > 0 && stepHours <= 24) || !date.isValid()) return E_INVALIDARG;
        // Local midnight comes earlier in UTC for zones east of it: zone 5.5 takes off 19800
        // seconds. Rounding the product keeps zones of part hours exact to the second.
        const std::int64_t midnight =
            daysFromCivil(date.year(), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day())) * 86400 -
            static_cast<std::int64_t>(std::llround(zone_ * 3600));
        // The small addend keeps a quotient just under a whole number from losing its last height.
        // A step of 0.5 gives 48 heights, the last at 23:30; the next midnight is not included.
        const int n = static_cast<int>(std::floor(24.0 / stepHours + 1e-9));
        std::vector<double> heights;
        heights.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            double h = 0;
            // Each time is worked out from i and not by adding steps up, so rounding to seconds
            // does not accumulate.
            if (Failed(heightAt(midnight + static_cast<std::int64_t>(std::llround(i * stepHours * 3600)), h)))
                return E_INVALIDARG;
            heights.push_back(h);
        }
        // The old day is replaced only once all heights are there; after a failure dayHeight()
        // still answers for the day before.
        day_ = std::move(heights);
        return S_OK;
    }

    HRESULT dayHeight(int index, double& metres) const override
    {
        // Before the first successful computeDay() the day is empty, so every index is refused.
        if (index < 0 || index >= static_cast<int>(day_.size())) return E_INVALIDARG;
        metres = day_[static_cast<std::size_t>(index)];
        return S_OK;
    }
    int dayHeightCount() const override { return static_cast<int>(day_.size()); }

    HRESULT heightAt(std::int64_t utc, double& metres) const override
    {
        double h = 0, dh = 0;
        // On failure the caller's metres keeps its value.
        if (!evaluate(utc, h, dh)) return E_INVALIDARG;
        metres = h;
        return S_OK;
    }

    // Samples the rate of change every ten minutes and looks for a change of sign, then narrows it
    // down. An empty or reversed range gives no extremes and S_OK.
    HRESULT extremes(std::int64_t from, std::int64_t to, std::vector<TideExtreme>& out) const override
    {
        out.clear();
        if (to <= from) return S_OK;
        constexpr std::int64_t kStep = 600;  // no two extremes of a real tide lie 10 minutes apart
        double h = 0, prev = 0;
        if (!evaluate(from, h, prev)) return E_INVALIDARG;
        for (std::int64_t t = from; t < to; t += kStep) {
            // The last step is cut short at `to`, and the rate is evaluated there too, so `to`
            // itself must lie in the years of the tables.
            const std::int64_t next = std::min(t + kStep, to);
            double dNext = 0;
            if (!evaluate(next, h, dNext)) return E_INVALIDARG;
            // A rate of exactly 0 at the end of a step counts as the crossing. The next step then
            // starts with prev == 0, which meets neither condition, so the same extreme is not
            // reported twice.
            if ((prev > 0 && dNext <= 0) || (prev < 0 && dNext >= 0)) {
                // The rate of change crosses zero in [t, next]: bisect to a second.
                const bool high = prev > 0;
                std::int64_t a = t, b = next;
                while (b - a > 1) {
                    const std::int64_t m = a + (b - a) / 2;
                    double hm = 0, dm = 0;
                    // The result needs no check: m lies between two times that were evaluated
                    // successfully, so its year is in the tables.
                    evaluate(m, hm, dm);
                    // Keeps a on the near side of the crossing and b on the far side. A full step
                    // of 600 seconds needs at most ten halvings.
                    if ((dm > 0) == high)
                        a = m;
                    else
                        b = m;
                }
                double ha = 0, hb = 0, d = 0;
                evaluate(a, ha, d);
                evaluate(b, hb, d);
                // The crossing lies between two neighbouring seconds; the higher one is taken for
                // a high water and the lower one for a low water, a on a tie.
                const bool takeA = high ? ha >= hb : ha <= hb;
                const std::int64_t when = takeA ? a : b;
                // b can be `to` itself, which the half-open range leaves out.
                if (when >= from && when < to) out.push_back({when, high, takeA ? ha : hb});
            }
            prev = dNext;
        }
        return S_OK;
    }

    HRESULT nextHighLow(std::int64_t from, TideExtreme& high, TideExtreme& low) const override
    {
        std::vector<TideExtreme> found;
        // Starts one second on, so an extreme at `from` itself is not found. The whole two days
        // must lie in the tables, or the error is passed on.
        if (HRESULT hr = extremes(from + 1, from + 2 * 86400, found); Failed(hr)) return hr;
        bool gotHigh = false, gotLow = false;
        // The extremes come in time order, so the first of each kind is the next one.
        for (const auto& e : found) {
            if (e.high && !gotHigh) {
                high = e;
                gotHigh = true;
            } else if (!e.high && !gotLow) {
                low = e;
                gotLow = true;
            }
        }
        // With S_FALSE the kind that was found has been written and the other argument is left as
        // it was.
        return gotHigh && gotLow ? S_OK : S_FALSE;
    }

private:
    // Height and its rate (metres per hour) at a time; false outside the tables.
    bool evaluate(std::int64_t utc, double& h, double& rate) const
    {
        const int year = yearOf(utc);
        const int yi = year - tables_->startYear;
        if (yi < 0 || yi >= tables_->years) return false;
        // Hours count from 1 January UTC of the time's own year, because the equilibrium argument
        // read below belongs to the start of that year.
        const double hours = static_cast<double>(utc - daysFromCivil(year, 1, 1) * 86400) / 3600.0;
        h = z0_;
        rate = 0;
        for (const auto& c : constituents_) {
            // Not range-checked here: readFileOnce() makes one row per constituent and takes the
            // index from the same count.
            const auto ci = static_cast<std::size_t>(c.index);
            const double speed = tables_->speeds[ci];
            const double f = tables_->nodeFactor[ci][static_cast<std::size_t>(yi)];
            const double v = tables_->equilibrium[ci][static_cast<std::size_t>(yi)];
            const double arg = (speed * hours + v - c.phase) * kDegToRad;
            h += f * c.amplitude * std::cos(arg);
            // The derivative of the cosine term. The speed is converted to radians per hour, so 1
            // m at 30 degrees per hour with f = 1 changes by at most about 0.52 m per hour.
            rate -= f * c.amplitude * speed * kDegToRad * std::sin(arg);
        }
        return true;
    }

    std::shared_ptr<const Tables> tables_;
    std::string name_;
    // zone_ only places the midnight of computeDay(); evaluate() does not use it. z0_ is the
    // constant term of the sum, in metres.
    double lat_, lon_, zone_, z0_;
    std::vector<Constituent> constituents_;
    std::vector<double> day_;
};

// Position and name are held beside the port so that listing and searching need not call into it.
struct PortEntry {
    double lat = 0, lon = 0;
    std::string name;
    std::shared_ptr<TidesPort> port;
};

#ifdef VOLDRA_HAVE_LIBTCD
constexpr double kFeet = 0.3048;

}  // namespace

// libtcd reads each bit field through this function (called through its
// procedure linkage table, so the program's own comes first).  libtcd's own
// reads one byte past the last byte that holds the field, which lies past
// the end of its buffer when a field ends on a buffer's last byte; this one
// reads the bytes that hold the field and no other, most significant bit
// first, as libtcd's does.
extern "C" __attribute__((visibility("default"))) NV_U_INT32 bit_unpack(NV_U_BYTE buffer[], NV_U_INT32 start,
                                                                        NV_U_INT32 numbits)
{
    // Start 10 with 3 bits reads byte 1 with shifts 5, 4 and 3. At most 32 bits are taken, and a
    // width of 0 reads no byte and gives 0.
    std::uint64_t value = 0;
    for (NV_U_INT32 i = 0; i < numbits && i < 32; ++i) {
        const NV_U_INT32 bit = start + i;
        value = (value << 1) | ((buffer[bit >> 3] >> (7 - (bit & 7))) & 1u);
    }
    return static_cast<NV_U_INT32>(value);
}

namespace {

// libtcd keeps one open file per process.
std::mutex& libtcdMutex()
{
    static std::mutex m;
    return m;
}

// The meridian of a libtcd zone offset (hours * 100 + minutes) in hours.
double zoneHours(std::int32_t offset)
{
    // Splits the absolute value so that hours and minutes keep the same sign: -330 gives 3 + 30 /
    // 60.0 = 3.5, returned as -3.5.
    const std::int32_t a = std::abs(offset);
    const double hours = a / 100 + (a % 100) / 60.0;
    return offset < 0 ? -hours : hours;
}

// Every chart manager of the program reads the same harmonics file: it is
// read through libtcd once per process (and again when it changes), and each
// reader gets ports of its own from the kept copy.
struct ReadFile {
    std::string path;
    qint64 size = -1;
    QDateTime modified;
    std::vector<PortEntry> ports;  // never handed out: the readers get copies
};

bool readFileOnce(const std::string& path, std::vector<PortEntry>& out);

bool readFile(const std::string& path, std::vector<PortEntry>& out)
{
    // Guards the kept list as well as libtcd, so it is held until the copies are made.
    std::lock_guard lock(libtcdMutex());
    static std::vector<ReadFile> kept;
    const QFileInfo info(QString::fromStdString(path));
    const auto same = [&](const ReadFile& f) {
        return f.path == path && f.size == info.size() && f.modified == info.lastModified();
    };
    auto it = std::find_if(kept.begin(), kept.end(), same);
    if (it == kept.end()) {
        std::vector<PortEntry> read;
        // A failed read leaves both the kept list and out as they were.
        if (!readFileOnce(path, read)) return false;
        // Drops the outdated copy of a changed file, so the list holds one entry per path.
        std::erase_if(kept, [&](const ReadFile& f) { return f.path == path; });
        kept.push_back({path, info.size(), info.lastModified(), std::move(read)});
        it = std::prev(kept.end());
    }
    for (const PortEntry& e : it->ports) {
        PortEntry copy = e;
        // Copying the entry alone would share the port, and with it the day's heights. The new
        // port still shares the tables.
        copy.port = std::make_shared<TidesPort>(*e.port);
        out.push_back(std::move(copy));
    }
    return true;
}

// Reads the water-level reference stations of one file (libtcd's lock held).
bool readFileOnce(const std::string& path, std::vector<PortEntry>& out)
{
    std::string name = path;
    if (!open_tide_db(name.data())) return false;
    const DB_HEADER_PUBLIC header = get_tide_db_header();
    auto tables = std::make_shared<Tables>();
    tables->startYear = header.start_year;
    tables->years = static_cast<int>(header.number_of_years);
    const auto constituents = static_cast<std::int32_t>(header.constituents);
    // Rows are added in constituent order, so a row's position is the constituent's number, as
    // Constituent::index expects.
    for (std::int32_t c = 0; c < constituents; ++c) {
        tables->speeds.push_back(get_speed(c));
        std::vector<float> eq(static_cast<std::size_t>(tables->years)), nf(eq.size());
        for (int y = 0; y < tables->years; ++y) {
            eq[static_cast<std::size_t>(y)] = get_equilibrium(c, y);
            nf[static_cast<std::size_t>(y)] = get_node_factor(c, y);
        }
        tables->equilibrium.push_back(std::move(eq));
        tables->nodeFactor.push_back(std::move(nf));
    }
    auto rec = std::make_unique<TIDE_RECORD>();
    for (std::uint32_t i = 0; i < header.number_of_records; ++i) {
        // A record that cannot be read is passed over; the rest of the file still counts.
        if (read_tide_record(static_cast<NV_INT32>(i), rec.get()) < 0) continue;
        if (rec->header.record_type != REFERENCE_STATION) continue;
        const std::string units = get_level_units(rec->level_units);
        double scale = 0;
        if (units == "feet")
            scale = kFeet;
        else if (units == "meters")
            scale = 1.0;
        else
            continue;  // currents
        const double zone = zoneHours(rec->zone_offset);
        std::vector<Constituent> cs;
        for (std::int32_t c = 0; c < constituents && c < MAX_CONSTITUENTS; ++c) {
            const double a = rec->amplitude[c];
            // A term without amplitude adds nothing, and leaving it out shortens every later sum.
            if (a <= 0) continue;
            // Moves the epoch from the zone's clock to UTC. With epoch 100, speed 30 and zone -5
            // the phase is 100 + 150 = 250. It may leave 0 to 360, which the cosine does not mind.
            cs.push_back({c, a * scale, rec->epoch[c] - tables->speeds[static_cast<std::size_t>(c)] * zone});
        }
        PortEntry e;
        e.lat = rec->header.latitude;
        e.lon = rec->header.longitude;
        e.name = rec->header.name;
        e.port =
            std::make_shared<TidesPort>(tables, e.name, e.lat, e.lon, zone, rec->datum_offset * scale, std::move(cs));
        out.push_back(std::move(e));
    }
    close_tide_db();
    return true;
}
#else
bool readFile(const std::string&, std::vector<PortEntry>&)
{
    return true;  // built without libtcd: tides are off
}
#endif

// An index is a position in the list made by the last open(); opening again can give it another
// station.
class TidesDatabase final : public ITidesDatabase {
public:
    explicit TidesDatabase(std::string systemFolder) : systemFolder_(std::move(systemFolder)) {}

    HRESULT open(const std::string& folder) override
    {
        // Cleared first, so a failed open() leaves no ports, not the earlier ones.
        ports_.clear();
        QStringList files;
        for (const QString& dir : {QString::fromStdString(folder), QString::fromStdString(systemFolder_)}) {
            // An empty path would make QDir search the current directory.
            if (dir.isEmpty()) continue;
            QDir d(dir);
            // Sorting by name keeps the order of the files, and so the port indices, the same from
            // one open() to the next.
            for (const QString& f : d.entryList({"*.tcd"}, QDir::Files | QDir::Readable, QDir::Name))
                files << d.filePath(f);
            if (!files.isEmpty()) break;
        }
        std::vector<PortEntry> read;
        for (const QString& f : files) {
            // One unreadable file fails the whole call, and the ports already read from other
            // files are dropped.
            if (!readFile(f.toStdString(), read)) return E_FAIL;
        }
        ports_ = std::move(read);
        return S_OK;
    }

    HRESULT count(std::int32_t& out) const override
    {
        out = static_cast<std::int32_t>(ports_.size());
        return S_OK;
    }

    HRESULT portInfo(std::int32_t index, double& latDeg, double& lonDeg, std::string& name) const override
    {
        if (index < 0 || static_cast<std::size_t>(index) >= ports_.size()) return E_INVALIDARG;
        const auto& p = ports_[static_cast<std::size_t>(index)];
        latDeg = p.lat;
        lonDeg = p.lon;
        name = p.name;
        return S_OK;
    }

    HRESULT port(std::int32_t index, TidesPortPtr& out) const override
    {
        if (index < 0 || static_cast<std::size_t>(index) >= ports_.size()) return E_INVALIDARG;
        // Each caller gets its own object: the day's heights are per object.
        out = std::make_shared<TidesPort>(*ports_[static_cast<std::size_t>(index)].port);
        return S_OK;
    }

    std::vector<std::int32_t> portsNear(double latDeg, double lonDeg, double maxNm) const override
    {
        std::vector<std::pair<double, std::int32_t>> found;
        for (std::size_t i = 0; i < ports_.size(); ++i) {
            // A quick reject by latitude before the geodesic.
            if (std::abs(ports_[i].lat - latDeg) * 60.0 > maxNm + 1) continue;
            const double nm =
                core::geodesicInverseDeg(latDeg, lonDeg, ports_[i].lat, ports_[i].lon).metres / core::kMetresPerNm;
            if (nm <= maxNm) found.emplace_back(nm, static_cast<std::int32_t>(i));
        }
        // Pairs compare by distance and then by index, so stations equally far away keep their
        // list order.
        std::sort(found.begin(), found.end());
        std::vector<std::int32_t> out;
        for (const auto& f : found) out.push_back(f.second);
        return out;
    }

    std::vector<std::int32_t> portsIn(const GeoRect& area) const override
    {
        std::vector<std::int32_t> out;
        for (std::size_t i = 0; i < ports_.size(); ++i)
            if (core::geoRectContains(area, core::geoPointFromDegrees(ports_[i].lat, ports_[i].lon)))
                out.push_back(static_cast<std::int32_t>(i));
        return out;
    }

private:
    std::string systemFolder_;
    // Used as patterns: port() hands out copies, so no day is ever computed on these objects.
    std::vector<PortEntry> ports_;
};

}  // namespace

// The database has no ports until open() is called.
TidesDatabasePtr createTidesDatabase(const std::string& systemFolder)
{
    return std::make_shared<TidesDatabase>(systemFolder);
}

}  // namespace chartengine
