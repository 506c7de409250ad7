/*
 * Reads an HTML page of nested lists and tables into a tree of DictTable rows and answers lookups
 * on it. Parse() and ParseText() cut the text into short pieces for ParseLine(), which takes tag
 * after tag from nextTag() and builds the tree through a cursor kept in the parser's fields, so a
 * list or table may run over many lines. The lookups walk the tree depth first, and the static
 * readers take apart the value specification of an attribute row. A ClassRef points into the tree
 * and goes stale with the next Clear(), Parse() or ParseText().
 */
#include "manualupdates/dictionary_parser.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace manualupdates {

namespace {

// nextTag() returns one of these at a time. Tags without a case in ParseLine(), such as kTrEnd and
// kOther, are skipped.
enum Tag : int {
    kNone = 0,
    kLi = 1,
    kUl = 2,
    kTable = 4,
    kTr = 8,
    kCell = 16,
    kCellEnd = 32,
    kTrEnd = 64,
    kTableEnd = 128,
    kUlEnd = 256,
    kLiEnd = 512,
    kOther = 4096
};

// `prefix` must be lower case, since only the text is lowered. Text that ends before the prefix
// does is no match.
bool startsWithNoCase(const char* p, const char* end, const char* prefix)
{
    for (; *prefix; ++p, ++prefix)
        if (p >= end || std::tolower(static_cast<unsigned char>(*p)) != *prefix) return false;
    return true;
}

// The next tag from p; p moves past it (to `end` when there is none).
int nextTag(const char*& p, const char* end)
{
    while (true) {
        p = std::find(p, end, '<');
        if (p == end) return kNone;
        const char* q = p + 1;
        const bool closing = q < end && *q == '/';
        if (closing) ++q;
        const char* nameEnd = q;
        while (nameEnd < end && *nameEnd != ' ' && *nameEnd != '=' && *nameEnd != '>') ++nameEnd;
        const char* close = std::find(nameEnd, end, '>');
        if (nameEnd == end || close == end) {  // the tag does not end on its line
            p = end;
            return kNone;
        }
        // p is past the ">" before the name is judged, so a readText() that follows starts at the
        // tag's own text.
        p = close + 1;
        struct Name {
            const char* text;
            int open, shut;
        };
        static const Name names[] = {{"li", kLi, kLiEnd}, {"ul", kUl, kUlEnd},     {"table", kTable, kTableEnd},
                                     {"tr", kTr, kTrEnd}, {"th", kCell, kCellEnd}, {"td", kCell, kCellEnd}};
        for (const auto& n : names)
            if (startsWithNoCase(q, nameEnd, n.text)) return closing ? n.shut : n.open;
        return kOther;
    }
}

std::string readText(const char*& p, const char* end)
{
    const char* stop = std::find(p, end, '<');
    // Parse() reads in binary mode, so the "\r" of a CRLF ending is still on the line and is cut
    // below.
    std::string text(p, stop);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // p stays on the "<", where the next nextTag() call has to start.
    p = stop;
    return text;
}

std::string lower(std::string s)
{
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Cuts spaces only, not tabs. For " ab " the first other character is at 1 and the last at 2, so
// substr(1, 2) gives "ab".
std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// A number: a non-empty run of digits and "."; its value the leading digits.
bool number(const std::string& s, std::uint32_t& n)
{
    // `n` keeps its old value when the text is refused.
    if (s.empty() || s.find_first_not_of("0123456789.") != std::string::npos) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c == '.') break;
        // Clamping at each digit holds v at 4294967295 or less, so v * 10 + 9 cannot overflow 64
        // bits however long the run is.
        v = std::min<std::uint64_t>(v * 10 + static_cast<std::uint64_t>(c - '0'), UINT32_MAX);
    }
    n = static_cast<std::uint32_t>(v);
    return true;
}

// The part of Value3 before "#": "1-10#0" gives "1-10", and "#0" gives an empty string.
std::string valuesPart(const DictRow& row)
{
    const std::string spec = row.value(3);
    const auto hash = spec.find('#');
    return hash == std::string::npos ? spec : spec.substr(0, hash);
}

// Gives one piece more than there are separators, so the result is never empty: "1,3," gives "1",
// "3" and "".
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

// Visits a row before its nested list and stops at the first true, so the lookups find entries in
// page order. Only `child` is followed, not `table`.
template <class F>
bool walk(const DictTable* table, F&& visit)
{
    if (!table) return false;
    for (std::size_t i = 0; i < table->rows.size(); ++i) {
        if (visit(table, static_cast<int>(i))) return true;
        if (walk(table->rows[i].child.get(), visit)) return true;
    }
    return false;
}

}  // namespace

// The cursor has to go together with the tree: its pointers lead into root_ and would dangle if
// they were kept.
void cHtmlParser::Clear()
{
    root_.reset();
    depth_ = 0;
    classTable_ = nullptr;
    classRow_ = -1;
    attrTable_ = nullptr;
    attrRow_ = -1;
    cell_ = 0;
    stack_.clear();
}

bool cHtmlParser::Parse(const std::string& path)
{
    // Cleared before the file is opened, so that a failed open does not leave the former tree.
    Clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        // Pieces of at most 1023 characters, as a 1024-byte line buffer gives.
        for (std::size_t at = 0; at == 0 || at < line.size(); at += 1023) {
            const std::size_t n = std::min<std::size_t>(1023, line.size() - at);
            ParseLine(line.data() + at, line.data() + at + n);
            if (n == 0) break;
        }
    }
    return true;
}

void cHtmlParser::ParseText(const std::string& text)
{
    Clear();
    std::size_t start = 0;
    while (start <= text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        for (std::size_t at = start; at < nl; at += 1023)
            ParseLine(text.data() + at, text.data() + std::min(nl, at + 1023));
        start = nl + 1;
    }
}

void cHtmlParser::OpenList()
{
    ++depth_;
    if (!root_) {
        // The outermost list is not put on the stack, so CloseList() finds nothing to pop at its
        // end and the root stays the current table.
        root_ = std::make_unique<DictTable>();
        classTable_ = root_.get();
    } else if (classTable_ && classRow_ >= 0) {
        auto& row = classTable_->rows[static_cast<std::size_t>(classRow_)];
        if (!row.child) row.child = std::make_unique<DictTable>();
        // Levels are kept as table pointer and row index: rows move when their vector grows, while
        // a table stays in place behind its unique_ptr.
        stack_.emplace_back(classTable_, classRow_);
        classTable_ = row.child.get();
    } else {
        // A list that follows no item: its items are dropped, and its end
        // returns to the level around it.
        stack_.emplace_back(classTable_, classRow_);
        classTable_ = nullptr;
    }
    classRow_ = -1;
}

void cHtmlParser::CloseList()
{
    // Cells that follow the end of a list are dropped until the next table row opens.
    attrRow_ = -1;
    if (stack_.empty()) return;
    std::tie(classTable_, classRow_) = stack_.back();
    stack_.pop_back();
    // Only a level taken from the stack counts down, so surplus end tags do not lower the depth
    // further.
    --depth_;
}

void cHtmlParser::ParseLine(const char* p, const char* end)
{
    while (p < end) {
        const int tag = nextTag(p, end);
        switch (tag) {
        case kUl: OpenList(); break;
        case kLi: {
            std::string text = readText(p, end);
            if (!classTable_) break;
            DictRow row;
            row.layer = static_cast<std::uint8_t>(std::clamp(depth_, 0, 255));
            row.name = std::move(text);
            classTable_->rows.push_back(std::move(row));
            classRow_ = static_cast<int>(classTable_->rows.size()) - 1;
            break;
        }
        case kUlEnd: CloseList(); break;
        case kTable:
            cell_ = 0;
            attrTable_ = nullptr;
            attrRow_ = -1;
            // Without a current item attrTable_ stays null, and the rows and cells of this table
            // are dropped.
            if (classTable_ && classRow_ >= 0) {
                auto& row = classTable_->rows[static_cast<std::size_t>(classRow_)];
                row.table = std::make_unique<DictTable>();  // a second table replaces the first
                attrTable_ = row.table.get();
            }
            break;
        case kTr:
            if (!attrTable_) break;
            attrTable_->rows.push_back(DictRow{});
            attrTable_->rows.back().layer = 255;
            attrRow_ = static_cast<int>(attrTable_->rows.size()) - 1;
            cell_ = 0;
            break;
        case kCell: {
            std::string text = readText(p, end);
            if (!attrTable_ || attrRow_ < 0) break;
            auto& row = attrTable_->rows[static_cast<std::size_t>(attrRow_)];
            if (cell_ == 0) {
                row.name = std::move(text);
            } else {
                // Cell 0 is the name, so cell 2 is Value2: it goes to values[1] and makes
                // valueColumns at least 2.
                const auto i = static_cast<std::size_t>(cell_);
                attrTable_->valueColumns = std::max(attrTable_->valueColumns, i);
                if (row.values.size() < i) row.values.resize(i);
                row.values[i - 1] = std::move(text);
            }
            ++cell_;
            break;
        }
        case kTableEnd:
            attrTable_ = nullptr;
            attrRow_ = -1;
            break;
        default: break;
        }
    }
}

ClassRef cHtmlParser::FindClass(const std::string& acronym, const DictTable* start) const
{
    ClassRef found;
    const std::string want = lower(acronym);
    walk(start ? start : root_.get(), [&](const DictTable* t, int i) {
        const auto& table = t->rows[static_cast<std::size_t>(i)].table;
        // An entry without attribute rows is passed over, but the walk still goes on into its
        // nested list.
        if (!table || table->rows.empty()) return false;
        const DictRow& first = table->rows.front();
        if (lower(first.name) != "acronim" || lower(first.value(1)) != want) return false;
        found = {t, i};
        return true;
    });
    return found;
}

ClassRef cHtmlParser::FindClassByName(const std::string& name, const DictTable* start) const
{
    ClassRef found;
    const std::string want = lower(trim(name));
    walk(start ? start : root_.get(), [&](const DictTable* t, int i) {
        if (lower(trim(t->rows[static_cast<std::size_t>(i)].name)) != want) return false;
        found = {t, i};
        return true;
    });
    return found;
}

bool cHtmlParser::IsKeyAttribute(const DictRow& row)
{
    const std::string mark = row.value(2);
    const auto at = mark.find_first_not_of(' ');
    return at != std::string::npos && mark[at] == '+';
}

bool cHtmlParser::AllowsEmpty(const DictRow& row)
{
    const std::string spec = row.value(3);
    const auto hash = spec.find('#');
    // Only the character straight after "#" counts.
    return hash != std::string::npos && hash + 1 < spec.size() && spec[hash + 1] == '0';
}

bool cHtmlParser::GetDefaultValue(const DictRow& row, std::uint32_t& n)
{
    const std::string spec = row.value(3);
    const auto hash = spec.find('#');
    // Without "#" the whole specification must be a number: "7" gives 7, while "1,3,5" gives no
    // default.
    return number(hash == std::string::npos ? spec : spec.substr(hash + 1), n);
}

bool cHtmlParser::GetValueRange(const DictRow& row, std::uint32_t& a, std::uint32_t& b)
{
    const auto pieces = split(valuesPart(row), '-');
    // `a` may already be written when the second number is refused, so use both only after true.
    return pieces.size() >= 2 && number(pieces[0], a) && number(pieces[1], b);
}

bool cHtmlParser::GetValueList(const DictRow& row, std::vector<std::uint32_t>& values)
{
    values.clear();
    for (const auto& piece : split(valuesPart(row), ',')) {
        std::uint32_t v = 0;
        // A range such as "1-10" is no number, so it stops here with an empty list and the result
        // is false.
        if (!number(piece, v) || values.size() >= kMaxValueList) break;
        values.push_back(v);
    }
    return !values.empty();
}

std::vector<std::uint32_t> cHtmlParser::ValuesOf(const DictRow& row)
{
    std::vector<std::uint32_t> values;
    std::uint32_t a = 0, b = 0;
    if (GetValueList(row, values) && !GetValueRange(row, a, b)) return values;
    values.clear();
    // The 64-bit counter lets the loop end when b is 4294967295; a 32-bit one would wrap to 0 and
    // go on up to the cap.
    if (GetValueRange(row, a, b))
        for (std::uint64_t v = a; v <= b && values.size() < kMaxValueList; ++v)
            values.push_back(static_cast<std::uint32_t>(v));
    return values;
}

bool cHtmlParser::IsValueAllowed(const DictRow& row, const chartengine::Variant& value)
{
    using namespace chartengine;
    std::uint32_t v = 0;
    bool empty = false;
    if (value.vt == VT_EMPTY) {
        empty = true;
    } else if (value.isArray() && (value.elementType() == VT_UI1 || value.elementType() == VT_UI2)) {
        // Only the first element is tested. An array that is empty or starts with 0 counts as
        // empty, while a scalar 0 does not.
        v = value.count() ? static_cast<std::uint32_t>(value.integerAt(0)) : 0;
        empty = v == 0;
    } else if (!value.isArray() && value.vt != VT_BSTR && value.vt != VT_BOOL && value.vt != VT_DATE &&
               packedScalarSize(value.vt) > 0) {
        v = static_cast<std::uint32_t>(value.toInteger());
    } else {
        return true;  // texts and other values
    }
    // With "1-10#0" an empty value passes here, 0 passes as the default and 11 fails the range.
    // With "1-10" an empty value goes on as 0 and fails the range.
    if (AllowsEmpty(row) && empty) return true;
    std::uint32_t n = 0;
    if (GetDefaultValue(row, n) && v == n) return true;
    std::uint32_t a = 0, b = 0;
    if (GetValueRange(row, a, b)) return a <= v && v <= b;
    std::vector<std::uint32_t> list;
    if (GetValueList(row, list)) return std::find(list.begin(), list.end(), v) != list.end();
    return true;
}

}  // namespace manualupdates
