// Frames of the keyboard line: assembly over several reads, what ends and
// starts a frame, and the reading of a frame's command and value.
#include "keyboard/keyboard_frame.h"

#include <gtest/gtest.h>

#include <vector>

using namespace keyboard;

namespace {

std::vector<std::string> payloads(const std::vector<ReceivedFrame>& frames)
{
    std::vector<std::string> out;
    for (const auto& f : frames) out.push_back(f.payload);
    return out;
}

const std::string STX(1, kStx);
const std::string ETX(1, kEtx);
const std::string FS(1, kFs);

}  // namespace

TEST(KeyboardFrame, TextGoesOutAsOneFrame)
{
    EXPECT_EQ(frameText("A02,57"), STX + "A02,57" + ETX);
    EXPECT_EQ(frameText(""), STX + ETX);
    // Framing bytes inside a text would split it: they are left out.
    EXPECT_EQ(frameText("A0" + ETX + "1" + STX), STX + "A01" + ETX);
}

TEST(KeyboardFrame, SplitFrameIsKeptAcrossReads)
{
    FrameParser parser;
    std::vector<ReceivedFrame> frames;
    parser.feed(STX + "12,", frames);
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(parser.collecting());
    parser.feed("3" + ETX + STX + "4", frames);
    parser.feed("5" + FS, frames);
    EXPECT_EQ(payloads(frames), (std::vector<std::string>{"12,3", "45"}));
}

TEST(KeyboardFrame, OnlyTextAfterStxIsCollected)
{
    FrameParser parser;
    std::vector<ReceivedFrame> frames;
    // Digits after a frame's end and before the next STX form no frame.
    parser.feed(STX + "13" + ETX + "14" + ETX + "9,9" + FS, frames);
    EXPECT_EQ(payloads(frames), (std::vector<std::string>{"13"}));
    EXPECT_FALSE(parser.collecting());
    // A second STX restarts the frame; letters are not payload.
    frames.clear();
    parser.feed(STX + "77" + STX + "1x2" + ETX, frames);
    EXPECT_EQ(payloads(frames), (std::vector<std::string>{"12"}));
    // Reset forgets a frame in progress.
    frames.clear();
    parser.feed(STX + "5", frames);
    parser.reset();
    parser.feed("6" + ETX, frames);
    EXPECT_TRUE(frames.empty());
}

TEST(KeyboardFrame, PresenceAnswerAndOverlongFrames)
{
    FrameParser parser;
    std::vector<ReceivedFrame> frames;
    parser.feed(STX + "A00" + ETX + STX + "A001" + ETX + STX + "00" + ETX, frames);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(frames[0].presence);
    EXPECT_EQ(frames[0].payload, "00");
    EXPECT_FALSE(frames[1].presence);
    EXPECT_FALSE(frames[2].presence);

    // A frame that never ends does not grow without bound.
    frames.clear();
    parser.feed(STX + std::string(100000, '7') + ETX + STX + "1" + ETX, frames);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].overlong);
    EXPECT_LE(frames[0].payload.size(), FrameParser::kMaxFrameText);
    EXPECT_FALSE(frames[1].overlong);
    EXPECT_EQ(frames[1].payload, "1");
}

TEST(KeyboardFrame, PayloadReading)
{
    struct Case {
        const char* payload;
        bool valid;
        int command;
        int value;
    };
    const Case cases[] = {
        {"12,3", true, 12, 3},
        {"52", true, 52, 0},
        {"00", true, 0, 0},
        {"12,", false, 0, 0},  // comma last: the whole text is the command
        {",5", false, 0, 0},
        {"", false, 0, 0},
        {"12,3,4", false, 0, 0},
        {"12,1234567", true, 12, 12345},  // the value is at most 5 characters
        {"12,65535", true, 12, 65535},
        {"12,65536", false, 0, 0},  // would reach the command's bits
        {"12,99999", false, 0, 0},
        {"32767,1", true, 32767, 1},
        {"40000,1", false, 0, 0},
        {"99999999999999999999", false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto key = parsePayload(c.payload);
        EXPECT_EQ(key.has_value(), c.valid) << c.payload;
        if (key && c.valid) { EXPECT_EQ(*key, (KeyCommand{c.command, c.value})) << c.payload; }
    }
}

TEST(KeyboardFrame, CommandWord)
{
    EXPECT_EQ(commandWord({12, 3}), 12 * 65536 + 3);
    EXPECT_EQ(commandWord({12, 65535}) >> 16, 12);
    EXPECT_EQ(commandWord({12, 65535}) & 0xffff, 65535);
    EXPECT_EQ(commandWord({kMaxCommand, kMaxValue}) >> 16, kMaxCommand);
    EXPECT_GT(commandWord({kMaxCommand, kMaxValue}), 0);
}
