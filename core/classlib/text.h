// cText: the 8-bit (Windows-1252) text of the class library.
//
// Besides holding a string it compares case-insensitively through a fixed
// character table, splits itself into tokens by a delimiter set with quote
// characters, formats printf-style and offers small path and trim helpers.
// Nothing throws: failures give an empty text, 0, -1 or false.
#pragma once

#include "core/classlib/object.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

class cText : public cObject {
public:
    cText() = default;
    cText(const char* text);               // null gives an empty text
    explicit cText(std::int32_t value);    // its decimal text
    explicit cText(const char16_t* wide);  // converted to Windows-1252; null gives empty
    explicit cText(std::string_view text);
    // Copies are whole copies: content, delimiter and quote sets, token position.
    cText(const cText& other);
    cText& operator=(const cText& other);
    ~cText() override;

    // Sets the content from a NUL-terminated string; count -1 takes the whole
    // string, otherwise at most count characters (never beyond its NUL).
    void Assign(const char* text, int count = -1);
    void AssignText(const cText& other);
    void AppendString(const char* text);
    void Append(const cText& other);
    void AppendChar(char ch);

    // Room for n characters, filled with blanks; the length becomes n.  The
    // caller may write up to n characters and then calls ReleaseBuffer().
    char* GetBuffer(int n);
    void ReleaseBuffer();

    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Delimiter and quote sets of the tokenizer.  A null or empty delimiter
    // set changes nothing; the quote set is replaced only when not empty.
    void SetDelimiters(const char* delimiters, const char* quotes = nullptr);
    int TokenCount() const;
    // n >= 1: the n-th token after the token position, which then moves past
    // it; fewer tokens give an empty text.  n == 0: the text up to the token
    // position.
    cText NextToken(int n = 1);
    int TokenPosition() const { return tokenPos_; }

    // The folder part of path (up to and including the last '\' or '/') with
    // append behind it; empty when the path has no separator.
    static cText FolderOf(const char* path, const char* append = nullptr);
    // The folder of the running program with append behind it.  The module
    // argument is kept for callers; only the own program can be asked here.
    static cText ModulePath(const char* module = nullptr, const char* append = nullptr);

    int Find(char ch) const;
    int ReverseFind(char ch) const;
    void Truncate(int pos);
    unsigned CharAt(int i) const;
    bool EqualsNoCase(const char* text) const;
    bool IsNumber() const;
    std::int32_t ToInt() const;
    void TrimLeft(char ch);
    void TrimRight(char ch);

    // Access.  c_str() never returns null; Data() is null until the text got
    // content for the first time.
    const char* c_str() const { return data_.c_str(); }
    const char* Data() const { return hasData_ ? data_.c_str() : nullptr; }
    int Length() const { return static_cast<int>(data_.size()); }
    bool IsEmpty() const { return data_.empty(); }
    const std::string& str() const { return data_; }

    friend cText operator+(const cText& a, const cText& b);
    friend cText operator+(const cText& a, const char* b);
    friend bool operator==(const cText& a, const cText& b) { return a.data_ == b.data_; }

private:
    bool IsDelimiter(char c) const;
    bool IsQuote(char c) const;
    // Finds the token that starts at or after `from`; false when none is left.
    bool ScanToken(std::size_t from, std::size_t* begin, std::size_t* end) const;

    std::string data_;
    bool hasData_ = false;
    std::string delimiters_;  // empty: no delimiter set
    std::string quotes_;      // empty: no quote set
    int tokenPos_ = 0;
};

// The comparison value of each byte: 'a'..'z' -> 'A'..'Z', 0xE0..0xFF ->
// 0xC0..0xDF, 0x9A -> 0x8A, 0x9C -> 0x8C, 0xB8 -> 0xA8, all else unchanged.
unsigned char FoldCase(unsigned char c);

// True when every character is '0'..'9' (an empty or null text too).
bool IsDigits(const char* text);
// -1, 0 or 1; a null string compares as empty.
int CompareNoCase(const char* a, const char* b);
// Compares the first n characters: -1 as soon as a ends (also when b ends at
// the same place), 1 when b ends first.
int ComparePrefixNoCase(const char* a, const char* b, int n);
// 0 when the first n characters match and b continues with a blank or the
// terminator; otherwise -1 or 1 as ComparePrefixNoCase.
int MatchKeyword(const char* a, const char* b, int n, char terminator);

}  // namespace core
