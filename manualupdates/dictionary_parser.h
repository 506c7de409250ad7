// The object-class dictionary "ManUpdate.htm": the chart object classes a
// mariner may add or edit, as a tree of entries (groups and classes) with
// each class's S-57 acronym and its attributes with the values they take.
//
// The page is read for six tags only (ul, li, table, tr, td/th); a tag name
// counts by its first letters, so "link" is an item and "thead" a cell.
// Text of an item or cell: everything after its tag up to the next "<" or
// the end of the line, untrimmed.  Lines are read in pieces of at most 1023
// characters.
//
// Class table rows: name, layer (list depth, 1 outermost), child (nested
// list), table (attribute table).  Attribute table rows: name (first cell)
// and values Value1.. (further cells); the first row of a class's table is
// "acronim" with the class acronym, every further row an attribute: shown
// name, attribute acronym, key mark ("+"), allowed values
// ("1-10#0", "1,3,5", "#0", "7").
#pragma once

#include "chartengine/interfaces.h"
#include "chartengine/packed_record.h"
#include "manualupdates/geo_object_model.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace manualupdates {

struct DictTable;

struct DictRow {
    std::string name;
    std::uint8_t layer = 0;
    std::unique_ptr<DictTable> child;
    std::unique_ptr<DictTable> table;
    std::vector<std::string> values;  // Value1, Value2, ...
    // Value<i> (1-based); empty when the row has fewer cells.
    std::string value(std::size_t i) const { return i >= 1 && i <= values.size() ? values[i - 1] : std::string(); }
};

struct DictTable {
    std::vector<DictRow> rows;
    std::size_t valueColumns = 0;  // grows with the widest row
};

// A class located in the tree: its class table and row index.
struct ClassRef {
    const DictTable* table = nullptr;
    int row = -1;
    bool found() const { return table && row >= 0; }
    const DictRow& entry() const { return table->rows[static_cast<std::size_t>(row)]; }
};

// One item of a value list: its text and its data value.
struct ValueItem {
    std::string text;
    std::int64_t data = 0;
    friend bool operator==(const ValueItem&, const ValueItem&) = default;
};
// What a combo box or a list box of values shows.
struct ValueBox {
    bool combo = true;
    std::vector<ValueItem> items;
    int selected = -1;
};

// One node of the Add page's object-type tree: kind 2 for an entry with an
// attribute table, 0 for a group.
struct TMUTreeItem {
    std::string text;
    const DictTable* table = nullptr;
    std::int32_t kind = 0;
    std::vector<std::unique_ptr<TMUTreeItem>> children;
};

// The VARIANT type the engine gives an attribute (0: none).
std::uint16_t AttributeVarType(const chartengine::IGeoDatabaseDictionary* dict, std::int32_t code);

// A VARIANT holding a copy of `count` elements of `elementSize` bytes as an
// array of `vt`; empty for no data or no elements.
void MakeSafeArrayVariant(chartengine::Variant& out, const void* data, std::uint32_t elementSize, std::uint32_t count,
                          std::uint16_t vt);

// Lists of values over a range are capped at this many values.
inline constexpr std::size_t kMaxValueList = 1000;

class cHtmlParser {
public:
    // Reads the page; false when it cannot be opened (the tree stays empty).
    bool Parse(const std::string& path);
    // The same from text in memory.
    void ParseText(const std::string& text);
    void Clear();
    const DictTable* Root() const { return root_.get(); }

    // The first entry whose attribute table's first row is "acronim" with
    // this acronym (case-insensitive, untrimmed).
    ClassRef FindClass(const std::string& acronym, const DictTable* start = nullptr) const;
    // The first entry whose trimmed name equals the name (case-insensitive).
    ClassRef FindClassByName(const std::string& name, const DictTable* start = nullptr) const;

    // Readings of an attribute row's allowed values.
    static bool IsKeyAttribute(const DictRow& row);
    static bool AllowsEmpty(const DictRow& row);
    static bool GetDefaultValue(const DictRow& row, std::uint32_t& n);
    static bool GetValueRange(const DictRow& row, std::uint32_t& a, std::uint32_t& b);
    // At most kMaxValueList values; a range is read as a list only through
    // ValuesOf().
    static bool GetValueList(const DictRow& row, std::vector<std::uint32_t>& values);
    // The values a list offers: the list, else the range (capped).
    static std::vector<std::uint32_t> ValuesOf(const DictRow& row);
    static bool IsValueAllowed(const DictRow& row, const chartengine::Variant& value);

    // The attribute table of an entry (by name over the whole tree) or of
    // its sub-entry (searched in the entry's nested entries).
    bool SelectAttributeTable(const DictTable*& table, const std::string& entry, const std::string& subEntry) const;
    // The entry that describes a feature best: among the entries of its
    // class acronym, the one whose key attributes the feature all has with
    // allowed values, most of them winning, ties to the earlier; else the
    // first entry of the acronym.  `name` receives the entry's trimmed name.
    const DictTable* MatchClass(std::string& name, const IntGeoObject::CFeatureEntry& feature,
                                const chartengine::IGeoDatabaseDictionary* dict);
    // The same among the nested entries of the named entry.
    const DictTable* MatchSubclass(std::string& name, const std::string& entry,
                                   const IntGeoObject::CFeatureEntry& related,
                                   const chartengine::IGeoDatabaseDictionary* dict);
    std::int32_t BestMatchCount() const { return bestMatchCount_; }
    // Class code and one empty attribute per known attribute row (the
    // attributes are cleared first).  True when the table was found.
    bool InitFeatureAttributes(const std::string& entry, const std::string& subEntry,
                               IntGeoObject::CFeatureEntry& feature, const chartengine::IGeoDatabaseDictionary* dict);
    // Class code and the default and empty attributes of the class, keeping
    // the feature's own.  True when the table was found.
    bool InitFeatureDefaults(const std::string& entry, const std::string& subEntry,
                             IntGeoObject::CFeatureEntry& feature, const chartengine::IGeoDatabaseDictionary* dict);
    // The values an attribute offers, "not defined" first when it may stay
    // empty; current -1 selects the default.  False when the attribute row
    // is not found.
    bool FillValueList(const std::string& entry, const std::string& subEntry, const std::string& acronym, ValueBox& box,
                       std::int64_t current, const chartengine::IGeoDatabaseDictionary* dict) const;
    static void FormatEnumValue(ValueBox& box, std::int32_t attributeCode, std::int64_t value, std::int64_t current,
                                const chartengine::IGeoDatabaseDictionary* dict);
    // The object-type tree: groups with their entries; the nested entries of
    // a class are not shown.
    void BuildObjectTypeTree(std::vector<std::unique_ptr<TMUTreeItem>>& roots, const DictTable* start = nullptr,
                             TMUTreeItem* parent = nullptr) const;

private:
    void ParseLine(const char* begin, const char* end);
    void OpenList();
    void CloseList();

    const DictTable* Match(std::string& name, const DictTable* start, const IntGeoObject::CFeatureEntry& feature,
                           const chartengine::IGeoDatabaseDictionary* dict);

    std::int32_t bestMatchCount_ = -1;
    const DictTable* bestMatchTable_ = nullptr;
    std::unique_ptr<DictTable> root_;
    int depth_ = 0;
    DictTable* classTable_ = nullptr;
    int classRow_ = -1;
    DictTable* attrTable_ = nullptr;
    int attrRow_ = -1;
    int cell_ = 0;
    std::vector<std::pair<DictTable*, int>> stack_;
};

}  // namespace manualupdates
