// Assembly of NMEA 0183 sentences from the bytes of one input channel:
// normalisation of the fields, checksum, talker and sentence recognition,
// and the call of the sentence's handler.

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "sensors/nmea_context.h"
#include "sensors/nmea_fields.h"

namespace sensors {

namespace {

constexpr std::uint32_t pack3(char a, char b, char c)
{
    return (std::uint32_t(std::uint8_t(a)) << 16) | (std::uint32_t(std::uint8_t(b)) << 8) | std::uint8_t(c);
}

// `TalkerTable`, in order: the TalkerId is the position + 1.
constexpr std::uint32_t kTalkers[] = {
    pack3('$', 'G', 'P'), pack3('$', 'L', 'C'), pack3('$', 'E', 'C'), pack3('$', 'E', 'I'), pack3('$', 'G', 'L'),
    pack3('$', 'G', 'N'), pack3('$', 'I', 'N'), pack3('$', 'I', 'I'), pack3('$', 'S', 'N'), pack3('!', 'A', 'I'),
    pack3('$', 'H', 'C'), pack3('$', 'H', 'E'), pack3('$', 'H', 'N'), pack3('$', 'R', 'A'), pack3('$', 'S', 'D'),
    pack3('$', 'V', 'D'), pack3('$', 'V', 'M'), pack3('$', 'V', 'W'), pack3('$', 'W', 'I'), pack3('$', 'T', 'I'),
};

// `SentenceIdTable`: start character and the three letters of the
// sentence; the SentenceId is the position + 1.
struct SentenceKey {
    char start;
    std::uint32_t name;
};
constexpr SentenceKey kSentences[] = {
    {'$', pack3('G', 'G', 'A')}, {'$', pack3('G', 'L', 'L')}, {'$', pack3('V', 'T', 'G')}, {'$', pack3('R', 'M', 'C')},
    {'$', pack3('T', 'T', 'M')}, {'$', pack3('H', 'D', 'T')}, {'$', pack3('G', 'N', 'S')}, {'$', pack3('D', 'P', 'T')},
    {'$', pack3('D', 'B', 'T')}, {'$', pack3('M', 'T', 'W')}, {'$', pack3('R', 'S', 'D')}, {'$', pack3('O', 'S', 'D')},
    {'$', pack3('V', 'H', 'W')}, {'$', pack3('Z', 'D', 'A')}, {'$', pack3('M', 'W', 'V')}, {'$', pack3('R', 'O', 'T')},
    {'$', pack3('W', 'P', 'L')}, {'$', pack3('R', 'T', 'E')}, {'$', pack3('V', 'B', 'W')}, {'$', pack3('A', 'L', 'R')},
    {'$', pack3('A', 'B', 'K')}, {'!', pack3('V', 'D', 'M')}, {'!', pack3('V', 'D', 'O')}, {'$', pack3('D', 'T', 'M')},
    {'$', pack3('R', 'S', 'A')},
};

struct ProprietaryHead {
    const char* head;
    int id;
    bool autopilotOnly;
};
constexpr ProprietaryHead kProprietary[] = {
    {"$PANZS", SidPANZS, true},  {"$PADRT", SidPADRT, true},  {"$IICTS", SidIICTS, true},  {"$PANZR", SidPANZR, true},
    {"$PRTNS", SidPRTNS, false}, {"$POBLN", SidPOBLN, false}, {"$POLOP", SidPOLOP, false},
};

// Recognition of a 6-character head that is not in the sentence table.
// Returns the id, 0 when unknown, -1 when the sentence is to be dropped.
int proprietaryHeadId(const char* text, bool autopilotPort)
{
    for (const auto& p : kProprietary) {
        if (std::memcmp(text, p.head, 6) == 0 && p.autopilotOnly == autopilotPort) return p.id;
    }
    return autopilotPort ? -1 : 0;
}

// Classes of the characters in the body of a sentence.
enum CharClass : std::uint8_t { kOrdinaryChar, kCommaChar, kBlankChar, kStarChar, kReturnChar };
constexpr auto kClass = [] {
    std::array<std::uint8_t, 256> t{};
    t[std::uint8_t(',')] = kCommaChar;
    t[std::uint8_t(' ')] = kBlankChar;
    t[std::uint8_t('*')] = kStarChar;
    t[std::uint8_t('\r')] = kReturnChar;
    return t;
}();

// The end of a sentence: checksum, replay rule, handler.
std::uint32_t completeSentence(NmeaContext& ctx, int channel, SentenceAssembly& a)
{
    ctx.PosFmtLatDeg = ctx.PosFmtLonDeg = 0;
    ctx.PosFmtLatMin = ctx.PosFmtLonMin = 0;
    a.inSentence = false;
    if (a.starPos != 0) {
        unsigned sum = 0;
        FieldReader r(a.text + a.starPos + 1);
        // A '*' without two hexadecimal digits cannot be checked: drop.
        if (!r.hex(sum, 2).ok() || sum != a.checksum) a.sentenceId = 0;
    }
    if (a.sentenceId == 0) return 0;
    if (ctx.window.ReplayRunning()) {
        a.sentenceId = 0;
        return 0;
    }
    SentenceHandler h = ctx.handler(a.sentenceId);
    return h ? h(ctx, channel) : 0;
}

// Puts the loop's state back into the assembly and completes the sentence.
// Kept out of line so that the loop's state stays in registers.
__attribute__((noinline)) std::uint32_t finishSentence(NmeaContext& ctx, int channel, SentenceAssembly& a,
                                                       std::int32_t length, std::uint8_t checksum, std::int32_t starPos,
                                                       std::int32_t sentenceId, char previousChar)
{
    a.length = length;
    a.checksum = checksum;
    a.starPos = starPos;
    a.sentenceId = sentenceId;
    a.previousChar = previousChar;
    a.text[length] = '\0';
    // A failing handler loses only its own sentence; the failure is counted.
    try {
        const std::uint32_t result = completeSentence(ctx, channel, a);
        // The sentences after a fix in the same read (a target report sent
        // right behind the position) see it as fresh.
        if (result & ParseFixApplied) ctx.PosFixSeen = true;
        return result;
    } catch (const std::exception& e) {
        ctx.failedSentences.note("sentence handler", &e);
    } catch (...) {
        ctx.failedSentences.note("sentence handler", nullptr);
    }
    return 0;
}

}  // namespace

int TalkerIdOf(const char* head)
{
    const std::uint32_t key = pack3(head[0], head[1], head[2]);
    for (std::size_t i = 0; i < std::size(kTalkers); ++i)
        if (kTalkers[i] == key) return int(i) + 1;
    return 99;
}

int SentenceIdOf(const char* head)
{
    const std::uint32_t name = pack3(head[3], head[4], head[5]);
    for (std::size_t i = 0; i < std::size(kSentences); ++i)
        if (kSentences[i].name == name && kSentences[i].start == head[0]) return int(i) + 1;
    return 0;
}

std::uint32_t ParseNmeaBytes(NmeaContext& ctx, int channel, const char* data, std::size_t n)
{
    if (channel < 0 || channel >= kInputChannels) return 0;
    if (n > kChunkSize) n = kChunkSize;
    std::memcpy(ctx.assembly[std::size_t(channel)].chunk, data, n);
    ctx.ChunkLength = std::uint32_t(n);
    return ParseNmeaInput(ctx, channel);
}

std::uint32_t ParseNmeaStream(NmeaContext& ctx, int channel, std::string_view bytes)
{
    std::uint32_t result = 0;
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), kReadLimit);
        result |= ParseNmeaBytes(ctx, channel, bytes.data(), n);
        bytes.remove_prefix(n);
    }
    return result;
}

std::uint32_t ParseNmeaInput(NmeaContext& ctx, int channel)
{
    if (channel < 0 || channel >= kInputChannels) return 0;
    SentenceAssembly& a = ctx.assembly[std::size_t(channel)];
    std::uint32_t count = ctx.ChunkLength;
    if (count > kChunkSize) count = kChunkSize;
    std::uint32_t result = 0;
    if (count == 0) return 0;

    // Every byte on the monitor port shows that the monitor is alive.
    if (ctx.slotPort(SlotMonitor, channel)) {
        ctx.SensorTimeout[CounterMonitor] = 15;
        ctx.alarms.ClearAlarm(kSensorAlarmSource, AlarmMonitorPort);
    }
    const bool autopilotPort = ctx.slotPort(SlotAutopilot, channel);

    if (a.chunk[0] == '$') a.inSentence = false;

    // The loop works on local copies: stores into the text (char) would
    // otherwise make the compiler reload every field after each byte.
    char* const text = a.text;
    const char* const chunk = a.chunk;
    std::int32_t length = a.length;
    bool inSentence = a.inSentence;
    std::uint8_t checksum = a.checksum;
    std::int32_t starPos = a.starPos;
    std::int32_t sentenceId = a.sentenceId;
    char previousChar = a.previousChar;

    std::uint32_t i = 0;
    while (i < count) {
        if (inSentence && length >= 7) {
            // The body of a sentence, past its head.  Ordinary characters
            // (most of them) are taken by a tight loop; the few others are
            // handled one by one.
            const char carriedPrevious = previousChar;  // byte before chunk[0]
            std::uint8_t mask = starPos == 0 ? 0xff : 0;
            std::uint8_t sum = checksum;
            const char* p = chunk + i;
            const char* const end = chunk + count;
            char* out = text + length;
            char* const limit = text + kMaxSentenceLength + 1;  // reaching it drops the sentence
            bool finished = false;
            while (p < end) {
                // Each ordinary character stores one: the run stops at the limit.
                const char* runEnd = (limit - out) < (end - p) ? p + (limit - out) : end;
                while (p < runEnd && kClass[std::uint8_t(*p)] == kOrdinaryChar) {
                    sum ^= std::uint8_t(*p) & mask;
                    *out++ = *p++;
                }
                if (p == end || out >= limit) break;
                const char c = *p++;
                switch (kClass[std::uint8_t(c)]) {
                case kCommaChar: {
                    sum ^= std::uint8_t(',') & mask;
                    const char before = p - 1 > chunk ? p[-2] : carriedPrevious;
                    if (before == ',') {
                        a.emptyFields.mark(std::size_t(out - text));
                        *out++ = '0';
                    }
                    *out++ = ' ';
                    break;
                }
                case kBlankChar:
                    sum ^= std::uint8_t(' ') & mask;
                    *out++ = sentenceId == SidROT ? ' ' : '_';
                    break;
                case kStarChar:
                    starPos = std::int32_t(out - text);
                    mask = 0;
                    *out++ = '*';
                    break;
                default:  // carriage return: the sentence is complete
                    sum ^= std::uint8_t('\r') & mask;
                    result |= finishSentence(ctx, channel, a, std::int32_t(out - text), sum, starPos, sentenceId, c);
                    sentenceId = a.sentenceId;
                    *out++ = '\r';
                    finished = true;
                    break;
                }
                if (finished || out >= limit) break;
            }
            i = std::uint32_t(p - chunk);
            length = std::int32_t(out - text);
            checksum = sum;
            if (i > 0) previousChar = chunk[i - 1];
            if (finished) inSentence = false;
            if (length > kMaxSentenceLength) {
                inSentence = false;
                length = 0;
            }
            continue;
        }

        // Between sentences and in the head: the general steps, byte by byte.
        const char c = chunk[i++];
        if (c == '*') starPos = length;
        if (inSentence || (c != '$' && c != '!')) {
            if (starPos == 0) checksum ^= std::uint8_t(c);
        } else {
            inSentence = true;
            length = 0;
            sentenceId = 0;
            checksum = 0;
            starPos = 0;
            a.proprietaryHead = false;
            a.emptyFields.clear();
        }
        if (!inSentence) continue;

        if (length == 3) {
            a.talkerId = TalkerIdOf(text);
        } else if (length == 5) {
            a.proprietaryHead = std::memcmp(text, "$DNCN", 5) == 0;
            if (a.proprietaryHead) sentenceId = SidDNCN;
        } else if (length == 6 && !a.proprietaryHead) {
            a.secondTalkerLetter = text[2];
            sentenceId = SentenceIdOf(text);
            if (sentenceId == 0) {
                const int id = proprietaryHeadId(text, autopilotPort);
                if (id < 0) {
                    // An unknown head on the autopilot port ends the sentence.
                    inSentence = false;
                    length = 0;
                    continue;
                }
                sentenceId = id;
            }
        }

        char stored = c;
        if (c == ',') {
            if (previousChar == ',') {
                a.emptyFields.mark(std::size_t(length));
                text[length++] = '0';
            }
            stored = ' ';
        } else if (c == ' ' && sentenceId != SidROT) {
            stored = '_';
        }
        previousChar = c;
        if (c == '\r') {
            result |= finishSentence(ctx, channel, a, length, checksum, starPos, sentenceId, previousChar);
            inSentence = false;
            sentenceId = a.sentenceId;
        }
        text[length] = stored;
        ++length;
        if (length > kMaxSentenceLength) {
            inSentence = false;
            length = 0;
        }
    }

    text[length] = '\0';
    a.length = length;
    a.inSentence = inSentence;
    a.checksum = checksum;
    a.starPos = starPos;
    a.sentenceId = sentenceId;
    a.previousChar = previousChar;
    return result;
}

}  // namespace sensors
