// The key table of the language files: per text section, in reading order,
// which key goes into which element of which window.  Used by the language
// engine (language.h) only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace bridge::lng {

enum class RowKind : std::uint8_t {
    Caption,        // key -> caption (elements empty: the window's title)
    Hint,           // key -> tool tip
    Entry,          // key -> list entry `index`
    AddEntry,       // key -> appended list entry
    Column,         // key -> grid column `index`
    Global,         // key -> global text of the section
    ClearList,      // no read: the list is emptied
    Select,         // no read: entry `index` selected (-1 none)
    FixedColumn,    // no read: grid column `index` gets `key` as text
    Height,         // no read: the element is `index` pixels high
    Hours,          // no read: "00:00" .. "23:00" appended
    RadarHint,      // no read: radar input `index` description, when set, as hint
    TransferEntry,  // key -> entry `index` when a transfer address is set, else "N/A"
    ServiceEntry,   // key -> appended entry in service mode with the keyboard present
    OwnIpCaption,   // key -> window title, followed by the station's own address
    HelpLines,      // keys "2".."43" -> appended help lines
};

struct KeyRow {
    const char* key;
    const char* elements;  // object names separated by blanks; "" the window
    RowKind kind;
    int index = -1;
    bool bang = false;             // default "!" instead of the current text
    const char* window = nullptr;  // another window than the section's
};

struct KeySection {
    const char* name;
    const char* window;
    std::span<const KeyRow> rows;
};

// The 29 text sections in reading order.
std::span<const KeySection> sections();

}  // namespace bridge::lng
