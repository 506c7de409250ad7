/*
 * Packs and unpacks 16-byte object ids, turns attribute values into types, numbers, text and
 * dates, and checks names. An id holds the agency in bytes 0-1, the feature number in 2-5, the
 * subdivision in 6-7 and the dataset name in 8-15, with the numbers little-endian. fromLongName()
 * and forDataset() write this layout and the accessors read it back; the GUID text is another form
 * of the same bytes. The functions keep no state between calls.
 */
#include "chartengine/types.h"

#include "chartengine/geometry_ops.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace chartengine {

namespace {

// Shifting makes the result independent of the machine's byte order: 0x1234 in 2 bytes is stored
// as 34 12. Higher bytes of the value are dropped.
void putLe(std::uint8_t* out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t getLe(const std::uint8_t* in, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | in[i];
    return v;
}

// Cuts a name to its first 8 characters. A shorter one leaves the remaining bytes as they were,
// with no padding written.
void putName(std::uint8_t* out, std::string_view name)
{
    const std::size_t n = std::min<std::size_t>(name.size(), 8);
    // The data pointer of an empty view may be null, which memcpy must not be given.
    if (n) std::memcpy(out, name.data(), n);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

ObjectId ObjectId::fromLongName(std::uint16_t agen, std::uint32_t fidn, std::uint16_t fids,
                                std::string_view datasetName)
{
    ObjectId id;
    putLe(id.bytes.data(), agen, 2);
    putLe(id.bytes.data() + 2, fidn, 4);
    putLe(id.bytes.data() + 6, fids, 2);
    putName(id.bytes.data() + 8, datasetName);
    return id;
}

// Writes the name half only; isDatasetId() knows such an id by its first eight bytes being zero.
ObjectId ObjectId::forDataset(std::string_view datasetName)
{
    ObjectId id;
    putName(id.bytes.data() + 8, datasetName);
    return id;
}

std::optional<ObjectId> ObjectId::fromGuidText(std::string_view text)
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
    // Positions count the opening brace: 1 + 8 = 9, then one dash after each further group of four
    // digits.
    static constexpr int dashes[] = {9, 14, 19, 24};
    std::uint8_t raw[16];
    int nibbles = 0;
    for (std::size_t i = 1; i < 37; ++i) {
        if (std::find(std::begin(dashes), std::end(dashes), static_cast<int>(i)) != std::end(dashes)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        const int d = hexDigit(text[i]);
        if (d < 0) return std::nullopt;
        // The first digit of a pair sets the whole byte, which matters because raw starts
        // uninitialised. The 36 characters less 4 dashes are 32 digits, so all 16 bytes get
        // filled.
        if (nibbles % 2 == 0)
            raw[nibbles / 2] = static_cast<std::uint8_t>(d << 4);
        else
            raw[nibbles / 2] |= static_cast<std::uint8_t>(d);
        ++nibbles;
    }
    // raw holds the text order; the first three fields are little-endian.
    ObjectId id;
    // The text {01020304-... becomes the bytes 04 03 02 01. guidText() applies the same swap, so
    // the two undo each other, except that lower-case digits come back in upper case.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i) id.bytes[static_cast<std::size_t>(i)] = raw[order[i]];
    return id;
}

std::string ObjectId::guidText() const
{
    const auto& b = bytes;
    // Room for the 38 characters of the text and the closing zero.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3], b[2],
                  b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return buf;
}

std::string ObjectId::datasetName() const
{
    std::string name;
    for (std::size_t i = 8; i < 16; ++i) {
        const char c = static_cast<char>(bytes[i]);
        // Ends at a zero byte or at a dot, so a name stored with part of a file extension comes
        // back without it.
        if (c == '\0' || c == '.') break;
        name.push_back(c);
    }
    return name;
}

// Also true for a null id, so a caller that must tell the two apart has to ask isNull() as well.
bool ObjectId::isDatasetId() const
{
    return std::all_of(bytes.begin(), bytes.begin() + 8, [](std::uint8_t b) { return b == 0; });
}

bool ObjectId::isNull() const
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::uint16_t ObjectId::agency() const { return static_cast<std::uint16_t>(getLe(bytes.data(), 2)); }
std::uint32_t ObjectId::featureNumber() const { return static_cast<std::uint32_t>(getLe(bytes.data() + 2, 4)); }
std::uint16_t ObjectId::featureSubdivision() const { return static_cast<std::uint16_t>(getLe(bytes.data() + 6, 2)); }

GeoRect Geometry::bounds() const { return geo::boundsOf(points); }

// Goes by the position of the alternative in AttributeValue, as valueText() does; reordering the
// alternatives would change the meaning of both.
std::uint16_t variantType(const AttributeValue& value)
{
    switch (value.index()) {
    case 1: return VT_I4;
    case 2: return VT_R8;
    case 3: return VT_BSTR;
    case 4: return VT_ARRAY | VT_I4;
    default: return VT_EMPTY;
    }
}

// Text is not parsed: a string "12" gives no number.
std::optional<double> numericValue(const AttributeValue& value)
{
    if (const auto* i = std::get_if<std::int32_t>(&value)) return *i;
    if (const auto* d = std::get_if<double>(&value)) return *d;
    return std::nullopt;
}

std::string valueText(const AttributeValue& value)
{
    switch (value.index()) {
    case 1: return std::to_string(std::get<std::int32_t>(value));
    case 2: {
        char buf[32];
        // Ten significant digits without trailing zeros: 2.50 becomes "2.5".
        std::snprintf(buf, sizeof buf, "%.10g", std::get<double>(value));
        return buf;
    }
    case 3: return std::get<std::string>(value);
    case 4: {
        // The list 3, 4 becomes "3,4", and an empty list an empty string.
        std::string s;
        for (auto v : std::get<std::vector<std::int32_t>>(value)) {
            if (!s.empty()) s += ',';
            s += std::to_string(v);
        }
        return s;
    }
    default: return "(unknown)";
    }
}

// Gives whole days since 1899-12-30, the zero day of OLE automation dates: "19000101" is 2 and
// "19700101" is 25569. Other types, partial dates and impossible dates give no value.
std::optional<double> attributeDate(const AttributeValue& value)
{
    const auto* text = std::get_if<std::string>(&value);
    if (!text || text->size() != 8) return std::nullopt;
    int y = 0, m = 0, d = 0;
    // With digits only, the std::stoi calls below cannot throw.
    for (std::size_t i = 0; i < 8; ++i)
        if ((*text)[i] < '0' || (*text)[i] > '9') return std::nullopt;
    y = std::stoi(text->substr(0, 4));
    m = std::stoi(text->substr(4, 2));
    d = std::stoi(text->substr(6, 2));
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month is tested first, which keeps days[m - 1] inside the array. 20240229 passes and
    // 20230229 does not.
    if (m < 1 || m > 12 || d < 1 || d > days[m - 1] + (m == 2 && leap ? 1 : 0)) return std::nullopt;
    // Days from the civil date (proleptic Gregorian), then from 1899-12-30.
    auto daysFromCivil = [](int yy, int mm, int dd) {
        yy -= mm <= 2;
        const int era = (yy >= 0 ? yy : yy - 399) / 400;
        const int yoe = yy - era * 400;
        const int doy = (153 * (mm + (mm > 2 ? -3 : 9)) + 2) / 5 + dd - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468;
    };
    return static_cast<double>(daysFromCivil(y, m, d) - daysFromCivil(1899, 12, 30));
}

// The levels skip 5: usage 5 gives 6 and usage 6 gives 7. A usage outside 1 to 6 gives 0.
std::int32_t levelFromIntendedUsage(std::int32_t intu)
{
    switch (intu) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    case 5: return 6;
    case 6: return 7;
    default: return 0;
    }
}

// Runs from the coarsest band to the finest. The first two numbers are a band's inclusive upper
// and lower bounds, and each lower bound is one above the next upper bound, so every 32-bit value
// falls in exactly one row. The third number lies inside its band.
const std::array<ScaleBand, 8> kScaleBands = {{
    {4294967295u, 5000001u, 10000000u, 7},
    {5000000u, 1500001u, 3000000u, 8},
    {1500000u, 500001u, 1000000u, 1},
    {500000u, 150001u, 300000u, 2},
    {150000u, 50001u, 100000u, 3},
    {50000u, 15001u, 30000u, 4},
    {15000u, 5001u, 10000u, 5},
    {5000u, 0u, 3000u, 6},
}};

bool isValidDatasetName(std::string_view name)
{
    if (name.size() != 8) return false;
    // Spelled-out ranges do not depend on the locale, as isalnum would; lower-case letters are
    // refused.
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

bool isValidChartSetName(std::string_view name)
{
    // The limit counts bytes, so a UTF-8 name may hold fewer than 64 characters. "." and ".." are
    // refused because they stand for directories.
    if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
    if (name.front() == ' ' || name.back() == ' ') return false;
    for (char c : name) {
        // Where char is signed, the bytes of UTF-8 letters are negative and would count as control
        // characters below 0x20.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
        if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) return false;
    }
    return true;
}

}  // namespace chartengine
