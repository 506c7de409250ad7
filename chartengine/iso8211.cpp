/*
 * Reads ISO 8211 files, in which the first record describes the fields and the later ones carry
 * the data. parseDdr() turns that first record into formats_, which parseField() and countRecord()
 * look up by tag, so it must run before any data record is handled. load() and parse() keep every
 * record in memory, while scan() walks the file through a small window, checks its structure,
 * decodes one data record and counts the rest. Lengths and offsets found in the file are checked
 * against the record size before they are followed.
 */
#include "chartengine/iso8211.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace chartengine {

namespace {

constexpr std::uint8_t kUnitTerminator = 0x1F;
constexpr std::uint8_t kFieldTerminator = 0x1E;
constexpr std::size_t kLeaderSize = 24;
constexpr std::size_t kMaxFileSize = 512u * 1024u * 1024u;
constexpr std::size_t kScanWindow = 64u * 1024u;

// Blanks are skipped wherever they stand, so "  120" gives 120 and an all-blank field gives 0;
// callers for whom zero is not valid must test for it. Any other non-digit fails, and out may then
// hold a partial number.
bool readNumber(const std::uint8_t* p, std::size_t n, std::size_t& out)
{
    out = 0;
    if (n == 0) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] == ' ') continue;
        if (p[i] < '0' || p[i] > '9') return false;
        out = out * 10 + (p[i] - '0');
    }
    return true;
}

// A leading '*' marks a group of subfields that repeats, and '!' separates the labels:
// "*YCOO!XCOO" gives repeating = true and the labels YCOO and XCOO. An empty descriptor gives no
// labels.
std::vector<std::string> splitLabels(const std::string& descriptor, bool& repeating)
{
    std::string d = descriptor;
    repeating = !d.empty() && d[0] == '*';
    if (repeating) d.erase(0, 1);
    std::vector<std::string> labels;
    std::string cur;
    for (char c : d) {
        if (c == '!') {
            labels.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty() || !labels.empty()) labels.push_back(cur);
    return labels;
}

// Expands "(A(2),I(10),3A,2(b11,b12))" into a flat list of single formats.
bool expandFormats(const std::string& text, std::size_t& pos, std::vector<std::string>& out, int depth)
{
    // The depth limit bounds the recursion on nested brackets. For "(A(2),3A,2(b11,b12))", entered
    // past the first bracket, the result is A(2), A, A, A, b11, b12, b11, b12.
    if (depth > 8) return false;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == ')') {
            ++pos;
            return true;
        }
        if (c == ',' || c == ' ') {
            ++pos;
            continue;
        }
        int repeat = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            repeat = repeat * 10 + (text[pos] - '0');
            if (repeat > 1000) return false;
            ++pos;
        }
        if (repeat == 0) repeat = 1;
        if (pos >= text.size()) return false;
        // A bracket directly after the count opens a group. The recursive call consumes the
        // matching ')' and leaves pos behind it, and the expanded group is then copied repeat
        // times.
        if (text[pos] == '(') {
            ++pos;
            std::vector<std::string> inner;
            if (!expandFormats(text, pos, inner, depth + 1)) return false;
            for (int i = 0; i < repeat; ++i) out.insert(out.end(), inner.begin(), inner.end());
            continue;
        }
        std::string one;
        while (pos < text.size() && text[pos] != ',' && text[pos] != ')') {
            one.push_back(text[pos]);
            // A bracket after a type letter holds its width. It is copied whole, so that its ')'
            // is not taken for the end of the list.
            if (text[pos] == '(') {
                ++pos;
                while (pos < text.size() && text[pos] != ')') one.push_back(text[pos++]);
                if (pos < text.size()) one.push_back(text[pos]);
            }
            ++pos;
        }
        for (int i = 0; i < repeat; ++i) out.push_back(one);
    }
    return true;
}

// Opens `path` at its start and gives its length; false with the error when
// it cannot be opened or is too long for a chart file.
bool openSized(const std::string& path, std::ifstream& in, std::size_t& size, std::string& error)
{
    in.open(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    in.seekg(0, std::ios::end);
    // If the position cannot be told, tellg() gives -1, which becomes a huge value here and is
    // refused by the size limit below.
    size = static_cast<std::size_t>(in.tellg());
    if (size > kMaxFileSize) {
        error = "file too large: " + path;
        return false;
    }
    in.seekg(0);
    return true;
}

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error)
{
    std::ifstream in;
    std::size_t size = 0;
    if (!openSized(path, in, size, error)) return false;
    bytes.resize(size);
    // An empty file is not an error at this level; parse() reports it.
    if (size && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

}  // namespace

bool Iso8211File::load(const std::string& path, std::string& error)
{
    std::vector<std::uint8_t> bytes;
    return readWholeFile(path, bytes, error) && parse(bytes, error);
}

// Earlier contents are dropped first. After a failure the object still holds the formats and
// records read up to that point, so the return value must be checked before they are used.
bool Iso8211File::parse(const std::vector<std::uint8_t>& bytes, std::string& error)
{
    formats_.clear();
    records_.clear();
    std::size_t pos = 0;
    bool first = true;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < kLeaderSize) {
            error = "truncated record leader at byte " + std::to_string(pos);
            return false;
        }
        std::size_t length = 0;
        // The length counts the leader itself. The lower bound guarantees that pos moves forward
        // and that the fixed leader offsets read later lie inside the record; the upper bound
        // keeps the record inside the buffer. Five digits limit a record to 99999 bytes.
        if (!readNumber(&bytes[pos], 5, length) || length < kLeaderSize || length > bytes.size() - pos) {
            error = "bad record length at byte " + std::to_string(pos);
            return false;
        }
        if (first) {
            if (!parseDdr(&bytes[pos], length, error)) return false;
            first = false;
        } else {
            Record r;
            if (!parseRecord(&bytes[pos], length, r, error)) return false;
            records_.push_back(std::move(r));
        }
        pos += length;
    }
    if (first) {
        error = "empty file";
        return false;
    }
    return true;
}

namespace {

struct DirEntry {
    std::string tag;
    std::size_t length = 0;
    std::size_t position = 0;
};

// The leader gives the start of the field area (bytes 12 to 16) and the widths of the three parts
// of a directory entry (bytes 20, 21 and 23). Widths of 5, 5 and 4 make 14-byte entries: tag,
// length, position. The caller must pass at least kLeaderSize bytes, because the leader is read
// before any check.
bool readDirectory(const std::uint8_t* data, std::size_t size, std::vector<DirEntry>& entries, std::size_t& fieldArea,
                   std::string& error)
{
    std::size_t sizeLen = 0, sizePos = 0, sizeTag = 0;
    if (!readNumber(data + 12, 5, fieldArea) || !readNumber(data + 20, 1, sizeLen) ||
        !readNumber(data + 21, 1, sizePos) || !readNumber(data + 23, 1, sizeTag) || sizeLen == 0 || sizePos == 0 ||
        sizeTag == 0 || fieldArea > size || fieldArea < kLeaderSize) {
        error = "bad record leader";
        return false;
    }
    const std::size_t entrySize = sizeLen + sizePos + sizeTag;
    std::size_t p = kLeaderSize;
    while (p < fieldArea && data[p] != kFieldTerminator) {
        if (p + entrySize > fieldArea) {
            error = "bad record directory";
            return false;
        }
        DirEntry e;
        e.tag.assign(reinterpret_cast<const char*>(data + p), sizeTag);
        // Positions count from the start of the field area. Testing the position first keeps the
        // second subtraction from wrapping: with size 100 and fieldArea 60, position 30 leaves
        // room for a length of at most 10.
        if (!readNumber(data + p + sizeTag, sizeLen, e.length) ||
            !readNumber(data + p + sizeTag + sizeLen, sizePos, e.position) || e.position > size - fieldArea ||
            e.length > size - fieldArea - e.position) {
            error = "bad directory entry";
            return false;
        }
        entries.push_back(std::move(e));
        p += entrySize;
    }
    return true;
}

}  // namespace

bool Iso8211File::parseDdr(const std::uint8_t* data, std::size_t size, std::string& error)
{
    std::size_t controlLength = 0;
    // An unreadable control length is taken as 0, so the field text is then split from its first
    // byte.
    if (!readNumber(data + 10, 2, controlLength)) controlLength = 0;
    std::vector<DirEntry> entries;
    std::size_t fieldArea = 0;
    if (!readDirectory(data, size, entries, fieldArea, error)) return false;
    for (const auto& e : entries) {
        const std::uint8_t* f = data + fieldArea + e.position;
        if (e.length < controlLength) continue;
        // controls, name UT, array descriptor UT, format controls FT
        std::vector<std::string> parts(1);
        for (std::size_t i = controlLength; i < e.length; ++i) {
            if (f[i] == kUnitTerminator)
                parts.emplace_back();
            else if (f[i] == kFieldTerminator)
                break;
            else
                parts.back().push_back(static_cast<char>(f[i]));
        }
        if (parts.size() < 3) continue;  // the file control field has no formats
        FieldFormat ff;
        const auto labels = splitLabels(parts[1], ff.repeating);
        std::vector<std::string> flat;
        std::size_t p = 0;
        std::string fmt = parts[2];
        // The outer bracket is skipped here, so its closing ')' ends the top-level call of
        // expandFormats().
        if (!fmt.empty() && fmt.front() == '(') p = 1;
        if (!expandFormats(fmt, p, flat, 0)) {
            error = "bad format controls of field " + e.tag;
            return false;
        }
        // Labels and expanded formats are paired by index. A label beyond the last format is read
        // as plain text, "A".
        for (std::size_t i = 0; i < labels.size(); ++i) {
            SubfieldFormat s;
            s.label = labels[i];
            const std::string one = i < flat.size() ? flat[i] : std::string("A");
            if (one.empty()) continue;
            // The second character gives the sign and the third the width in bytes: "b12" is
            // unsigned with 2 bytes, "b24" signed with 4.
            if (one[0] == 'b' && one.size() >= 3) {
                s.type = 'b';
                s.isSigned = one[1] == '2';
                s.width = one[2] - '0';
                if (s.width != 1 && s.width != 2 && s.width != 4) {
                    error = "bad binary format in field " + e.tag;
                    return false;
                }
            } else {
                s.type = one[0];
                const auto open = one.find('(');
                if (open != std::string::npos) {
                    std::size_t w = 0;
                    readNumber(reinterpret_cast<const std::uint8_t*>(one.data()) + open + 1, one.size() - open - 2, w);
                    s.width = static_cast<int>(w);
                    // B widths are given in bits and rounded up to whole bytes: "B(40)" gives (40
                    // + 7) / 8 = 5.
                    if (s.type == 'B') s.width = (s.width + 7) / 8;
                }
            }
            ff.subfields.push_back(std::move(s));
        }
        formats_[e.tag] = std::move(ff);
    }
    return true;
}

// Fields are appended in directory order, and one malformed field fails the whole record. The
// caller's record may already hold the fields before it.
bool Iso8211File::parseRecord(const std::uint8_t* data, std::size_t size, Record& out, std::string& error)
{
    std::vector<DirEntry> entries;
    std::size_t fieldArea = 0;
    if (!readDirectory(data, size, entries, fieldArea, error)) return false;
    for (const auto& e : entries) {
        Field f;
        f.tag = e.tag;
        if (!parseField(e.tag, data + fieldArea + e.position, e.length, f)) {
            error = "malformed field " + e.tag;
            return false;
        }
        out.push_back(std::move(f));
    }
    return true;
}

// Each pass of the outer loop reads the subfields once, in format order, into a map from label to
// text. Numbers are stored as decimal text too, so users of a record convert them back.
bool Iso8211File::parseField(const std::string& tag, const std::uint8_t* data, std::size_t size, Field& out) const
{
    auto it = formats_.find(tag);
    if (it == formats_.end() || it->second.subfields.empty()) return true;  // kept without values
    const auto& ff = it->second;
    std::size_t p = 0;
    int guard = 0;
    do {
        std::map<std::string, std::string> group;
        for (const auto& s : ff.subfields) {
            if (p >= size || data[p] == kFieldTerminator) {
                if (group.empty()) break;
                return true;
            }
            std::string value;
            if (s.type == 'b' || (s.type == 'B' && s.width > 0)) {
                if (s.width <= 0 || p + static_cast<std::size_t>(s.width) > size) return false;
                if (s.type == 'b') {
                    std::uint32_t u = 0;
                    // The bytes are stored lowest first, so the loop starts from the last one: 34
                    // 12 gives 0x1234 = 4660.
                    for (int i = s.width - 1; i >= 0; --i) u = (u << 8) | data[p + static_cast<std::size_t>(i)];
                    std::int64_t v = u;
                    if (s.isSigned) {
                        const int bits = 8 * s.width;
                        // Widths below 4 bytes need the sign worked out by hand: one byte FE is
                        // 254 with its top bit set, giving 254 - 256 = -2. Four bytes go through
                        // int32_t instead.
                        if (bits < 32 && (u >> (bits - 1)) & 1u)
                            v = static_cast<std::int64_t>(u) - (std::int64_t{1} << bits);
                        else if (bits == 32)
                            v = static_cast<std::int32_t>(u);
                    }
                    value = std::to_string(v);
                } else {
                    // Bit strings become two hex digits per byte in file order, without the byte
                    // reversal used for numbers: 6E 01 gives "6E01".
                    static const char* hex = "0123456789ABCDEF";
                    for (int i = 0; i < s.width; ++i) {
                        value.push_back(hex[data[p + static_cast<std::size_t>(i)] >> 4]);
                        value.push_back(hex[data[p + static_cast<std::size_t>(i)] & 15]);
                    }
                }
                p += static_cast<std::size_t>(s.width);
            } else if (s.width > 0) {
                if (p + static_cast<std::size_t>(s.width) > size) return false;
                value.assign(reinterpret_cast<const char*>(data + p), static_cast<std::size_t>(s.width));
                p += static_cast<std::size_t>(s.width);
            } else {
                // Without a width the value runs to the next terminator and may be empty. A unit
                // terminator is consumed, but a field terminator is left in place, so that the
                // checks on data[p] still see the end of the field.
                while (p < size && data[p] != kUnitTerminator && data[p] != kFieldTerminator)
                    value.push_back(static_cast<char>(data[p++]));
                if (p < size && data[p] == kUnitTerminator) ++p;
            }
            group[s.label] = std::move(value);
        }
        if (!group.empty())
            out.groups.push_back(std::move(group));
        else
            break;
    } while (ff.repeating && p < size && data[p] != kFieldTerminator && ++guard < 100000);
    return true;
}

bool Iso8211File::scan(const std::string& path, std::string& error, Record* first, RecordCounts* counts)
{
    // The file is walked a window at a time (a cell's records are a few
    // kilobytes; a longer one widens the window): a copy of the whole file
    // would touch as much fresh memory as the file is long, for records
    // that are only counted.
    std::ifstream in;
    std::size_t size = 0;
    if (!openSized(path, in, size, error)) return false;
    // A file shorter than the window is read in one go. The window can grow to the longest record
    // met, which the five-digit length keeps below 100000 bytes.
    std::vector<std::uint8_t> window(std::min(size, kScanWindow));
    std::size_t base = 0;   // the file position of window[0]
    std::size_t begin = 0;  // the next record in the window
    std::size_t end = 0;    // the window's bytes read
    // Makes `need` bytes from the next record on readable in the window.
    auto have = [&](std::size_t need) {
        // When the bytes are not there yet, the unread rest moves to the front and base advances
        // by the same amount, so base + begin still names the same file position. The caller must
        // first check that the file has `need` bytes left. Pointers into the window are invalid
        // after a call that moves or resizes it.
        if (end - begin >= need) return true;
        std::memmove(window.data(), window.data() + begin, end - begin);
        base += begin;
        end -= begin;
        begin = 0;
        if (window.size() < need) window.resize(need);
        const std::size_t more = std::min(window.size(), size - base) - end;
        if (more && !in.read(reinterpret_cast<char*>(window.data() + end), static_cast<std::streamsize>(more))) {
            error = "cannot read " + path;
            return false;
        }
        end += more;
        return true;
    };
    std::size_t count = 0;
    // This object only holds the formats of the first record; its list of records stays empty.
    Iso8211File head;
    for (std::size_t pos = 0; pos < size; pos = base + begin) {
        std::size_t length = 0;
        const bool leader = size - pos >= kLeaderSize;
        if (leader && !have(kLeaderSize)) return false;
        if (!leader || !readNumber(&window[begin], 5, length) || length < kLeaderSize || length > size - pos) {
            error = "truncated or corrupt record at byte " + std::to_string(pos) + " of " + std::to_string(size);
            return false;
        }
        if (!have(length)) return false;
        // The pointer is taken only now, because have() may have moved or reallocated the window.
        const std::uint8_t* record = &window[begin];
        if (record[length - 1] != kFieldTerminator) {
            error = "record at byte " + std::to_string(pos) + " does not end with a field terminator";
            return false;
        }
        if (count == 0 && !head.parseDdr(record, length, error)) return false;
        // The first data record is decoded even when the caller passes no `first`, so a field that
        // does not fit its format is still reported. If a later record fails, `first` and the
        // counts keep what was stored before.
        if (count == 1) {
            Record r;
            if (!head.parseRecord(record, length, r, error)) return false;
            if (first) *first = std::move(r);
        }
        if (count > 0 && counts && !head.countRecord(record, length, *counts, error)) {
            error += " in the record at byte " + std::to_string(pos);
            return false;
        }
        begin += length;
        ++count;
    }
    // Record 0 is the description, so a usable file needs at least two records; an empty file ends
    // here as well.
    if (count < 2) {
        error = "no data records";
        return false;
    }
    return true;
}

// Counts a record by the first FRID or VRID entry in its directory and stops there. A record with
// neither passes uncounted. A feature needs only its tag, while a vector record needs the format
// of VRID from parseDdr() to tell how its name is stored.
bool Iso8211File::countRecord(const std::uint8_t* data, std::size_t size, RecordCounts& counts,
                              std::string& error) const
{
    // The directory is walked in place (every record of a cell passes here).
    std::size_t fieldArea = 0, sizeLen = 0, sizePos = 0, sizeTag = 0;
    if (!readNumber(data + 12, 5, fieldArea) || !readNumber(data + 20, 1, sizeLen) ||
        !readNumber(data + 21, 1, sizePos) || !readNumber(data + 23, 1, sizeTag) || sizeLen == 0 || sizePos == 0 ||
        sizeTag == 0 || fieldArea > size || fieldArea < kLeaderSize) {
        error = "bad record leader";
        return false;
    }
    const std::size_t entrySize = sizeLen + sizePos + sizeTag;
    for (std::size_t p = kLeaderSize; p < fieldArea && data[p] != kFieldTerminator; p += entrySize) {
        if (p + entrySize > fieldArea) {
            error = "bad record directory";
            return false;
        }
        if (sizeTag != 4) continue;
        const char* tag = reinterpret_cast<const char*>(data + p);
        const bool feature = std::memcmp(tag, "FRID", 4) == 0;
        if (!feature && std::memcmp(tag, "VRID", 4) != 0) continue;
        std::size_t length = 0, position = 0;
        // A length of at least 2 is required because the letter comparison below reads two bytes
        // of the field.
        if (!readNumber(data + p + sizeTag, sizeLen, length) ||
            !readNumber(data + p + sizeTag + sizeLen, sizePos, position) || position > size - fieldArea ||
            length > size - fieldArea - position || length < 2) {
            error = "bad directory entry";
            return false;
        }
        if (feature) {
            ++counts.features;
            return true;
        }
        // The record name (RCNM) is the first subfield: one binary byte in
        // binary files, two letters in character files.
        const auto fmt = formats_.find(std::string(tag, 4));
        if (fmt == formats_.end() || fmt->second.subfields.empty()) {
            error = "malformed field VRID";
            return false;
        }
        const std::uint8_t* f = data + fieldArea + position;
        const auto& first = fmt->second.subfields.front();
        const bool binary = first.type == 'b' && first.width == 1;
        auto is = [&](int number, const char* letters) {
            return binary ? f[0] == number : (f[0] == std::uint8_t(letters[0]) && f[1] == std::uint8_t(letters[1]));
        };
        // A name matching none of the four raises no error and adds to no count.
        if (is(110, "VI"))
            ++counts.isolatedNodes;
        else if (is(120, "VC"))
            ++counts.connectedNodes;
        else if (is(130, "VE"))
            ++counts.edges;
        else if (is(140, "VF"))
            ++counts.faces;
        return true;
    }
    return true;
}

// Returns the first field with the tag, or null when there is none. The pointer refers into the
// caller's record and is valid only while that record is neither changed nor destroyed.
const Iso8211File::Field* Iso8211File::find(const Record& record, const std::string& tag)
{
    for (const auto& f : record)
        if (f.tag == tag) return &f;
    return nullptr;
}

}  // namespace chartengine
