/*
 * Finds a key's place in the packed table, cuts a name back out of it, and words comm-error flags.
 */
#include "relay/sentence_filter.h"

#include <cstring>

namespace relay {

int sentenceTypeIndex(const char key[4])
{
    // Entries are four characters wide: "$GGA" lies at offset 12, so i is 3 and the index is 4.
    for (int i = 0; i < kSentenceTypeCount; ++i)
        if (std::memcmp(kSentenceTypeTable + i * 4, key, 4) == 0) return i + 1;
    return 0;
}

std::string sentenceTypeName(int index)
{
    if (index < 1 || index > kSentenceTypeCount) return {};
    return std::string(kSentenceTypeTable + (index - 1) * 4 + 1, 3);
}

std::string commErrorText(uint32_t errorWord)
{
    static const struct {
        uint32_t flag;
        const char* text;
    } order[] = {
        {kCommBreak, " Break"},     {kCommFrame, " Frame"},         {kCommIo, " I/O"},        {kCommMode, " Mode"},
        {kCommOverrun, " Overrun"}, {kCommRxOverrun, " Rxoverrun"}, {kCommParity, " Parity"}, {kCommTxFull, " Txfull"},
    };
    std::string text;
    // Later entries overwrite earlier ones: frame plus parity gives " Parity Error!".
    for (const auto& entry : order)
        if (errorWord & entry.flag) text = entry.text;
    return text + " Error!";
}

}  // namespace relay
