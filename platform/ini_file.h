// Ini files with the semantics of the Windows private-profile functions
// (GetPrivateProfileString and friends), used for Skarnelo.ini, the language,
// palette and monitor files and the small settings files of the programs.
//
// - Section and key names compare case-insensitively; the spelling found in
//   the file is kept.
// - A key line is "key=value": the key is the text before the first '='
//   (blanks trimmed), the value the rest of the line with leading and trailing
//   blanks trimmed; a value enclosed in a matching pair of double or single
//   quotes is read without them.
// - Only the first section of a name, and in it the first key of a name,
//   counts.  Lines before the first section are not keys.
// - Comments (';' lines), blank lines and unknown lines are kept as they are
//   when the file is written back; changed keys are rewritten as "key=value".
// - Texts are 8-bit (Windows-1252) bytes, kept as std::string.
// An IniFile object is not thread-safe; its owner serialises access.
#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniFile {
public:
    IniFile() = default;
    // Binds the object to `path` and loads it (a missing file reads as empty).
    explicit IniFile(const QString& path);

    // Binds the object to `path` and reads it.  True when the file was read;
    // false when it is missing or unreadable, which leaves an empty document
    // (every read gives its default).
    bool load(const QString& path);
    // Replaces the document by `text`, keeping the bound path.
    void loadFromBytes(std::string_view text);
    // Writes the document to the bound path atomically; false without a path,
    // when the write fails, or when the file was there at load time but could
    // not be read (it is never replaced by a document that lacks its content).
    // `error` receives the reason.
    bool save(QString* error = nullptr);
    // Binds the object to `path` and saves there.
    bool saveAs(const QString& path, QString* error = nullptr);
    // The file's text as it would be saved.
    std::string toBytes() const;

    const QString& path() const { return path_; }
    bool isModified() const { return modified_; }

    std::string readString(std::string_view section, std::string_view key, std::string_view defaultValue = {}) const;
    // GetPrivateProfileInt: the default when the key is missing or its value
    // empty; otherwise the leading number of the value (blanks, an optional
    // sign, then decimal digits, or hexadecimal after "0x"), 0 when the value
    // does not start with a number.  Values beyond 32 bits wrap around.
    int readInt(std::string_view section, std::string_view key, int defaultValue) const;
    bool hasSection(std::string_view section) const;
    bool hasKey(std::string_view section, std::string_view key) const;

    // Sets the value of a key: a key that exists is changed in place, a new
    // key is appended after the last key of its section, and a new section is
    // appended at the end of the file.  Line breaks in the value become
    // blanks.  False (and nothing changed) for an empty or malformed section
    // or key name (a section with ']' or a line break, a key with '=', a line
    // break, or starting with '[' or ';').
    bool writeString(std::string_view section, std::string_view key, std::string_view value);
    bool writeInt(std::string_view section, std::string_view key, long long value);
    // Removes every line of the key in the section; false when there was none.
    bool deleteKey(std::string_view section, std::string_view key);
    // Removes the section with its keys and comments; false when there was none.
    bool deleteSection(std::string_view section);

    // Section names in file order, each once (first spelling).
    std::vector<std::string> sections() const;
    // Key names of the section in file order, each once.
    std::vector<std::string> keys(std::string_view section) const;

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        Kind kind = Kind::Other;
        std::string raw;    // the line as read, without its line break
        std::string name;   // section or key name
        std::string value;  // key value, blanks trimmed
        bool changed = false;
    };

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t findSection(std::string_view section) const;
    std::size_t sectionEnd(std::size_t header) const;
    std::size_t findKey(std::size_t header, std::string_view key) const;

    QString path_;
    std::vector<Line> lines_;
    std::string eol_ = "\r\n";
    bool modified_ = false;
    bool unreadable_ = false;
};

// One-shot forms of the Windows calls: each reads the file anew.
std::string getProfileString(const QString& path, std::string_view section, std::string_view key,
                             std::string_view defaultValue = {});
int getProfileInt(const QString& path, std::string_view section, std::string_view key, int defaultValue);
// Loads, changes one key and saves the file; false when the name is
// malformed or the file cannot be written.
bool writeProfileString(const QString& path, std::string_view section, std::string_view key, std::string_view value);

}  // namespace platform
