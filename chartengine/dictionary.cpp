/*
 * Loads the S-57 object catalogue from CSV tables and answers lookups between codes, acronyms,
 * names and value texts. load splits each table into rows and fills maps keyed by code, with
 * further maps from acronym to code. shared() does this once per process from the folder GDAL
 * finds and then hands out a read-only instance. Lookups never fail with an error: an unknown key
 * gives -1, an empty string, a zero character or a zero mask.
 */
#include "chartengine/dictionary.h"

#include <cpl_conv.h>

#include <charconv>
#include <fstream>
#include <mutex>

namespace chartengine {

namespace {

// Skips leading spaces and ignores what follows the digits: "  42 x" gives 42. An empty or
// non-numeric field gives false, which is how load passes over rows without a code.
bool toInt(const std::string& s, std::int32_t& out)
{
    const char* b = s.data();
    const char* e = s.data() + s.size();
    while (b < e && *b == ' ') ++b;
    auto [p, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && p != b;
}

// Appends to lines without clearing it, so a caller that reuses the vector has to empty it between
// files. Blank lines are kept.
bool readLines(const std::string& path, std::vector<std::string>& lines)
{
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        // Tables with Windows line ends would otherwise carry a carriage return in their last
        // field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return true;
}

}  // namespace

AttributeValueType attributeValueTypeOf(char s57Type)
{
    switch (s57Type) {
    case 'E': return AttributeValueType::UnsignedByte;
    case 'L': return AttributeValueType::Array;
    case 'I': return AttributeValueType::Integer;
    case 'F': return AttributeValueType::Float;
    case 'A':
    case 'S': return AttributeValueType::Text;
    default: return AttributeValueType::Unknown;
    }
}

// Accepts full words and single letters, split at semicolons, spaces or quotes: "Point;Area;" sets
// kClassPoint and kClassArea. Unknown words add nothing.
std::uint32_t geometryMaskOf(std::string_view primitives)
{
    std::uint32_t mask = 0;
    std::size_t i = 0;
    while (i < primitives.size()) {
        while (i < primitives.size() && (primitives[i] == ';' || primitives[i] == ' ' || primitives[i] == '"')) ++i;
        std::size_t j = i;
        while (j < primitives.size() && primitives[j] != ';' && primitives[j] != ' ' && primitives[j] != '"') ++j;
        const std::string_view word = primitives.substr(i, j - i);
        if (word == "Point" || word == "P")
            mask |= kClassPoint;
        else if (word == "Line" || word == "L")
            mask |= kClassLine;
        else if (word == "Area" || word == "A")
            mask |= kClassArea;
        // Each round ends past a word or at the end of the text, so the loop always finishes; a
        // trailing separator yields one empty word that matches nothing.
        i = j;
    }
    return mask;
}

std::vector<std::string> splitCsvLine(std::string_view line)
{
    // Starts with one field, so an empty line gives a single empty string and "a," gives two
    // fields.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') {
                // A doubled quote inside a quoted field stands for one quote character, and its
                // second half is skipped. Commas within quotes stay in the field.
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    out.back().push_back('"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                out.back().push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.emplace_back();
        } else {
            out.back().push_back(c);
        }
    }
    return out;
}

std::string S57Dictionary::defaultFolder()
{
    if (const char* found = CPLFindFile("gdal", "s57objectclasses.csv")) {
        // Copied at once, because the buffer belongs to GDAL and a later call may reuse it.
        std::string path = found;
        const auto slash = path.find_last_of('/');
        return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    }
    return {};
}

// The result is null when the tables were not found or not loaded, and that outcome is kept:
// call_once does not try again. Callers must test the pointer.
std::shared_ptr<const S57Dictionary> S57Dictionary::shared()
{
    static std::once_flag once;
    static std::shared_ptr<const S57Dictionary> instance;
    std::call_once(once, [] {
        auto d = std::make_shared<S57Dictionary>();
        const std::string folder = defaultFolder();
        // Set only after a complete load, so a partly filled dictionary is never handed out.
        if (!folder.empty() && d->load(folder)) instance = d;
    });
    return instance;
}

// The class, attribute and expected-input tables are required; the agency table is optional. The
// maps are not emptied first, so loading a second folder adds to the entries and replaces those
// with equal codes.
bool S57Dictionary::load(const std::string& folder, std::string* error)
{
    auto fail = [&](const std::string& what) {
        if (error) *error = what;
        return false;
    };
    std::vector<std::string> lines;
    if (!readLines(folder + "/s57objectclasses.csv", lines)) return fail("cannot read s57objectclasses.csv");
    // Row 0 holds the column titles.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto f = splitCsvLine(lines[i]);
        ClassEntry e;
        if (f.size() < 3 || !toInt(f[0], e.code)) continue;
        e.name = f[1];
        e.acronym = f[2];
        if (e.acronym.empty()) continue;  // the table's comment rows ("0,"###..."")
        if (f.size() > 7) e.primitives = f[7];
        e.geometryMask = geometryMaskOf(e.primitives);
        // Soundings come as point sets (one depth per point) as well as points.
        if (e.acronym == "SOUNDG") e.geometryMask |= kClassPointSet;
        // Must come before the next line, which moves the acronym out of e.
        classByAcronym_[e.acronym] = e.code;
        classes_[e.code] = std::move(e);
    }
    lines.clear();
    if (!readLines(folder + "/s57attributes.csv", lines)) return fail("cannot read s57attributes.csv");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto f = splitCsvLine(lines[i]);
        AttributeEntry e;
        if (f.size() < 4 || !toInt(f[0], e.code)) continue;
        e.name = f[1];
        e.acronym = f[2];
        e.type = f[3].empty() ? '\0' : f[3][0];
        attributeByAcronym_[e.acronym] = e.code;
        attributes_[e.code] = std::move(e);
    }
    lines.clear();
    if (!readLines(folder + "/s57expectedinput.csv", lines)) return fail("cannot read s57expectedinput.csv");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto f = splitCsvLine(lines[i]);
        std::int32_t attr = 0, id = 0;
        if (f.size() < 3 || !toInt(f[0], attr) || !toInt(f[1], id)) continue;
        // Keyed by attribute and value together, because the same value number means something
        // different for each attribute.
        expected_[{attr, id}] = f[2];
    }
    lines.clear();
    if (readLines(folder + "/s57agencies.csv", lines)) {
        // AgencyID,Token,Code,AgencyName -- the name may hold unquoted commas.
        for (const auto& line : lines) {
            if (line.empty() || line[0] == '#') continue;
            std::size_t p1 = line.find(',');
            std::size_t p2 = p1 == std::string::npos ? p1 : line.find(',', p1 + 1);
            std::size_t p3 = p2 == std::string::npos ? p2 : line.find(',', p2 + 1);
            // Cutting at the first three commas only keeps the rest whole: "XX,X1,50,Survey,
            // North" gives code 50 and the name "Survey, North". A row of column titles drops out
            // below because its code is not a number.
            if (p3 == std::string::npos) continue;
            std::int32_t code = 0;
            if (!toInt(line.substr(p2 + 1, p3 - p2 - 1), code)) continue;
            agencies_[code] = line.substr(p3 + 1);
        }
    }
    // A table with nothing but titles reads without error, so the maps themselves are checked.
    if (classes_.empty() || attributes_.empty()) return fail("empty object catalogue in " + folder);
    return true;
}

std::int32_t S57Dictionary::classCode(std::string_view acronym) const
{
    auto it = classByAcronym_.find(std::string(acronym));
    // The acronym must match in letter case.
    return it == classByAcronym_.end() ? -1 : it->second;
}

std::string S57Dictionary::classAcronym(std::int32_t code) const
{
    auto it = classes_.find(code);
    return it == classes_.end() ? std::string() : it->second.acronym;
}

std::string S57Dictionary::className(std::int32_t code) const
{
    auto it = classes_.find(code);
    return it == classes_.end() ? std::string() : it->second.name;
}

std::int32_t S57Dictionary::attributeCode(std::string_view acronym) const
{
    auto it = attributeByAcronym_.find(std::string(acronym));
    return it == attributeByAcronym_.end() ? -1 : it->second;
}

std::string S57Dictionary::attributeAcronym(std::int32_t code) const
{
    auto it = attributes_.find(code);
    return it == attributes_.end() ? std::string() : it->second.acronym;
}

std::string S57Dictionary::attributeName(std::int32_t code) const
{
    auto it = attributes_.find(code);
    return it == attributes_.end() ? std::string() : it->second.name;
}

char S57Dictionary::attributeType(std::int32_t code) const
{
    auto it = attributes_.find(code);
    // The zero character stands for an unknown code and also for an empty type column;
    // attributeValueTypeOf maps it to Unknown.
    return it == attributes_.end() ? '\0' : it->second.type;
}

std::string S57Dictionary::expectedValueText(std::int32_t attributeCode, std::int32_t value) const
{
    auto it = expected_.find({attributeCode, value});
    return it == expected_.end() ? std::string() : it->second;
}

std::string S57Dictionary::agencyName(std::int32_t agencyCode) const
{
    auto it = agencies_.find(agencyCode);
    return it == agencies_.end() ? std::string() : it->second;
}

std::vector<std::int32_t> S57Dictionary::classCodes() const
{
    std::vector<std::int32_t> out;
    out.reserve(classes_.size());
    for (const auto& [code, e] : classes_) out.push_back(code);
    return out;
}

std::uint32_t S57Dictionary::classGeometryMask(std::int32_t code) const
{
    auto it = classes_.find(code);
    // Zero means either an unknown class or one for which no primitives are listed.
    return it == classes_.end() ? 0 : it->second.geometryMask;
}

}  // namespace chartengine
