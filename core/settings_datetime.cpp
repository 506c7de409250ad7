/*
 * Turns a day count into the fixed ini text and reads such text back in several date styles. Both
 * directions share day zero and one sign rule: the whole part is signed, the time of day is added
 * away from zero. Parsing moves a single cursor left to right through the date numbers, then the
 * optional time, and demands the end of the text. Only then is the order of day, month and year
 * chosen, because a trailing AM/PM has a say in it.
 */
#include "core/settings_datetime.h"

#include <QDate>

#include <cctype>
#include <cmath>
#include <cstdio>

namespace core {

namespace {

constexpr qint64 kJulianDayOfDayZero = 2415019;  // 1899-12-30
constexpr double kSecondsPerDay = 86400.0;

// Reads the text left to right; every reader leaves the position unchanged on
// failure.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }

    void skipSpaces()
    {
        while (!atEnd() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }

    // A run of 1..maxDigits digits.
    bool number(int& value, int& digits, int maxDigits)
    {
        std::size_t p = pos_;
        int v = 0;
        int n = 0;
        while (p < text_.size() && std::isdigit(static_cast<unsigned char>(text_[p]))) {
            // A run that is too long fails as a whole instead of being split. The largest limit
            // used is 9 digits, which still fits an int.
            if (++n > maxDigits) return false;
            v = v * 10 + (text_[p] - '0');
            ++p;
        }
        if (n == 0) return false;
        pos_ = p;
        value = v;
        digits = n;
        return true;
    }

    // The argument must be a real character: peek() gives '\0' at the end, so accepting '\0' there
    // would step past the text.
    bool accept(char c)
    {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }

    // "AM" or "PM" in any case; 0 none, 1 AM, 2 PM.
    int meridiem()
    {
        // The unsigned subtraction cannot wrap as long as pos_ never exceeds the size.
        if (text_.size() - pos_ < 2) return 0;
        const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos_])));
        const char m = static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos_ + 1])));
        if (m != 'M' || (a != 'A' && a != 'P')) return 0;
        pos_ += 2;
        return a == 'A' ? 1 : 2;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The number of digits typed decides, not the value: "24" becomes 2024, while "0024" stays year
// 24.
int WindowYear(int year, int digits)
{
    if (digits > 2) return year;
    return year < 50 ? 2000 + year : 1900 + year;
}

struct TimeOfDay {
    double seconds = 0;
    int meridiem = 0;
};

// "h:mm", "h:mm:ss", "h:mm:ss.zzz" or the same with '.' between the fields,
// then an optional AM/PM.
std::optional<TimeOfDay> ReadTime(Cursor& in)
{
    int hour = 0, minute = 0, second = 0, digits = 0;
    if (!in.number(hour, digits, 2)) return std::nullopt;
    const char sep = in.peek();
    if (sep != ':' && sep != '.') return std::nullopt;
    in.accept(sep);
    if (!in.number(minute, digits, 2) || digits != 2) return std::nullopt;
    double fraction = 0;
    // Seconds must follow the same separator as the minutes. In "17:03.10" the ".10" is left
    // unread, and the caller then refuses the text.
    if (in.accept(sep)) {
        if (!in.number(second, digits, 2) || digits != 2) return std::nullopt;
        if (in.peek() == '.' || in.peek() == ',') {
            in.accept(in.peek());
            int value = 0;
            if (!in.number(value, digits, 9)) return std::nullopt;
            // Scales by the digits read, so "25" gives 0.25 and "025" gives 0.025.
            fraction = value / std::pow(10.0, digits);
        }
    }
    in.skipSpaces();
    TimeOfDay t;
    t.meridiem = in.meridiem();
    if (t.meridiem != 0) {
        if (hour < 1 || hour > 12) return std::nullopt;
        // 12 becomes 0 before the afternoon is added: 12 AM is hour 0, 12 PM is 12 and 5 PM is 17.
        hour %= 12;
        if (t.meridiem == 2) hour += 12;
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    t.seconds = hour * 3600.0 + minute * 60.0 + second + fraction;
    return t;
}

}  // namespace

std::string FormatSettingsDateTime(double days)
{
    // Years 1..9999 lie well inside +-3,000,000 days.
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6) return {};
    const double whole = std::trunc(days);
    long long day = static_cast<long long>(whole);
    long long secs = std::llround(std::fabs(days - whole) * kSecondsPerDay);
    if (secs >= 86400) {
        secs -= 86400;
        day += days < 0 ? -1 : 1;
    }
    const QDate date = QDate::fromJulianDay(kJulianDayOfDayZero + day);
    if (!date.isValid() || date.year() < 1 || date.year() > 9999) return {};
    const int s = static_cast<int>(secs);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", date.year(), date.month(), date.day(), s / 3600,
                  s / 60 % 60, s % 60);
    return text;
}

std::optional<double> ParseSettingsDateTime(std::string_view text)
{
    Cursor in(text);
    in.skipSpaces();

    int a = 0, b = 0, c = 0, aDigits = 0, bDigits = 0, cDigits = 0;
    if (!in.number(a, aDigits, 4)) return std::nullopt;
    const char sep = in.peek();
    if (sep != '.' && sep != '/' && sep != '-') return std::nullopt;
    in.accept(sep);
    if (!in.number(b, bDigits, 2) || !in.accept(sep) || !in.number(c, cDigits, 4)) return std::nullopt;
    if (aDigits == 3 || cDigits == 3) return std::nullopt;

    std::optional<TimeOfDay> time;
    // A separator with nothing behind it is accepted and leaves the time empty, which counts as
    // midnight.
    if (in.peek() == 'T' || std::isspace(static_cast<unsigned char>(in.peek()))) {
        in.accept('T');
        in.skipSpaces();
        if (!in.atEnd()) {
            time = ReadTime(in);
            if (!time) return std::nullopt;
        }
    }
    in.skipSpaces();
    if (!in.atEnd()) return std::nullopt;

    int year = 0, month = 0, day = 0;
    if (aDigits == 4) {
        if (cDigits > 2) return std::nullopt;
        year = a, month = b, day = c;
    } else {
        year = WindowYear(c, cDigits);
        // With AM/PM, "5/6/2024" is May 6; without it, June 5. "5/20/2024" is May 20 either way,
        // as 20 cannot be a month.
        const bool monthFirst = sep == '/' && ((time && time->meridiem != 0) ? a <= 12 : (a <= 12 && b > 12));
        if (monthFirst)
            month = a, day = b;
        else
            day = a, month = b;
    }
    // Refuses impossible days such as 30 February, which the digit checks let through.
    const QDate date(year, month, day);
    if (!date.isValid()) return std::nullopt;

    const double whole = static_cast<double>(date.toJulianDay() - kJulianDayOfDayZero);
    const double fraction = time ? time->seconds / kSecondsPerDay : 0.0;
    // For 1899-12-29 06:00 the whole part is -1 and the fraction 0.25, giving -1.25; adding would
    // give -0.75.
    return whole >= 0 ? whole + fraction : whole - fraction;
}

}  // namespace core
