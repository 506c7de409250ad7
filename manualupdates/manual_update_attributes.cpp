// The Attributes page with its value editors and the multi-value page, the
// Add page with the object types and composite objects, and adding from a
// Notice to Mariners.
#include "manualupdates/manual_update_manager.h"

#include "chartengine/dictionary.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <map>

namespace manualupdates {

using namespace chartengine;
using namespace IntGeoObject;

namespace {

// Folds one byte at a time. In the default "C" locale only A to Z change, so the bytes of UTF-8
// names pass through untouched and two names still compare equal.
std::string lowerCase(std::string s)
{
    // tolower is defined only for EOF and unsigned char values. Without the inner cast a byte
    // above 127 would arrive as a negative number where char is signed.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Strips spaces and tabs only; line breaks stay. A string of nothing but blanks comes back empty.
std::string trimBlanks(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    // For "  12 " the first kept index is 2 and the last is 3, so the length is 3 - 2 + 1 = 2 and
    // "12" remains.
    return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// VT_UI1 and VT_UI2 are left out on purpose: ShowAttributeValue gives those two a combo box of
// listed values, while the types here are typed in as numbers.
bool isIntegerType(std::uint16_t vt) { return vt == VT_I2 || vt == VT_I4 || vt == VT_I1 || vt == VT_UI4; }

// The agencies' short tokens ("US", "GB") from the S-57 agency table.
const std::map<std::int32_t, std::string>& agencyTokens()
{
    // Read once, on the first call, and kept until the program ends. If the table cannot be opened
    // the map stays empty, and LoadAgencyTable shows the agency's number instead of a token.
    static const std::map<std::int32_t, std::string> tokens = [] {
        std::map<std::int32_t, std::string> out;
        std::ifstream in(S57Dictionary::defaultFolder() + "/s57agencies.csv");
        std::string line;
        while (std::getline(in, line)) {
            const auto cells = splitCsvLine(line);
            // The token is taken from the second cell and the code from the third, so shorter rows
            // are of no use.
            if (cells.size() < 3) continue;
            std::int32_t code = 0;
            const auto& c = cells[2];
            // from_chars fails on a third cell that does not start with a number, which also drops
            // a heading row of words. When a code occurs twice, the later row replaces the earlier
            // one.
            if (std::from_chars(c.data(), c.data() + c.size(), code).ec == std::errc()) out[code] = cells[1];
        }
        return out;
    }();
    return tokens;
}

}  // namespace

// ---- attribute page ----

std::string ManualUpdateManager::attributeAcronym(std::int32_t code) const
{
    return dictionary_ ? dictionary_->attributeAcronym(code) : std::string();
}

// Binds the page to one feature and lists the attributes that its class or component allows. An
// edit still pending in the value editor is thrown away here, so callers that want to keep it must
// call StoreAttributeValue first, as SelectComponent does. Returns false without a feature or when
// the parser finds no attributes for the class.
bool ManualUpdateManager::LoadAttributePage(const std::string& className, const std::string& component,
                                            CGeoFeature* feature)
{
    requery();
    attributeCodes_.clear();
    attributeClass_ = className;
    attributeComponent_ = component;
    attributeFeature_ = feature;
    // This pointer leads into the entries of the feature shown before, which may be freed at any
    // later time.
    listAttribute_ = nullptr;
    s_.attributes.clear();
    s_.valueText.clear();
    // Must be reset before ShowAttributeValue runs at the end: that method begins by storing a
    // pending edit, and text typed for the former feature would otherwise count as one.
    s_.valueEdited = false;
    s_.valueCombo.clear();
    if (!feature) return false;
    // Only a new object starts with the class's defaults.
    if (feature->id.isNull() && feature->attributes.Count() == 0)
        parser_.InitFeatureDefaults(className, component, *feature, dictionary_.get());
    // A scratch entry that only supplies the attribute codes. The feature's own values are not
    // read from it or changed by it.
    CFeatureEntry all;
    if (!parser_.InitFeatureAttributes(className, component, all, dictionary_.get())) return false;
    for (const auto& entry : all.attributes) {
        const std::string text = dictionary_ ? dictionary_->attributeName(entry->code) : std::string();
        // An attribute without a name is left out of both the visible list and attributeCodes_.
        // The two must keep the same length and order, because FindAttributeEntry and
        // AddAttributeEntry turn a row number straight into an index of attributeCodes_.
        if (text.empty()) continue;
        s_.attributes.add(text, entry->code);
        attributeCodes_.push_back(entry->code);
    }
    // With -1 no entry is found, so the store at the start of ShowAttributeValue does nothing, and
    // the first row is then shown afresh.
    selectedAttribute_ = -1;
    s_.attributes.current = attributeCodes_.empty() ? -1 : 0;
    ShowAttributeValue();
    return true;
}

// Returns null for a row outside the list, for no feature, and also when the feature has no entry
// for that attribute yet. The pointer belongs to the feature's list and is of use only as long as
// that feature lives.
CAttributeEntry* ManualUpdateManager::FindAttributeEntry(int row) const
{
    if (!attributeFeature_ || row < 0 || row >= static_cast<int>(attributeCodes_.size())) return nullptr;
    return attributeFeature_->attributes.Find(attributeCodes_[static_cast<std::size_t>(row)]);
}

// Like FindAttributeEntry, but puts in an empty value when the feature lacks the attribute. Merely
// showing a row therefore creates an entry, which stays empty until something is stored in it.
CAttributeEntry* ManualUpdateManager::AddAttributeEntry(int row)
{
    if (!attributeFeature_ || row < 0 || row >= static_cast<int>(attributeCodes_.size())) return nullptr;
    const std::int32_t code = attributeCodes_[static_cast<std::size_t>(row)];
    if (!attributeFeature_->attributes.Find(code)) attributeFeature_->attributes.Put(code, Variant{});
    return attributeFeature_->attributes.Find(code);
}

// The new row is set before the old value is stored. That works because StoreAttributeValue writes
// to selectedAttribute_, the row whose editor is open, and not to the list's current row.
void ManualUpdateManager::SelectAttribute(int row)
{
    const int previous = s_.attributes.current;
    s_.attributes.current = row;
    if (!StoreAttributeValue()) {
        s_.attributes.current = previous;  // the refused value stays in its editor
        return;
    }
    ShowAttributeValue();
}

// Stores the open editor's value, then chooses an editor for the current row by the attribute's
// variant type and fills it. If the pending value is refused nothing changes, so the user can
// correct it.
void ManualUpdateManager::ShowAttributeValue()
{
    if (!StoreAttributeValue()) return;
    s_.valueCombo.clear();
    s_.valueText.clear();
    s_.valueEdited = false;
    selectedAttribute_ = s_.attributes.current;
    CAttributeEntry* entry = AddAttributeEntry(selectedAttribute_);
    if (!entry || !dictionary_) return;
    const std::uint16_t vt = AttributeVarType(dictionary_.get(), entry->code);
    const std::string acronym = attributeAcronym(entry->code);
    if (vt == 0 || acronym.empty()) return;
    const Variant& v = entry->value;
    if (isIntegerType(vt)) {
        s_.valueEditor = kEditNumber;
        // A value stored as a string or an array does not fit a number editor, so the editor stays
        // empty. The stored value itself remains as long as the user does not edit it.
        if (!v.isEmpty() && !v.isArray() && v.vt != VT_BSTR) s_.valueText = std::to_string(v.toInteger());
    } else if (vt == VT_R4 || vt == VT_R8) {
        s_.valueEditor = kEditNumber;
        if (!v.isEmpty() && !v.isArray() && v.vt != VT_BSTR) {
            char buffer[64];
            // The rounding affects only the display: 12.3456 appears as "12.35", but the full
            // value stays stored unless the user edits the text, because StoreAttributeValue
            // ignores an editor without valueEdited.
            std::snprintf(buffer, sizeof buffer, "%.2f", v.toReal());
            s_.valueText = buffer;
        }
    } else if (vt == VT_DATE) {
        // Dates keep their value and show no editor.
    } else if (vt == VT_UI1 || vt == VT_UI2) {
        s_.valueEditor = kEditCombo;
        // A value stored under another type counts as -1, the same number that StoreAttributeValue
        // takes as "no value".
        const std::int64_t current = v.vt == vt ? v.toInteger() : -1;
        ValueBox box;
        box.combo = true;
        parser_.FillValueList(attributeClass_, attributeComponent_, acronym, box, current, dictionary_.get());
        for (const auto& item : box.items) s_.valueCombo.add(item.text, item.data);
        s_.valueCombo.current = box.selected;
    } else if (vt == (VT_ARRAY | VT_UI1) || vt == (VT_ARRAY | VT_UI2)) {
        // A list is not edited in place. Its text is shown here, while the entry and its acronym
        // are remembered for the multi-value page that EditAttributeValue opens.
        s_.valueEditor = kEditList;
        listAttributeAcronym_ = acronym;
        listAttribute_ = entry;
        s_.valueText = ListValueText(entry);
    } else {
        s_.valueEditor = kEditText;
        if (v.vt == VT_BSTR) s_.valueText = v.toUtf8();
    }
}

// Only records the text. It is parsed and checked later by StoreAttributeValue, when the user
// changes the row or component or saves, so half-typed numbers raise no message.
void ManualUpdateManager::SetValueText(const std::string& text)
{
    s_.valueText = text;
    s_.valueEdited = true;
}

void ManualUpdateManager::SelectValue(int item)
{
    s_.valueCombo.current = item;
    s_.valueEdited = true;
}

// Writes the edited value into the entry of selectedAttribute_. True means the caller may go on,
// also when there was nothing to store; false comes only from a number that cannot be parsed or is
// not allowed, and then the caller must leave the editor as it is.
bool ManualUpdateManager::StoreAttributeValue()
{
    CAttributeEntry* entry = FindAttributeEntry(selectedAttribute_);
    if (!entry || !s_.valueEdited || !dictionary_) return true;
    const std::uint16_t vt = AttributeVarType(dictionary_.get(), entry->code);
    const std::string name = dictionary_->attributeName(entry->code);
    if (s_.valueEditor == kEditCombo) {
        const int item = s_.valueCombo.current;
        // With no item chosen the entry keeps its former value.
        if (item < 0 || item >= static_cast<int>(s_.valueCombo.values.size())) return true;
        const std::int64_t value = s_.valueCombo.values[static_cast<std::size_t>(item)];
        // The item with the data -1 stands for no value and empties the entry. Other items are
        // stored in the attribute's own byte or word type, so that ShowAttributeValue recognises
        // the type and finds the item again.
        if (value == -1)
            entry->value = Variant{};
        else if (vt == VT_UI1 || vt == VT_UI2)
            entry->value = Variant::integer(vt, value);
        else
            entry->value = Variant{};
        s_.valueEdited = false;
        return true;
    }
    if (s_.valueEditor == kEditNumber) {
        // from_chars does not skip leading blanks, and trailing ones would fail the test below
        // that the whole text was used, so both are cut off first.
        const std::string text = trimBlanks(s_.valueText);
        // An emptied editor takes the value away; it is not an error and needs no range check.
        if (text.empty()) {
            entry->value = Variant{};
            s_.valueEdited = false;
            return true;
        }
        Variant value;
        bool ok = false;
        if (isIntegerType(vt)) {
            std::int64_t n = 0;
            const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
            // The 32-bit limits hold for VT_I4 and are replaced for the other types. A VT_I1
            // attribute takes -128 to 127, so 200 is refused; a VT_UI4 one takes 0 to 4294967295,
            // so -1 is refused. Parsing into 64 bits lets these numbers be compared before they
            // are narrowed.
            std::int64_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
            if (vt == VT_I2) lo = INT16_MIN, hi = INT16_MAX;
            if (vt == VT_I1) lo = INT8_MIN, hi = INT8_MAX;
            if (vt == VT_UI4) lo = 0, hi = UINT32_MAX;
            // from_chars stops at the first character it cannot use and still reports success. For
            // "12m" it yields 12, and only the comparison of r.ptr with the end of the text
            // refuses it.
            ok = r.ec == std::errc() && r.ptr == text.data() + text.size() && n >= lo && n <= hi;
            if (ok) value = Variant::integer(vt, n);
        } else if (vt == VT_R4 || vt == VT_R8) {
            double d = 0;
            const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
            // from_chars also accepts "inf" and "nan", which must not reach a chart attribute. It
            // ignores the locale, so the decimal sign is always a point and "3,5" is refused for
            // its unused rest.
            ok = r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(d);
            if (ok) value = Variant::real(vt, d);
        }
        // The dictionary's range or list of allowed values.
        const DictTable* table = nullptr;
        const std::string acronym = attributeAcronym(entry->code);
        // A value that fits the type must also pass each table row with this acronym, compared
        // without regard to case. When the class has no table, or no row names the attribute, the
        // check of the type alone decides.
        if (ok && parser_.SelectAttributeTable(table, attributeClass_, attributeComponent_))
            for (const auto& row : table->rows)
                if (lowerCase(row.value(1)) == lowerCase(acronym) && !cHtmlParser::IsValueAllowed(row, value))
                    ok = false;
        if (!ok) {
            // valueEdited stays set, so the same text is checked again at the next attempt to
            // leave the row or to save.
            message("The value '" + text + "' is not allowed for " + name);
            return false;
        }
        entry->value = value;
        s_.valueEdited = false;
        return true;
    }
    if (s_.valueEditor == kEditText) {
        // Free text is stored as typed, blanks included; only a completely empty text removes the
        // value.
        entry->value = s_.valueText.empty() ? Variant{} : Variant::utf8(s_.valueText);
        s_.valueEdited = false;
    }
    return true;
}

// Builds the text of a list value from the dictionary's wording of each element, joined with ", ".
// It is empty when the value is no array, when the dictionary does not know the acronym or when
// the class's table has no row for it.
std::string ManualUpdateManager::ListValueText(const CAttributeEntry* entry) const
{
    if (!entry || !dictionary_ || !entry->value.isArray()) return {};
    const DictTable* table = nullptr;
    if (!parser_.SelectAttributeTable(table, attributeClass_, attributeComponent_) || table->rows.empty()) return {};
    const std::string acronym = attributeAcronym(entry->code);
    if (acronym.empty() || dictionary_->attributeCode(acronym) < 0) return {};
    if (std::none_of(table->rows.begin(), table->rows.end(),
                     [&](const DictRow& r) { return lowerCase(r.value(1)) == lowerCase(acronym); }))
        return {};
    std::string text;
    for (std::size_t i = 0; i < entry->value.count(); ++i) {
        const std::string t =
            dictionary_->expectedValueText(entry->code, static_cast<std::int32_t>(entry->value.integerAt(i)));
        // An element without a wording is skipped before the separator is added, so it leaves no
        // doubled comma.
        if (t.empty()) continue;
        text += (text.empty() ? "" : ", ") + t;
    }
    return text;
}

// Starts with all allowed values on the available side and then moves the stored ones across, in
// their stored order. A stored element that is not among the allowed values does not appear on
// either side.
void ManualUpdateManager::FillMultiValuePage()
{
    s_.multiAvailable.clear();
    s_.multiSelected.clear();
    ValueBox box;
    box.combo = false;
    parser_.FillValueList(attributeClass_, attributeComponent_, listAttributeAcronym_, box, -1, dictionary_.get());
    for (const auto& item : box.items) s_.multiAvailable.add(item.text, item.data);
    if (!listAttribute_ || !listAttribute_->value.isArray() || s_.multiAvailable.items.empty()) return;
    for (std::size_t i = 0; i < listAttribute_->value.count(); ++i) {
        // Both sides are cut to 16 bits for the comparison, so a byte or word element can be
        // matched with the 64-bit data of an item.
        const auto element = static_cast<std::uint16_t>(listAttribute_->value.integerAt(i));
        if (element == 0) continue;  // a new object's empty list holds one 0: nothing chosen
        for (std::size_t k = 0; k < s_.multiAvailable.values.size(); ++k)
            if (static_cast<std::uint16_t>(s_.multiAvailable.values[k]) == element) {
                SelectMultiValue(static_cast<int>(k));
                // SelectMultiValue has just erased row k from the lists this loop walks through,
                // so the walk must end here. The next element starts again from row 0.
                break;
            }
    }
}

// Does nothing until a list attribute has been shown, because only ShowAttributeValue sets
// listAttribute_. The two lists are filled anew each time, so choices from a cancelled visit do
// not come back.
void ManualUpdateManager::EditAttributeValue()
{
    if (!listAttribute_) return;
    FillMultiValuePage();
    const int row = s_.attributes.current;
    if (row >= 0 && row < static_cast<int>(s_.attributes.items.size()))
        s_.multiCaption = "Edit Attribute: " + s_.attributes.items[static_cast<std::size_t>(row)];
    ShowPage(kPageMultiAttribute);
}

// Moves a row from the available to the selected side. The texts and values are parallel vectors,
// so every erase must hit the same row in both.
void ManualUpdateManager::SelectMultiValue(int row)
{
    auto& from = s_.multiAvailable;
    auto& to = s_.multiSelected;
    if (row < 0 || row >= static_cast<int>(from.items.size())) return;
    const std::int64_t value = from.values[static_cast<std::size_t>(row)];
    // A value that is already selected is not added a second time; its row then stays on the
    // available side.
    if (std::find(to.values.begin(), to.values.end(), value) != to.values.end()) return;
    to.add(from.items[static_cast<std::size_t>(row)], value);
    from.items.erase(from.items.begin() + row);
    from.values.erase(from.values.begin() + row);
    // Keeps the highlight on the same item when a row above it goes: with current 3 and row 1
    // removed, the item now stands at 2. The next line moves a highlight past the end to the last
    // row, which gives -1 for an emptied list.
    if (from.current >= row && from.current > 0) --from.current;
    if (from.current >= static_cast<int>(from.items.size())) from.current = static_cast<int>(from.items.size()) - 1;
}

// The item returns to the end of the available list, not to its former place. The table's order is
// back the next time FillMultiValuePage runs.
void ManualUpdateManager::RemoveMultiValue(int row)
{
    auto& from = s_.multiSelected;
    if (row < 0 || row >= static_cast<int>(from.items.size())) return;
    s_.multiAvailable.add(from.items[static_cast<std::size_t>(row)], from.values[static_cast<std::size_t>(row)]);
    from.items.erase(from.items.begin() + row);
    from.values.erase(from.values.begin() + row);
    if (from.current >= static_cast<int>(from.items.size())) from.current = static_cast<int>(from.items.size()) - 1;
}

// Replaces the whole list with the selected values in the order they were chosen. With nothing
// selected the entry is left empty, which is different from a list with a single 0.
void ManualUpdateManager::StoreMultiValues()
{
    if (listAttribute_) {
        listAttribute_->value = Variant{};
        const std::uint16_t vt = AttributeVarType(dictionary_.get(), listAttribute_->code);
        const auto& selected = s_.multiSelected.values;
        if (!selected.empty() && vt == (VT_ARRAY | VT_UI1)) {
            std::vector<std::uint8_t> bytes;
            // Items that stand for no value become 0. A selection of 3, -1, 4 is stored as 3, 0,
            // 4, and WrittenAttributes later removes the zeros of array attributes when the update
            // is written.
            for (auto v : selected) bytes.push_back(v == 255 || v < 0 ? 0 : static_cast<std::uint8_t>(v));
            // The element size passed here, 1 for bytes and 2 for words below, has to agree with
            // the element type of the vector and with vt.
            MakeSafeArrayVariant(listAttribute_->value, bytes.data(), 1, static_cast<std::uint32_t>(bytes.size()), vt);
        } else if (!selected.empty() && vt == (VT_ARRAY | VT_UI2)) {
            std::vector<std::uint16_t> words;
            for (auto v : selected) words.push_back(v == -1 ? 0 : static_cast<std::uint16_t>(v));
            MakeSafeArrayVariant(listAttribute_->value, words.data(), 2, static_cast<std::uint32_t>(words.size()), vt);
        }
    }
    ShowPage(kPageAttributes);
    // Shows the same row again so that its text is rebuilt by ListValueText from the new list.
    ShowAttributeValue();
}

// Nothing has to be undone: until StoreMultiValues runs, the choices exist only in the page's two
// lists and the entry is untouched.
void ManualUpdateManager::CancelMultiValues() { ShowPage(kPageAttributes); }

// ---- add page ----

bool ManualUpdateManager::FillObjectTypeTree()
{
    requery();
    if (!dictionary_) return false;
    std::vector<std::unique_ptr<TMUTreeItem>> items;
    parser_.BuildObjectTypeTree(items);
    // When the parser yields no items the tree shown before is kept, together with its selection.
    if (!items.empty()) {
        s_.typeTree.clear();
        // The selected node belonged to the tree that was just cleared, so the pointer must go
        // with it.
        s_.typeSelected = nullptr;
        ++s_.typeGeneration;
        // A std::function is used because the lambda has to call itself for the children; a null
        // parent stands for the top level.
        std::function<void(TypeNode*, const std::vector<std::unique_ptr<TMUTreeItem>>&)> fill =
            [&](TypeNode* parent, const std::vector<std::unique_ptr<TMUTreeItem>>& from) {
                for (const auto& item : from) {
                    // Skipping an item skips everything below it too, since its children are never
                    // visited.
                    if (!item || trimBlanks(item->text).empty() ||
                        lowerCase(trimBlanks(item->text)) == "mariner's objects")
                        continue;
                    auto node = std::make_unique<TypeNode>();
                    node->text = trimBlanks(item->text);
                    node->image = item->kind;
                    node->table = item->table;
                    node->parent = parent;
                    // The address is taken before the move, which leaves node empty. It stays
                    // valid when the vectors grow, because they hold pointers to the nodes, and so
                    // the children can keep it as their parent.
                    TypeNode* made = node.get();
                    (parent ? parent->children : s_.typeTree).push_back(std::move(node));
                    fill(made, item->children);
                }
            };
        fill(nullptr, items);
    }
    s_.addPoint = s_.addLine = s_.addArea = s_.addOk = ButtonState{false, false};
    chosenClassName_.clear();
    newGeometryKind_ = newClassCode_ = 0;
    fromNotice_ = false;
    return true;
}

// Every selection first clears the former choice. Only a node of image 2 with a table is an object
// type; for any other node the method ends with the geometry buttons and OK disabled.
void ManualUpdateManager::SelectObjectType(TypeNode* node)
{
    s_.typeSelected = node;
    chosenClassName_.clear();
    s_.addPoint = s_.addLine = s_.addArea = s_.addOk = ButtonState{false, false};
    if (!node || node->image != 2 || !node->table) return;
    chosenClassName_ = node->text;
    std::string letters;
    std::int32_t code = -1;
    if (!node->table->rows.empty()) {
        const DictRow& first = node->table->rows.front();
        code = dictionary_ ? dictionary_->classCode(first.value(1)) : -1;
        if (code < 0) {
            message("Couldn't find Acronym in Database Dictionary");
            chosenClassName_.clear();
            return;
        }
        newClassCode_ = code;
        // The first row of the class's table holds the acronym in value 1 and the geometry letters
        // in value 3. Three letters are enough for area, line and point.
        letters = first.value(3).substr(0, 3);
    }
    ButtonState* chosen = nullptr;
    // Each known letter enables its button and the last one is also checked: "ALP" enables all
    // three and checks the point. An unknown letter is passed over by the continue, which belongs
    // to the loop and not to the switch.
    for (char c : letters) {
        ButtonState* b = nullptr;
        switch (std::tolower(static_cast<unsigned char>(c))) {
        case 'a': b = &s_.addArea; break;
        case 'l': b = &s_.addLine; break;
        case 'p': b = &s_.addPoint; break;
        default: continue;
        }
        b->enabled = true;
        chosen = b;
    }
    if (!chosen && dictionary_ && code >= 0) {
        // Without letters the engine's object catalogue tells the geometries.
        const std::uint32_t mask = dictionary_->classGeometryMask(code);
        s_.addArea.enabled = (mask & kClassArea) != 0;
        s_.addLine.enabled = (mask & kClassLine) != 0;
        s_.addPoint.enabled = (mask & kClassPoint) != 0;
        // Without letters the order is point, line, area. A class that allows lines and areas gets
        // the line checked. The chain ends at the area even if nothing is allowed, which is why
        // the next line tests it again.
        chosen = s_.addPoint.enabled ? &s_.addPoint : s_.addLine.enabled ? &s_.addLine : &s_.addArea;
        if (!chosen->enabled) chosen = nullptr;
    }
    if (chosen) chosen->checked = true;
    s_.addOk.enabled = true;
}

// Searches the tree from top to bottom, beginning after the selected node and wrapping round. The
// text must already be in lower case, because only the node's text is folded here.
TypeNode* ManualUpdateManager::FindTypeNode(const std::string& text, TypeNode* selected)
{
    std::vector<TypeNode*> all;
    std::function<void(const std::vector<std::unique_ptr<TypeNode>>&)> flatten =
        [&](const std::vector<std::unique_ptr<TypeNode>>& nodes) {
            for (const auto& n : nodes) {
                all.push_back(n.get());
                flatten(n->children);
            }
        };
    flatten(s_.typeTree);
    // An empty text is turned away first, as find would report it inside every node.
    if (text.empty() || all.empty()) return nullptr;
    auto matches = [&](TypeNode* n) { return lowerCase(n->text).find(text) != std::string::npos; };
    const auto at = std::find(all.begin(), all.end(), selected);
    const std::size_t start = at == all.end() ? 0 : static_cast<std::size_t>(at - all.begin());
    // With five nodes and the third selected, this loop tries the fourth and fifth and the next
    // one the first and second. The selected node comes last, so repeating a search steps on to
    // the next match.
    for (std::size_t i = start; i < all.size(); ++i)
        if (all[i] != selected && matches(all[i])) return all[i];
    for (std::size_t i = 0; i < start; ++i)
        if (matches(all[i])) return all[i];
    return selected && matches(selected) ? selected : nullptr;
}

void ManualUpdateManager::FindObjectType()
{
    if (s_.typeTree.empty()) return;
    const std::string text = lowerCase(s_.addFind);
    if (TypeNode* found = FindTypeNode(text, s_.typeSelected)) {
        SelectObjectType(found);
        return;
    }
    message("Cannot find the item '" + text + "' you're searching for");
}

// Kinds are 1 for point, 2 for line and 3 for area, as the metrics entry counts them. For a notice
// the object is not created yet; that waits until AddFromNotice knows the chart.
void ManualUpdateManager::AddOk()
{
    if (s_.addArea.checked) {
        newGeometryKind_ = 3;
    } else if (s_.addLine.checked) {
        newGeometryKind_ = 2;
    } else {
        newGeometryKind_ = 1;
    }
    fromNotice_ = s_.addFromNotice;
    if (fromNotice_) {
        PrepareNoticePage();
        ShowPage(kPageFromMariner);
        return;
    }
    if (!AddObject()) return;
    // For a new object the geometry comes first and SaveMetrics then leads to the Attributes page,
    // hence the other caption on the button.
    s_.metricsSaveCaption = "Continue";
    ShowPage(kPageMetrics);
}

void ManualUpdateManager::AddCancel() { ShowPage(kPageInitial); }

// ---- composite objects ----

bool ManualUpdateManager::LoadComponentTree(const std::string& className)
{
    clearComponents();
    requery();
    componentMasterClass_ = className;
    const ClassRef cls = parser_.FindClassByName(className);
    if (!cls.found()) {
        message("Couldn't find object");
        return false;
    }
    const std::string masterName = trimBlanks(cls.entry().name);
    // The record is kept on the heap because the visible rows hold its plain address, which must
    // survive the growth of complectObjects_. The feature it points to belongs to the loaded
    // object and is not owned by the record.
    complectObjects_.push_back(std::make_unique<complectObject>(complectObject{masterName, "", &feature()}));
    s_.components.push_back({masterName, 2, complectObjects_.back().get()});
    // Only a new object starts with the class's defaults.
    if (feature().id.isNull()) parser_.InitFeatureDefaults(masterName, "", feature(), dictionary_.get());
    for (const auto& related : feature().related) {
        if (!dictionary_ || dictionary_->className(related->classCode).empty()) break;
        std::string entry;
        // A related object that matches no component of this class is not shown but stays attached
        // to the feature, so ApplyUpdate still goes through it.
        if (!parser_.MatchSubclass(entry, masterName, *related, dictionary_.get()) || entry.empty()) continue;
        complectObjects_.push_back(std::make_unique<complectObject>(complectObject{masterName, entry, related.get()}));
        s_.components.push_back({entry, 3, complectObjects_.back().get()});
    }
    s_.componentClasses.clear();
    if (cls.entry().child)
        for (const auto& row : cls.entry().child->rows) s_.componentClasses.add(trimBlanks(row.name));
    if (!s_.componentClasses.items.empty()) s_.componentClasses.current = 0;
    // Row 0 is always the master object, and selecting it fills the attribute page.
    SelectComponent(0);
    return true;
}

// The pending value is stored first because LoadAttributePage would discard it. If it is refused,
// the selection stays on the component it belongs to. Image 3 marks a component, so the master,
// with image 2, can never be deleted from here.
void ManualUpdateManager::SelectComponent(int index)
{
    if (index < 0 || index >= static_cast<int>(s_.components.size())) return;
    if (!StoreAttributeValue()) return;
    s_.componentSelected = index;
    const ComponentNode& node = s_.components[static_cast<std::size_t>(index)];
    s_.componentDelete.enabled = node.image == 3;
    LoadAttributePage(node.record->master, node.record->component, node.record->feature);
}

void ManualUpdateManager::AddComponent()
{
    const std::string chosen = trimBlanks(s_.componentClasses.currentText());
    if (chosen.empty() || s_.components.empty()) return;
    // Starts at 1 to leave out the master. A component class may be present once, except "light",
    // which can be added repeatedly.
    for (std::size_t i = 1; i < s_.components.size(); ++i)
        if (lowerCase(trimBlanks(s_.components[i].text)) == lowerCase(chosen) && lowerCase(chosen) != "light") return;
    if (!StoreAttributeValue()) return;
    const std::string master = s_.components.front().record->master;
    auto added = std::make_unique<CGeoFeature>();
    parser_.InitFeatureDefaults(master, chosen, *added, dictionary_.get());
    // The feature now belongs to the master's related list, and the record only keeps the returned
    // address. An added component has no id yet, from which ApplyUpdate sees that it must be
    // created and related.
    CGeoFeature* made = feature().related.Append(std::move(added));
    complectObjects_.push_back(std::make_unique<complectObject>(complectObject{master, chosen, made}));
    s_.components.push_back({chosen, 3, complectObjects_.back().get()});
    s_.valueEdited = false;
    SelectComponent(static_cast<int>(s_.components.size()) - 1);
}

void ManualUpdateManager::DeleteComponent()
{
    const int index = s_.componentSelected;
    if (index <= 0 || index >= static_cast<int>(s_.components.size())) return;
    // A copy and not a reference: node.record is still needed after the row has been erased.
    const ComponentNode node = s_.components[static_cast<std::size_t>(index)];
    if (!dialogs_.askYesNo("Do you really want to delete the " + node.text + " ?")) return;
    // The page may be showing this very feature. Its pointers are cleared before the feature is
    // freed, or StoreAttributeValue, called by SelectComponent below, would search a list that no
    // longer exists.
    if (attributeFeature_ == node.record->feature) {
        attributeFeature_ = nullptr;
        listAttribute_ = nullptr;
        selectedAttribute_ = -1;
    }
    feature().related.Take(node.record->feature);  // the feature is freed here
    s_.components.erase(s_.components.begin() + index);
    complectObjects_.erase(std::find_if(complectObjects_.begin(), complectObjects_.end(),
                                        [&](const auto& r) { return r.get() == node.record; }));
    s_.valueEdited = false;
    SelectComponent(0);
}

// ---- notice to mariners ----

bool ManualUpdateManager::PrepareNoticePage()
{
    agencies_.clear();
    noticeText_.clear();
    noticeAgency_.clear();
    noticeChart_.clear();
    noticeDatasetId_ = ObjectId{};
    s_.noticeDescriptor.clear();
    // The order matters: the chosen database determines the agencies and the chosen agency
    // determines the charts, so each step reads what the one before has selected.
    FillNoticeDatabases();
    FillAgencies();
    SelectAgency(s_.noticeAgencies.current);
    return true;
}

void ManualUpdateManager::FillNoticeDatabases()
{
    s_.noticeDatabases.clear();
    if (host_.chartReady())
        for (const auto& name : host_.databaseNames()) s_.noticeDatabases.add(name);
    if (!s_.noticeDatabases.items.empty()) s_.noticeDatabases.current = 0;
    LoadAgencyTable();
}

// Groups the datasets of the chosen database by producing agency, in the order in which the
// agencies first occur. The result feeds the agency and chart lists and FindChartDataSet.
bool ManualUpdateManager::LoadAgencyTable()
{
    agencies_.clear();
    GeoDatabasePtr db;
    if (!host_.chartReady() || Failed(host_.GetDatabase(s_.noticeDatabases.currentText(), db)) || !db) return false;
    const DictionaryPtr dict = db->dictionary();
    for (const auto& key : db->datasetKeys()) {
        DatasetInfo info;
        if (Failed(db->datasetInfo(key, info))) continue;
        const std::int32_t code = info.producingAgency;
        auto agency =
            std::find_if(agencies_.begin(), agencies_.end(), [&](const NoticeAgency& a) { return a.code == code; });
        if (agency == agencies_.end()) {
            const std::string name = dict ? dict->agencyName(code) : std::string();
            // A dataset whose agency the dictionary cannot name is left out, so its chart cannot
            // be chosen for a notice.
            if (name.empty()) continue;
            const auto token = agencyTokens().find(code);
            agencies_.push_back({code, token == agencyTokens().end() ? std::to_string(code) : token->second, name, {}});
            // push_back may have moved the vector's contents, so the iterator is taken anew before
            // the chart is added.
            agency = agencies_.end() - 1;
        }
        agency->charts.push_back({key, info.name});
    }
    return true;
}

void ManualUpdateManager::FillAgencies()
{
    s_.noticeAgencies.clear();
    for (const auto& a : agencies_) s_.noticeAgencies.add(a.abbreviation, a.code);
    if (!s_.noticeAgencies.items.empty()) s_.noticeAgencies.current = 0;
}

void ManualUpdateManager::SelectAgency(int item)
{
    s_.noticeAgencies.current = item;
    s_.noticeCharts.clear();
    s_.noticeAgencyName.clear();
    // The lists are already cleared at this point, so an invalid item leaves the page without
    // charts and without an agency name.
    if (item < 0 || item >= static_cast<int>(s_.noticeAgencies.values.size())) return;
    const auto code = static_cast<std::int32_t>(s_.noticeAgencies.values[static_cast<std::size_t>(item)]);
    for (const auto& a : agencies_)
        if (a.code == code) {
            for (const auto& c : a.charts) s_.noticeCharts.add(c.name);
            if (!s_.noticeCharts.items.empty()) s_.noticeCharts.current = 0;
            s_.noticeAgencyName = a.name;
            return;
        }
}

void ManualUpdateManager::SelectNoticeDatabase(int item)
{
    s_.noticeDatabases.current = item;
    LoadAgencyTable();
    FillAgencies();
    SelectAgency(s_.noticeAgencies.current);
}

// Chart names are looked up within one agency only. The first match wins, and out is left alone
// when there is none.
bool ManualUpdateManager::FindChartDataSet(std::int32_t agency, const std::string& chart, ObjectId& out) const
{
    for (const auto& a : agencies_)
        if (a.code == agency)
            for (const auto& c : a.charts)
                if (c.name == chart) {
                    out = c.dataset;
                    return true;
                }
    return false;
}

bool ManualUpdateManager::FindChart(const ObjectId& id)
{
    // A null id is refused without asking the host. When the host does find the dataset, it is
    // located in the main view as well.
    if (!id.isNull() && host_.locateInMainView(s_.noticeDatabases.currentText(), id)) return true;
    message("Couldn't find the Chart");
    return false;
}

void ManualUpdateManager::ShowNoticeChart()
{
    const int item = s_.noticeAgencies.current;
    const std::int32_t agency = item >= 0 && item < static_cast<int>(s_.noticeAgencies.values.size())
        ? static_cast<std::int32_t>(s_.noticeAgencies.values[static_cast<std::size_t>(item)])
        : -1;
    ObjectId dataset;
    if (!FindChartDataSet(agency, s_.noticeCharts.currentText(), dataset)) {
        message("Couldn't find the Chart");
        return;
    }
    FindChart(dataset);
}

void ManualUpdateManager::AddFromNotice()
{
    // Reset at the start and set again only after the user has agreed and the chart was located,
    // so an attempt that ends early leaves no dataset behind for AddObject.
    noticeDatasetId_ = ObjectId{};
    noticeText_ = s_.noticeDescriptor;
    noticeAgency_ = s_.noticeAgencies.currentText();
    noticeChart_ = s_.noticeCharts.currentText();
    if (noticeText_.empty() || noticeAgency_.empty() || noticeChart_.empty()) {
        message(std::string("Please provide valid values for ") + (noticeText_.empty() ? "Descriptor " : "") +
                (noticeAgency_.empty() ? "Agency " : "") + (noticeChart_.empty() ? "Chart " : ""));
        return;
    }
    const int item = s_.noticeAgencies.current;
    const std::int32_t agency = item >= 0 && item < static_cast<int>(s_.noticeAgencies.values.size())
        ? static_cast<std::int32_t>(s_.noticeAgencies.values[static_cast<std::size_t>(item)])
        : -1;
    const std::string database = s_.noticeDatabases.currentText();
    if (database.empty()) return;
    const auto at = std::find(s_.databases.items.begin(), s_.databases.items.end(), database);
    // The manager's own database list follows the one chosen for the notice, and this has to
    // happen before RefreshHistory reloads the history.
    if (at != s_.databases.items.end()) s_.databases.current = static_cast<int>(at - s_.databases.items.begin());
    RefreshHistory();
    ObjectId dataset;
    // Looked up before the question, so the user is not asked about a chart that cannot be found.
    if (!FindChartDataSet(agency, noticeChart_, dataset)) {
        message("Couldn't find the Chart");
        return;
    }
    if (!dialogs_.askYesNo("Do you want to add an object to the Chart '" + noticeChart_ + "'?")) return;
    if (!FindChart(dataset)) return;
    noticeDatasetId_ = dataset;
    if (!AddObject()) return;
    s_.metricsSaveCaption = "Continue";
    ShowPage(kPageMetrics);
}

}  // namespace manualupdates
