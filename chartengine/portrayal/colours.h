// Colour tables of the presentations: the S-52 colour tokens in token order
// for the five colour tables of the engine.
//
// Tables: 0 "Day Bright", 1 "Day Blackback", 2 "Day Whiteback", 3 "Dusk",
// 4 "Night".  The three day tables share the S-52 day colours; dusk and
// night have their own.  An entry is the colour as 0x00BBGGRR and a second
// word (0 here).
#pragma once

#include "chartengine/portrayal/s52_colour_table.h"

#include <QColor>

#include <cstdint>
#include <vector>

namespace chartengine {

// Token numbers: position in the S-52 token order.
enum class Token : std::uint8_t {
    NODTA,
    CURSR,
    CHBLK,
    CHGRD,
    CHGRF,
    CHRED,
    CHGRN,
    CHYLW,
    CHMGD,
    CHMGF,
    CHBRN,
    CHWHT,
    SCLBR,
    CHCOR,
    LITRD,
    LITGN,
    LITYW,
    ISDNG,
    DNGHL,
    TRFCD,
    TRFCF,
    LANDA,
    LANDF,
    CSTLN,
    SNDG1,
    SNDG2,
    DEPSC,
    DEPCN,
    DEPDW,
    DEPMD,
    DEPMS,
    DEPVS,
    DEPIT,
    RADHI,
    RADLO,
    ARPAT,
    NINFO,
    RESBL,
    ADINF,
    RESGR,
    SHIPS,
    PSTRK,
    SYTRK,
    PLRTE,
    APLRT,
    UINFD,
    UINFF,
    UIBCK,
    UIAFD,
    UINFR,
    UINFG,
    UINFO,
    UINFB,
    UINFM,
    UIBDR,
    UIAFF,
    OUTLW,
    OUTLL,
    RES01,
    RES02,
    RES03,
    BKAJ1,
    BKAJ2,
    MARBL,
    MARCY,
    MARMG,
    MARWH,
};

inline constexpr int kColourTableCount = 5;
enum ColourTable : int { kDayBright = 0, kDayBlackback = 1, kDayWhiteback = 2, kDusk = 3, kNight = 4 };

struct ColourEntry {
    std::uint32_t colour = 0;  // 0x00BBGGRR
    std::uint16_t word = 0;
    friend bool operator==(const ColourEntry&, const ColourEntry&) = default;
};

// The colour of a token in a table; tables outside 0..4 count as 0.
s52::Rgb tokenRgb(int table, Token token);
inline QColor tokenColour(int table, Token token)
{
    const auto c = tokenRgb(table, token);
    return QColor(c.r, c.g, c.b);
}
// All tokens of a table in token order.
std::vector<ColourEntry> colourTable(int table);
// Token number by name ("DEPSC"); -1 when unknown.
int tokenByName(std::string_view name);

inline std::uint32_t colourRef(const s52::Rgb& c)
{
    return std::uint32_t{c.r} | (std::uint32_t{c.g} << 8) | (std::uint32_t{c.b} << 16);
}

}  // namespace chartengine
