// S-57 object class and attribute numbers the portrayal reads.
#pragma once

#include "chartengine/interfaces.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace chartengine::s57 {

// Object classes.
enum Class : std::int32_t {
    AIRARE = 2,
    ACHARE = 4,
    BCNCAR = 5,
    BCNISD = 6,
    BCNLAT = 7,
    BCNSAW = 8,
    BCNSPP = 9,
    BRIDGE = 11,
    BUISGL = 12,
    BUAARE = 13,
    BOYCAR = 14,
    BOYINB = 15,
    BOYISD = 16,
    BOYLAT = 17,
    BOYSAW = 18,
    BOYSPP = 19,
    CBLARE = 20,
    CBLOHD = 21,
    CBLSUB = 22,
    CTNARE = 27,
    CGUSTA = 29,
    COALNE = 30,
    CONVYR = 34,
    DAYMAR = 39,
    DEPARE = 42,
    DEPCNT = 43,
    DMPGRD = 48,
    DRGARE = 46,
    DRYDOC = 47,
    DYKCON = 49,
    FAIRWY = 51,
    FNCLNE = 52,
    FERYRT = 53,
    FSHFAC = 55,
    FOGSIG = 58,
    GATCON = 61,
    HRBFAC = 64,
    HULKES = 65,
    LAKARE = 69,
    LNDARE = 71,
    LNDELV = 72,
    LNDRGN = 73,
    LNDMRK = 74,
    LIGHTS = 75,
    LITFLT = 76,
    LITVES = 77,
    LOGPON = 80,
    MAGVAR = 81,
    MARCUL = 82,
    MIPARE = 83,
    MORFAC = 84,
    NAVLNE = 85,
    OBSTRN = 86,
    OFSPLF = 87,
    PILPNT = 90,
    PIPARE = 92,
    PIPOHD = 93,
    PIPSOL = 94,
    PONTON = 95,
    PRCARE = 96,
    PYLONS = 98,
    RTPBCN = 103,
    RDOSTA = 105,
    RECTRC = 109,
    RESARE = 112,
    RIVERS = 114,
    RUNWAY = 117,
    SBDARE = 121,
    SEAARE = 119,
    SLCONS = 122,
    SILTNK = 125,
    SLOTOP = 126,
    SOUNDG = 129,
    TOPMAR = 144,
    TSSBND = 146,
    TSSLPT = 148,
    TSEZNE = 150,
    TUNNEL = 151,
    UWTROC = 153,
    UNSARE = 154,
    WATTUR = 156,
    WEDKLP = 158,
    WRECKS = 159,
    M_COVR = 302,
    M_QUAL = 308,
};

// Attributes.
enum Attribute : std::int32_t {
    // Both enumerations are unscoped, so these names pass directly as the code argument of the
    // readers below. Class and attribute numbers overlap: 42 is both DEPARE and CATOBS. A class
    // name passed as a code therefore still compiles and reads the attribute with that number.
    BCNSHP = 2,
    BOYSHP = 4,
    CATCOV = 18,
    CATLIT = 37,
    CATOBS = 42,
    CATWRK = 71,
    CATZOC = 72,
    COLOUR = 75,
    COLPAT = 76,
    DATEND = 85,
    DATSTA = 86,
    DRVAL1 = 87,
    DRVAL2 = 88,
    EXPSOU = 93,
    HEIGHT = 95,
    LITCHR = 107,
    NATSUR = 113,
    OBJNAM = 116,
    ORIENT = 117,
    QUASOU = 125,
    RESTRN = 131,
    SCAMIN = 133,
    SECTR1 = 136,
    SECTR2 = 137,
    SIGGRP = 141,
    SIGPER = 142,
    TOPSHP = 171,
    VALDCO = 174,
    VALNMR = 178,
    VALSOU = 179,
    VERCLR = 181,
    WATLEV = 187,
    QUAPOS = 402,
};

// The first attribute with a matching code decides the result, and later duplicates are not looked
// at. The fallback covers a missing attribute as well as one that can't be read as a number, so a
// caller can't tell the two apart.
inline double number(const IGeoObject& o, std::int32_t code, double fallback = NAN)
{
    for (const auto& a : o.attributes())
        if (a.code == code) {
            if (auto v = numericValue(a.value)) return *v;
            if (auto s = std::get_if<std::string>(&a.value)) {
                double v = 0;
                // std::from_chars skips no white space, so leading blanks are stepped over by
                // hand. Trailing blanks are not, and they fail the end check.
                const char* begin = s->data();
                const char* end = begin + s->size();
                while (begin < end && *begin == ' ') ++begin;
                const auto [p, ec] = std::from_chars(begin, end, v);
                // The whole text must be consumed: " 12.5" gives 12.5, while "12.5m" stops at the
                // m and gives the fallback. Empty or all-blank text fails with an error code.
                return ec == std::errc() && p == end && p != begin ? v : fallback;
            }
            return fallback;
        }
    return fallback;
}

// An enumerated or integer attribute.  A value that is no whole number in
// the range of an attribute code (a corrupted real, a text of many digits)
// is unknown: the fallback, never a conversion out of range.
inline int integer(const IGeoObject& o, std::int32_t code, int fallback = 0)
{
    // Called without a fallback, number() reports a missing or unreadable attribute as NaN, which
    // the next check turns into this function's own fallback.
    const double v = number(o, code);
    // The finite check also stops a text such as "inf", which std::from_chars accepts. The limits
    // lie inside a 32-bit int, so the cast below is defined. 12.0 passes as 12, and 12.5 gives the
    // fallback.
    if (!std::isfinite(v) || v < -1e9 || v > 1e9 || v != std::floor(v)) return fallback;
    return static_cast<int>(v);
}

// A string value is returned unchanged, and other kinds go through valueText(). A missing
// attribute gives the same empty string as an attribute with empty text.
inline std::string text(const IGeoObject& o, std::int32_t code)
{
    for (const auto& a : o.attributes())
        if (a.code == code) {
            if (auto s = std::get_if<std::string>(&a.value)) return *s;
            return valueText(a.value);
        }
    return {};
}

// Accepts a stored list, a single integer, which becomes a list of one, or a text of digits. An
// empty result can mean a missing attribute, an unsupported kind of value or a text that was
// rejected.
inline std::vector<std::int32_t> list(const IGeoObject& o, std::int32_t code)
{
    for (const auto& a : o.attributes())
        if (a.code == code) {
            if (auto l = std::get_if<std::vector<std::int32_t>>(&a.value)) return *l;
            if (auto i = std::get_if<std::int32_t>(&a.value)) return {*i};
            if (auto s = std::get_if<std::string>(&a.value)) {
                // A list text such as "1,3": an entry too long for a value
                // makes the whole list unknown.
                std::vector<std::int32_t> out;
                std::int32_t cur = 0;
                int digits = 0;
                for (char c : *s) {
                    if (c >= '0' && c <= '9') {
                        // Nine digits reach at most 999999999, which fits std::int32_t, so the sum
                        // below can't overflow. Leading zeros count as digits too. A tenth digit
                        // also discards the entries already collected.
                        if (++digits > 9) return {};
                        cur = cur * 10 + (c - '0');
                    } else if (digits > 0) {
                        // A character that is not a digit closes the current entry. In "1,,3" the
                        // second comma finds digits at 0 and adds nothing, so the result is 1 and
                        // 3.
                        out.push_back(cur);
                        cur = 0;
                        digits = 0;
                    }
                }
                // The last entry has no separator after it to close it, so it is added here.
                if (digits > 0) out.push_back(cur);
                return out;
            }
            return {};
        }
    return {};
}

}  // namespace chartengine::s57
