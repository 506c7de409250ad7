// The questions the manual updates ask of the object-class dictionary.
#include "manualupdates/dictionary_parser.h"

#include <algorithm>
#include <cctype>

namespace manualupdates {

using namespace chartengine;
using IntGeoObject::CFeatureEntry;

namespace {

// The sizes are compared first because `std::equal` takes no end for `b` and would read past a
// shorter one. The casts are needed since `std::tolower` is undefined for negative `char` values.
bool equalNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips spaces only, not tabs. In "  Buoy " the first letter is at 2 and the last at 5, so 4
// characters are kept; a string of nothing but spaces gives an empty one.
std::string trimmed(const std::string& s)
{
    const auto b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Visits each row before the rows of its child table, that is in dictionary order. `Match` relies
// on this order for its fallback and for ties.
template <class F>
void walkTree(const DictTable* table, F&& visit)
{
    if (!table) return;
    for (std::size_t i = 0; i < table->rows.size(); ++i) {
        visit(table->rows[i]);
        walkTree(table->rows[i].child.get(), visit);
    }
}

// A value of the engine's type holding n.
Variant defaultVariant(std::uint16_t vt, std::uint32_t n)
{
    switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4: return Variant::integer(vt, n);
    case VT_R4: return Variant::real(VT_R4, n);
    // Array types get a single element, cut to the element's width: 300 becomes 44 in a `VT_UI1`
    // array.
    case VT_ARRAY | VT_UI1: return Variant::arrayOf(VT_UI1, std::vector<std::uint8_t>{static_cast<std::uint8_t>(n)});
    case VT_ARRAY | VT_UI2: return Variant::arrayOf(VT_UI2, std::vector<std::uint16_t>{static_cast<std::uint16_t>(n)});
    default: return Variant::real(VT_R8, n);
    }
}

// Array types get one zero element, so the value keeps its array type; other types become a
// default `Variant`.
Variant emptyVariant(std::uint16_t vt)
{
    if (vt == (VT_ARRAY | VT_UI1)) return Variant::arrayOf(VT_UI1, std::vector<std::uint8_t>{0});
    if (vt == (VT_ARRAY | VT_UI2)) return Variant::arrayOf(VT_UI2, std::vector<std::uint16_t>{0});
    return Variant{};
}

}  // namespace

// 0 means that no type is known, either for lack of a dictionary or because the value type is not
// listed; `InitFeatureDefaults` skips such attributes.
std::uint16_t AttributeVarType(const IGeoDatabaseDictionary* dict, std::int32_t code)
{
    if (!dict) return 0;
    switch (dict->attributeValueType(code)) {
    case AttributeValueType::UnsignedByte: return VT_UI1;
    case AttributeValueType::Array: return VT_ARRAY | VT_UI1;
    case AttributeValueType::Integer: return VT_I4;
    case AttributeValueType::Float: return VT_R8;
    case AttributeValueType::Text: return VT_BSTR;
    default: return 0;
    }
}

void MakeSafeArrayVariant(Variant& out, const void* data, std::uint32_t elementSize, std::uint32_t count,
                          std::uint16_t vt)
{
    // Cleared first, so null data, a zero count or a zero element size leaves a default `Variant`
    // and not the old value.
    out = Variant{};
    if (!data || count == 0 || elementSize == 0) return;
    // The array flag is removed because the element type is wanted here; `VT_ARRAY | VT_UI1` and
    // plain `VT_UI1` give the same result.
    out = Variant::array(static_cast<std::uint16_t>(vt & ~VT_ARRAY), data, count, elementSize);
}

// Finds the attribute table of an entry or, when `subEntry` is given, of that entry among the
// children of `entry`. On every failure `table` is null. The pointer belongs to the dictionary
// tree and must not outlive it.
bool cHtmlParser::SelectAttributeTable(const DictTable*& table, const std::string& entry,
                                       const std::string& subEntry) const
{
    table = nullptr;
    const ClassRef e = FindClassByName(entry);
    if (!e.found()) return false;
    ClassRef chosen = e;
    if (!subEntry.empty()) {
        if (!e.entry().child) return false;
        chosen = FindClassByName(subEntry, e.entry().child.get());
        if (!chosen.found()) return false;
    }
    if (!chosen.entry().table) return false;
    table = chosen.entry().table.get();
    return true;
}

// Looks for the entry that describes a feature best. Candidates are entries whose first row is
// "acronim" with the feature's class acronym, and one qualifies only if all its key attributes are
// present with allowed values. The qualifier with the most keys wins and a tie stays with the
// earlier one: with 0 of 0, 2 of 2 and 1 of 3 met, the second is taken. If none qualifies, the
// first candidate is returned and `bestMatchCount_` stays -1.
const DictTable* cHtmlParser::Match(std::string& name, const DictTable* start, const CFeatureEntry& feature,
                                    const IGeoDatabaseDictionary* dict)
{
    bestMatchCount_ = -1;
    bestMatchTable_ = nullptr;
    name.clear();
    if (!dict || !start) return nullptr;
    const std::string acronym = dict->classAcronym(feature.classCode);
    if (acronym.empty()) return nullptr;
    bool taken = false;
    walkTree(start, [&](const DictRow& entry) {
        if (!entry.table || entry.table->rows.empty()) return;
        const DictRow& first = entry.table->rows.front();
        if (!equalNoCase(first.name, "acronim") || !equalNoCase(first.value(1), acronym)) return;
        int keys = 0, met = 0;
        for (std::size_t r = 1; r < entry.table->rows.size(); ++r) {
            const DictRow& row = entry.table->rows[r];
            if (!IsKeyAttribute(row)) continue;
            // Counted before the code lookup, so a key attribute the dictionary does not know
            // makes the entry fail instead of being ignored.
            ++keys;
            const std::int32_t code = dict->attributeCode(row.value(1));
            if (code < 0) continue;
            const auto* attribute = feature.attributes.Find(code);
            if (attribute && IsValueAllowed(row, attribute->value)) ++met;
        }
        // An entry without key attributes meets 0 of 0 and still beats the initial -1, so it
        // serves as the general match until one with keys qualifies.
        if (met == keys && met > bestMatchCount_) {
            bestMatchCount_ = met;
            bestMatchTable_ = entry.table.get();
            name = entry.name;
            taken = true;
        } else if (!taken && name.empty()) {
            bestMatchTable_ = entry.table.get();  // the first entry of the class, until a better one
            name = entry.name;
        }
    });
    name = trimmed(name);
    return bestMatchTable_;
}

const DictTable* cHtmlParser::MatchClass(std::string& name, const CFeatureEntry& feature,
                                         const IGeoDatabaseDictionary* dict)
{
    return Match(name, root_.get(), feature, dict);
}

const DictTable* cHtmlParser::MatchSubclass(std::string& name, const std::string& entry, const CFeatureEntry& related,
                                            const IGeoDatabaseDictionary* dict)
{
    const ClassRef e = FindClassByName(entry);
    const DictTable* child = e.found() ? e.entry().child.get() : nullptr;
    // `Match` is not reached on this path, so the result of an earlier search has to be cleared
    // here.
    if (!child) {
        bestMatchCount_ = -1;
        bestMatchTable_ = nullptr;
        name.clear();
        return nullptr;
    }
    return Match(name, child, related, dict);
}

// Empties the feature's attributes, then sets the class code and an empty value for each attribute
// the dictionary knows. The attributes are cleared even when the entry is not found and false is
// returned. Without a dictionary, or with an unknown class, the result is true but the class code
// stays as it was.
bool cHtmlParser::InitFeatureAttributes(const std::string& entry, const std::string& subEntry, CFeatureEntry& feature,
                                        const IGeoDatabaseDictionary* dict)
{
    feature.attributes.Clear();
    const DictTable* table = nullptr;
    if (!SelectAttributeTable(table, entry, subEntry) || table->rows.empty()) return false;
    if (!dict) return true;
    const std::int32_t cls = dict->classCode(table->rows.front().value(1));
    if (cls < 0) return true;
    feature.classCode = cls;
    // Row 0 holds the class acronym; the attributes begin at row 1.
    for (std::size_t r = 1; r < table->rows.size(); ++r) {
        const std::int32_t code = dict->attributeCode(table->rows[r].value(1));
        if (code >= 0) feature.attributes.Set(code, Variant{});
    }
    return true;
}

bool cHtmlParser::InitFeatureDefaults(const std::string& entry, const std::string& subEntry, CFeatureEntry& feature,
                                      const IGeoDatabaseDictionary* dict)
{
    const DictTable* table = nullptr;
    if (!SelectAttributeTable(table, entry, subEntry) || table->rows.empty()) return false;
    if (!dict) return true;
    const std::int32_t cls = dict->classCode(table->rows.front().value(1));
    if (cls < 0) return true;
    feature.classCode = cls;
    for (std::size_t r = 1; r < table->rows.size(); ++r) {
        const DictRow& row = table->rows[r];
        const std::int32_t code = dict->attributeCode(row.value(1));
        // Attributes the feature already has are kept, so defaults only fill gaps and do not
        // overwrite entered values.
        if (code < 0 || feature.attributes.Find(code)) continue;
        const std::uint16_t vt = AttributeVarType(dict, code);
        if (vt == 0) continue;
        std::uint32_t n = 0;
        // A default from the row comes first. Without one, only rows that allow empty values and
        // key attributes get a placeholder; other attributes stay absent from the feature.
        if (GetDefaultValue(row, n))
            feature.attributes.Put(code, defaultVariant(vt, n));
        else if (AllowsEmpty(row) || IsKeyAttribute(row))
            feature.attributes.Put(code, emptyVariant(vt));
    }
    return true;
}

void cHtmlParser::FormatEnumValue(ValueBox& box, std::int32_t attributeCode, std::int64_t value, std::int64_t current,
                                  const IGeoDatabaseDictionary* dict)
{
    // 0 and -1 are listed as "not defined" even if the dictionary also has a text for them. Such a
    // value then yields two items, and the selection goes to the second.
    if (value == 0 || value == -1) box.items.push_back({"not defined", value});
    // The dictionary takes 32-bit values, so anything outside that range gets no text instead of
    // being cut to a different value.
    const std::string text = dict && value >= INT32_MIN && value <= INT32_MAX
        ? dict->expectedValueText(attributeCode, static_cast<std::int32_t>(value))
        : std::string();
    if (!text.empty()) box.items.push_back({text, value});
    if (value == current && !box.items.empty()) box.selected = static_cast<int>(box.items.size()) - 1;
}

bool cHtmlParser::FillValueList(const std::string& entry, const std::string& subEntry, const std::string& acronym,
                                ValueBox& box, std::int64_t current, const IGeoDatabaseDictionary* dict) const
{
    // Reset before any check, so a false result leaves an empty list with nothing selected.
    box.items.clear();
    box.selected = -1;
    const DictTable* table = nullptr;
    if (!SelectAttributeTable(table, entry, subEntry) || !dict) return false;
    const std::int32_t code = dict->attributeCode(acronym);
    if (code < 0) return false;
    const DictRow* row = nullptr;
    for (const auto& r : table->rows)
        if (equalNoCase(r.value(1), acronym)) {
            row = &r;
            break;
        }
    if (!row) return false;
    // -1 means the caller has no current value; the row's default is then preselected, or 0 if it
    // has none.
    if (current == -1) {
        std::uint32_t n = 0;
        current = GetDefaultValue(*row, n) ? n : 0;
    }
    if (AllowsEmpty(*row)) {
        // The entry for an empty value carries -1 in a combo box and 0 otherwise. It is selected
        // for now; `FormatEnumValue` moves the selection when a listed value equals `current`.
        box.items.push_back({"not defined", box.combo ? -1 : 0});
        box.selected = 0;
    }
    for (auto v : ValuesOf(*row)) FormatEnumValue(box, code, v, current, dict);
    return true;
}

void cHtmlParser::BuildObjectTypeTree(std::vector<std::unique_ptr<TMUTreeItem>>& roots, const DictTable* start,
                                      TMUTreeItem* parent) const
{
    // No start table means the root only at the top level; with a parent given it means there is
    // nothing to add.
    const DictTable* table = start ? start : (parent ? nullptr : root_.get());
    if (!table) return;
    for (const auto& row : table->rows) {
        auto item = std::make_unique<TMUTreeItem>();
        item->text = row.name;
        // A borrowed pointer: the dictionary must outlive the tree items.
        item->table = row.table.get();
        item->kind = row.table ? 2 : 0;
        // Taken before the move below; the item stays at the same address, so the recursion can
        // still hang children on it.
        TMUTreeItem* made = item.get();
        if (parent)
            parent->children.push_back(std::move(item));
        else
            roots.push_back(std::move(item));
        // Only rows without an attribute table are opened further. An entry that has a table
        // becomes a leaf, even when it has child entries.
        if (row.child && !row.table) BuildObjectTypeTree(roots, row.child.get(), made);
    }
}

}  // namespace manualupdates
