/*
 * Holds an ini file as a list of lines, each tagged as section header, key or other, so that lines
 * nobody changed are saved with the text they were read with. loadFromBytes() builds the list;
 * findSection(), sectionEnd() and findKey() turn names into indexes, which the read, write and
 * delete methods work with. An index is good only until a line is inserted or erased. Changes stay
 * in memory until save() passes the text to writeFileAtomically(). The free functions at the end
 * build a fresh IniFile for each call.
 */
#include "platform/ini_file.h"

#include "platform/atomic_file.h"
#include "platform/cp1252.h"

#include <QFileInfo>

#include <cstdint>

namespace platform {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool validSection(std::string_view s) { return !s.empty() && s.find_first_of("]\r\n") == std::string_view::npos; }

// A key that broke these rules would be read back as something else: '=' would cut it short, a
// leading '[' would make it a header and a leading ';' a comment.
bool validKey(std::string_view k)
{
    return !k.empty() && k.find_first_of("=\r\n") == std::string_view::npos && k.front() != '[' && k.front() != ';';
}

// A line break inside a value would start a new line in the file: "a\nb=1" would add a key b, so
// it becomes "a b=1".
std::string withoutLineBreaks(std::string_view v)
{
    std::string out(v);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

}  // namespace

IniFile::IniFile(const QString& path) { load(path); }

bool IniFile::load(const QString& path)
{
    path_ = path;
    const auto text = readWholeFile(path);
    // loadFromBytes() clears unreadable_, so the flag has to be set after this call.
    loadFromBytes(text ? std::string_view(*text) : std::string_view());
    // A file that is there but cannot be read must not be replaced by the
    // (empty) document on the next save.
    unreadable_ = !text && QFileInfo::exists(path);
    return text.has_value();
}

void IniFile::loadFromBytes(std::string_view text)
{
    lines_.clear();
    modified_ = false;
    unreadable_ = false;
    const std::size_t firstBreak = text.find('\n');
    // The first line break decides for the whole file, and toBytes() ends every line with it. A
    // text without any gets "\r\n".
    eol_ = (firstBreak != std::string_view::npos && (firstBreak == 0 || text[firstBreak - 1] != '\r')) ? "\n" : "\r\n";

    bool inSection = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        // A break at the very end leaves the text empty and stops the loop, so it adds no extra
        // blank line.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

        Line line;
        // The raw text is stored before the byte order mark is stripped, so the mark is written
        // back with the line.
        line.raw = std::string(raw);
        std::string_view t = trimmed(raw);
        if (lines_.empty() && t.starts_with("\xEF\xBB\xBF")) t = trimmed(t.substr(3));  // UTF-8 mark of an editor
        if (!t.empty() && t.front() == '[') {
            // The last ']' closes the name: "[a]b]" gives "a]b". With none, the rest of the line
            // is the name, so "[abc" gives "abc".
            const std::size_t close = t.rfind(']');
            const std::string_view name =
                close == std::string_view::npos || close == 0 ? t.substr(1) : t.substr(1, close - 1);
            line.kind = Kind::Section;
            line.name = std::string(trimmed(name));
            inSection = true;
        } else if (inSection && !t.empty() && t.front() != ';') {
            const std::size_t eq = t.find('=');
            // A line that starts with '=' has no key name; it stays Other and is written back as
            // read.
            if (eq != std::string_view::npos && eq > 0) {
                line.kind = Kind::Key;
                line.name = std::string(trimmed(t.substr(0, eq)));
                line.value = std::string(trimmed(t.substr(eq + 1)));
            }
        }
        lines_.push_back(std::move(line));
    }
}

std::string IniFile::toBytes() const
{
    std::string out;
    for (const Line& line : lines_) {
        // Only a changed line is put together anew: "Size = 5" keeps its blanks until it is
        // written, then becomes "Size=6".
        if (line.changed)
            out += line.name + '=' + line.value;
        else
            out += line.raw;
        out += eol_;
    }
    return out;
}

bool IniFile::save(QString* error)
{
    if (path_.isEmpty()) {
        if (error) *error = QStringLiteral("no file name");
        return false;
    }
    if (unreadable_) {
        if (error) *error = QStringLiteral("the file exists but could not be read; not overwritten");
        return false;
    }
    if (!writeFileAtomically(path_, toBytes(), error)) return false;
    modified_ = false;
    return true;
}

bool IniFile::saveAs(const QString& path, QString* error)
{
    // The flag speaks of the file that failed to load, so it is lifted only for a different path.
    // The object stays bound to the new path even if the save fails.
    if (path != path_) unreadable_ = false;
    path_ = path;
    return save(error);
}

// Returns the first match, which is why a later section of the same name is not seen by reads and
// writes.
std::size_t IniFile::findSection(std::string_view section) const
{
    const std::string_view want = trimmed(section);
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Kind::Section && equalsNoCase(lines_[i].name, want)) return i;
    return npos;
}

// Gives the index of the next header, or the size of the list for the last section, so the
// section's lines are header + 1 up to but not including it.
std::size_t IniFile::sectionEnd(std::size_t header) const
{
    std::size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != Kind::Section) ++i;
    return i;
}

std::size_t IniFile::findKey(std::size_t header, std::string_view key) const
{
    const std::string_view want = trimmed(key);
    const std::size_t end = sectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i)
        if (lines_[i].kind == Kind::Key && equalsNoCase(lines_[i].name, want)) return i;
    return npos;
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    const std::size_t header = findSection(section);
    if (header == npos) return std::string(defaultValue);
    const std::size_t at = findKey(header, key);
    if (at == npos) return std::string(defaultValue);
    std::string_view v = lines_[at].value;
    // The size test keeps a lone quote from matching itself. One pair is removed at most, and the
    // default value is returned with its quotes.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

int IniFile::readInt(std::string_view section, std::string_view key, int defaultValue) const
{
    if (!hasKey(section, key)) return defaultValue;
    const std::string text = readString(section, key);
    if (text.empty()) return defaultValue;

    std::string_view s = text;
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    unsigned base = 10;
    // "0x1F" is read as 1 * 16 + 15 = 31. Without the prefix the letters end the number, so
    // "12abc" gives 12.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // Unsigned arithmetic wraps where signed overflow would be undefined: "4294967295" comes out
    // as -1.
    std::uint32_t value = 0;
    for (const char c : s) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        value = value * base + digit;
    }
    // Negating modulo 2^32 gives the two's complement pattern, so "-5" becomes -5 in the cast.
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

bool IniFile::hasSection(std::string_view section) const { return findSection(section) != npos; }

bool IniFile::hasKey(std::string_view section, std::string_view key) const
{
    const std::size_t header = findSection(section);
    return header != npos && findKey(header, key) != npos;
}

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    section = trimmed(section);
    key = trimmed(key);
    if (!validSection(section) || !validKey(key)) return false;

    Line line;
    line.kind = Kind::Key;
    line.name = std::string(key);
    // trimmed() returns a view into the temporary string, which lives until the end of this
    // statement; the copy must be made here.
    line.value = std::string(trimmed(withoutLineBreaks(value)));
    line.changed = true;
    modified_ = true;

    std::size_t header = findSection(section);
    if (header == npos) {
        if (!lines_.empty() && !trimmed(lines_.back().raw).empty()) lines_.push_back(Line{});
        Line head;
        head.kind = Kind::Section;
        head.name = std::string(section);
        // The header is not marked as changed, so toBytes() writes raw and it must hold the full
        // line.
        head.raw = '[' + head.name + ']';
        lines_.push_back(std::move(head));
        lines_.push_back(std::move(line));
        return true;
    }
    const std::size_t at = findKey(header, key);
    if (at != npos) {
        line.name = lines_[at].name;  // keep the spelling of the file
        lines_[at] = std::move(line);
        return true;
    }
    // With no keys in the section the new one goes right below the header. Otherwise it follows
    // the last key: for a header at 0, keys at 1 and 3 and a blank line at 4, it is inserted at 4
    // and the blank line still ends the section.
    std::size_t insertAt = header + 1;
    const std::size_t end = sectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i)
        if (lines_[i].kind == Kind::Key) insertAt = i + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
    return true;
}

bool IniFile::writeInt(std::string_view section, std::string_view key, long long value)
{
    // readInt() returns only the low 32 bits, so a larger number has to be read with readString().
    return writeString(section, key, std::to_string(value));
}

bool IniFile::deleteKey(std::string_view section, std::string_view key)
{
    const std::size_t header = findSection(section);
    if (header == npos) return false;
    const std::string_view want = trimmed(key);
    bool removed = false;
    std::size_t end = sectionEnd(header);
    // Duplicates go as well, since a second line of the same key would otherwise become the one
    // that is read. After an erase the next line has moved to index i, so i stays and end shrinks.
    for (std::size_t i = header + 1; i < end;) {
        if (lines_[i].kind == Kind::Key && equalsNoCase(lines_[i].name, want)) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            --end;
            removed = true;
        } else {
            ++i;
        }
    }
    if (removed) modified_ = true;
    return removed;
}

bool IniFile::deleteSection(std::string_view section)
{
    // Only the first section of the name is removed; a later one of the same name is then the one
    // found.
    const std::size_t header = findSection(section);
    if (header == npos) return false;
    const std::size_t end = sectionEnd(header);
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(end));
    modified_ = true;
    return true;
}

std::vector<std::string> IniFile::sections() const
{
    std::vector<std::string> out;
    for (const Line& line : lines_) {
        if (line.kind != Kind::Section) continue;
        bool seen = false;
        // Names are compared without case, so "Main" and "MAIN" are listed once, as first spelled.
        for (const std::string& s : out) seen = seen || equalsNoCase(s, line.name);
        if (!seen) out.push_back(line.name);
    }
    return out;
}

std::vector<std::string> IniFile::keys(std::string_view section) const
{
    std::vector<std::string> out;
    // Lists the keys of the first section of this name only, matching what readString() can reach.
    const std::size_t header = findSection(section);
    if (header == npos) return out;
    const std::size_t end = sectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        if (lines_[i].kind != Kind::Key) continue;
        bool seen = false;
        for (const std::string& k : out) seen = seen || equalsNoCase(k, lines_[i].name);
        if (!seen) out.push_back(lines_[i].name);
    }
    return out;
}

std::string getProfileString(const QString& path, std::string_view section, std::string_view key,
                             std::string_view defaultValue)
{
    return IniFile(path).readString(section, key, defaultValue);
}

int getProfileInt(const QString& path, std::string_view section, std::string_view key, int defaultValue)
{
    return IniFile(path).readInt(section, key, defaultValue);
}

bool writeProfileString(const QString& path, std::string_view section, std::string_view key, std::string_view value)
{
    IniFile ini(path);
    // A malformed name stops before save(), so the file is not touched.
    return ini.writeString(section, key, value) && ini.save();
}

}  // namespace platform
