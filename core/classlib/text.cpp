/*
 * Keeps an 8-bit text in a std::string, together with a flag that tells whether it ever got
 * content and a token position that lasts between calls. Tokenizing needs SetDelimiters first;
 * NextToken then walks on from the stored position, which assigning a string or setting delimiters
 * puts back to the start, while TokenCount scans from the beginning and leaves it alone. The
 * comparison helpers turn null strings into empty ones and leave the work to CompareFolded.
 */
#include "core/classlib/text.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/classlib/fold.h"
#include "core/classlib/wide.h"

namespace core {

namespace {

// Starts from the identity, so a byte without a rule maps to itself, then overwrites the
// lower-case ranges: 0xE9 becomes 0xE9 - 0x20 = 0xC9.
constexpr std::array<unsigned char, 256> MakeCaseTable()
{
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
    for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<unsigned char>(c - 'a' + 'A');
    // The counter is an int because an unsigned char could not pass 0xFF and the loop would not
    // end.
    for (int c = 0xE0; c <= 0xFF; ++c) t[c] = static_cast<unsigned char>(c - 0x20);
    t[0x9A] = 0x8A;
    t[0x9C] = 0x8C;
    t[0xB8] = 0xA8;
    return t;
}

constexpr std::array<unsigned char, 256> kCaseTable = MakeCaseTable();

}  // namespace

unsigned char FoldCase(unsigned char c) { return kCaseTable[c]; }

bool IsDigits(const char* text)
{
    if (!text) return true;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

int CompareNoCase(const char* a, const char* b) { return CompareFolded(a ? a : "", b ? b : ""); }

int ComparePrefixNoCase(const char* a, const char* b, int n) { return CompareFolded(a ? a : "", b ? b : "", n, true); }

// With n = 2 and ';' as terminator, "ID" matches "id;x" and "id 5", but gives 1 for "idle" because
// 'l' follows.
int MatchKeyword(const char* a, const char* b, int n, char terminator)
{
    const int r = ComparePrefixNoCase(a, b, n);
    if (r != 0) return r;
    const char next = b[n < 0 ? 0 : n];  // b holds at least n characters here
    return (next == ' ' || next == terminator) ? 0 : 1;
}

cText::cText(const char* text)
{
    // A null leaves hasData_ false, so Data() stays null; an empty string sets it.
    if (text) Assign(text);
}

cText::cText(std::int32_t value) { Assign(std::to_string(value).c_str()); }

cText::cText(const char16_t* wide)
{
    if (wide) {
        data_ = WideToAnsi(wide);
        hasData_ = true;
    }
}

cText::cText(std::string_view text) : data_(text), hasData_(true)
{
    // A string_view may carry NULs; the text ends at the first one as any C text would.
    const auto nul = data_.find('\0');
    if (nul != std::string::npos) data_.resize(nul);
}

cText::cText(const cText& other) = default;

cText& cText::operator=(const cText& other) = default;

cText::~cText() = default;

// A null empties the content but leaves hasData_ as it was, so Data() of a text filled earlier
// gives "" and not null.
void cText::Assign(const char* text, int count)
{
    if (!text) {
        data_.clear();
        return;
    }
    const std::size_t len = count < 0 ? std::strlen(text) : strnlen(text, static_cast<std::size_t>(count));
    std::string copy(text, len);  // text may point into data_ itself
    data_.swap(copy);
    hasData_ = true;
    tokenPos_ = 0;
}

// Takes over the content only; the delimiter and quote sets stay, unlike with operator=.
void cText::AssignText(const cText& other)
{
    if (this == &other) return;
    if (other.hasData_)
        Assign(other.data_.c_str(), static_cast<int>(other.data_.size()));
    else
        Assign(nullptr);
}

void cText::AppendString(const char* text)
{
    if (!text) return;
    // Going through Assign sets hasData_, even for an empty string, and resets the token position.
    if (data_.empty()) {
        Assign(text);
        return;
    }
    // The temporary keeps the characters alive when text points into data_ and the append
    // reallocates.
    data_.append(std::string(text));
}

void cText::Append(const cText& other) { AppendString(other.Data()); }

void cText::AppendChar(char ch)
{
    if (ch == '\0') return;
    data_.push_back(ch);
    hasData_ = true;
}

char* cText::GetBuffer(int n)
{
    if (n < 0) return nullptr;
    try {
        data_.assign(static_cast<std::size_t>(n), ' ');
    } catch (...) {
        return nullptr;
    }
    hasData_ = true;
    return data_.data();
}

// Cuts at the first NUL the caller wrote: after GetBuffer(8) and "abc" with its NUL the length is
// 3. Without a NUL all n characters stay.
void cText::ReleaseBuffer() { data_.resize(std::strlen(data_.c_str())); }

void cText::Format(const char* format, ...)
{
    if (!format) return;
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy, taken beforehand.
    va_copy(again, args);
    const int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (needed >= 0) {
        // Formatting into a separate string lets the arguments point into data_; on a format error
        // the old content stays.
        std::string out(static_cast<std::size_t>(needed) + 1, '\0');
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(std::strlen(out.c_str()));
        data_.swap(out);
        hasData_ = true;
    }
    va_end(again);
}

void cText::SetDelimiters(const char* delimiters, const char* quotes)
{
    if (!delimiters || !*delimiters) return;
    delimiters_ = delimiters;
    if (quotes && *quotes) quotes_ = quotes;
    tokenPos_ = 0;
}

bool cText::IsDelimiter(char c) const { return delimiters_.find(c) != std::string::npos; }

bool cText::IsQuote(char c) const { return !quotes_.empty() && quotes_.find(c) != std::string::npos; }

// Skips leading delimiters, so "a,,b" has two tokens. Inside quotes a delimiter does not split,
// the quote characters stay part of the token, and an unclosed quote runs to the end of the text.
bool cText::ScanToken(std::size_t from, std::size_t* begin, std::size_t* end) const
{
    std::size_t pos = from;
    const std::size_t len = data_.size();
    while (pos < len && IsDelimiter(data_[pos])) ++pos;
    if (pos >= len) return false;
    *begin = pos;
    bool inQuotes = false;
    while (pos < len && (inQuotes || !IsDelimiter(data_[pos]))) {
        if (IsQuote(data_[pos])) inQuotes = !inQuotes;
        ++pos;
    }
    *end = pos;
    return true;
}

int cText::TokenCount() const
{
    if (!hasData_ || delimiters_.empty()) return 0;
    int count = 0;
    std::size_t pos = 0, begin = 0, end = 0;
    while (ScanToken(pos, &begin, &end)) {
        ++count;
        // A token holds at least one character, so pos advances each time and the loop ends.
        pos = end;
    }
    return count;
}

cText cText::NextToken(int n)
{
    if (n == 0) return cText(std::string_view(data_).substr(0, static_cast<std::size_t>(tokenPos_)));
    if (n < 0 || !hasData_ || delimiters_.empty()) return cText();
    std::size_t pos = static_cast<std::size_t>(tokenPos_), begin = 0, end = 0;
    for (int i = 0; i < n; ++i) {
        // Too few tokens: tokenPos_ is still unchanged, so a later call starts from the same
        // place.
        if (!ScanToken(pos, &begin, &end)) return cText();
        pos = end;
    }
    tokenPos_ = static_cast<int>(end);
    return cText(std::string_view(data_).substr(begin, end - begin));
}

cText cText::FolderOf(const char* path, const char* append)
{
    if (!path) return cText();
    const char* slash = std::strrchr(path, '\\');
    const char* fwd = std::strrchr(path, '/');
    // Takes whichever separator comes last: in "a\b/c.txt" the '/' at 3 wins over the '\' at 1,
    // and 3 + 1 characters give "a\b/".
    if (!slash || (fwd && fwd > slash)) slash = fwd;
    if (!slash) return cText();
    cText folder;
    folder.Assign(path, static_cast<int>(slash - path + 1));
    folder.AppendString(append);
    return folder;
}

cText cText::ModulePath(const char* /*module*/, const char* append)
{
    char buf[4096];
    // readlink writes no NUL, so one byte of the buffer is held back for it.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return cText();
    buf[n] = '\0';
    return FolderOf(buf, append);
}

int cText::Find(char ch) const
{
    const auto pos = data_.find(ch);
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int cText::ReverseFind(char ch) const
{
    const auto pos = data_.rfind(ch);
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

void cText::Truncate(int pos)
{
    if (pos >= 0 && pos <= Length()) data_.resize(static_cast<std::size_t>(pos));
}

unsigned cText::CharAt(int i) const
{
    if (i < 0 || i >= Length()) return 0;
    // The cast keeps bytes from 0x80 up in 128..255 instead of turning negative.
    return static_cast<unsigned char>(data_[static_cast<std::size_t>(i)]);
}

// A text that never got content equals nothing, not even ""; one that was filled and is now empty
// equals both "" and null.
bool cText::EqualsNoCase(const char* text) const { return hasData_ && CompareNoCase(data_.c_str(), text) == 0; }

bool cText::IsNumber() const
{
    if (data_.empty()) return false;
    for (char c : data_)
        if ((c < '0' || c > '9') && c != '.') return false;
    return true;
}

// A sign fails IsNumber, so "-5" gives 0 and no lower bound is needed. Parsing stops at a point,
// so "3.7" gives 3.
std::int32_t cText::ToInt() const
{
    if (!IsNumber()) return 0;
    // Long digit strings saturate instead of overflowing.
    errno = 0;
    const long long v = std::strtoll(data_.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    return static_cast<std::int32_t>(v);
}

void cText::TrimLeft(char ch)
{
    if (ch == '\0') return;
    const auto first = data_.find_first_not_of(ch);
    // When the text consists of ch alone, nothing is found and all of it is erased.
    data_.erase(0, first == std::string::npos ? data_.size() : first);
}

void cText::TrimRight(char ch)
{
    if (ch == '\0') return;
    const auto last = data_.find_last_not_of(ch);
    data_.resize(last == std::string::npos ? 0 : last + 1);
}

cText operator+(const cText& a, const cText& b)
{
    // Starting from a copy of a gives the result a's delimiter and quote sets, not b's.
    cText r(a);
    r.Append(b);
    return r;
}

cText operator+(const cText& a, const char* b)
{
    cText r(a);
    r.AppendString(b);
    return r;
}

}  // namespace core
