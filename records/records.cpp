/*
 * Converts note text and object names to and from their fixed byte layouts.
 */
#include "records/records.h"

#include <algorithm>

namespace records {

Bytes makeInfoRecord(std::int32_t owner, std::uint16_t subNumber, const std::string& text)
{
    const std::size_t len = std::min<std::size_t>(text.size(), kInfoMaxText);
    // Bytes 0 and 1 stay zero, and no terminator is stored: "abc" gives 8 + 3 = 11 bytes.
    Bytes b(kInfoFixedSize + len, 0);
    std::memcpy(b.data() + 2, &owner, 4);
    std::memcpy(b.data() + 6, &subNumber, 2);
    std::memcpy(b.data() + kInfoFixedSize, text.data(), len);
    return b;
}

std::string infoText(const Bytes& record)
{
    if (record.size() <= static_cast<std::size_t>(kInfoFixedSize)) return {};
    return std::string(record.begin() + kInfoFixedSize, record.end());
}

std::string headerName(const DbObjectHeader& h)
{
    // A name filling the whole field has no terminator, so the search stops at the field's end.
    const auto* end = std::find(h.name, h.name + sizeof h.name, '\0');
    return std::string(h.name, end);
}

void setHeaderName(DbObjectHeader& h, const std::string& name)
{
    std::memset(h.name, 0, sizeof h.name);
    std::memcpy(h.name, name.data(), std::min(name.size(), sizeof h.name));
}

}  // namespace records
