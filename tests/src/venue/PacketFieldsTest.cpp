/*
 * Checks the fixed-width text slots of venue packets. putField writes a text into a slot of a byte
 * buffer, getField reads it back, fitToSlot trims a text to whole UTF-8 characters, and
 * fillPattern lays the filler. Each test writes into a buffer prefilled with a marker or with
 * zeros and compares exact bytes, so both the slot and its untouched neighbours are checked.
 * Padded slots end the text with a NUL followed by the repeating filler, while plain slots are
 * left as zeros.
 */
#include "venue/PacketFields.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/foundation/Value.h"

namespace {

std::string slotText(const kit::Data& buffer, std::size_t offset, std::size_t width) {
    return std::string(buffer.begin() + static_cast<long>(offset),
                       buffer.begin() + static_cast<long>(offset + width));
}

// Builds the filler the way putField is expected to lay it: the four-character cycle always starts
// at its first character, so filler(5) is "q_7^q".
std::string filler(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += "q_7^"[i % 4];
    return out;
}

TEST(PacketFields, WritesSlotsByteForByte) {
    struct Case {
        const char* name;
        std::optional<std::string> text;
        std::size_t width;
        SlotKind kind;
        std::string expected;
    };
    // A 32-byte text fills the slot with no NUL, 31 bytes leave room only for the NUL, and 30
    // leave one filler byte after it. The filler restarts at 'q' right after the NUL, whatever the
    // text length and whatever the slot's offset in the buffer.
    const Case cases[] = {
        {"empty padded 32", std::string(), 32, SlotKind::Padded,
         std::string(1, '\0') + "q_7^q_7^q_7^q_7^q_7^q_7^q_7^q_7"},
        {"missing padded 32", std::nullopt, 32, SlotKind::Padded, std::string(1, '\0') + filler(31)},
        {"31 bytes padded 32", std::string(31, 'a'), 32, SlotKind::Padded,
         std::string(31, 'a') + std::string(1, '\0')},
        {"32 bytes padded 32", std::string(32, 'b'), 32, SlotKind::Padded, std::string(32, 'b')},
        {"30 bytes padded 32", std::string(30, 'c'), 32, SlotKind::Padded,
         std::string(30, 'c') + std::string(1, '\0') + "q"},
        {"filler phase follows the text", std::string("ab"), 8, SlotKind::Padded,
         std::string("ab") + std::string(1, '\0') + "q_7^q"},
        {"plain keeps zeros", std::string("abc"), 8, SlotKind::Plain,
         std::string("abc") + std::string(5, '\0')},
        {"empty plain", std::nullopt, 4, SlotKind::Plain, std::string(4, '\0')},
        {"padded width 1", std::nullopt, 1, SlotKind::Padded, std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        // The buffer has four extra 0xEE bytes, two on each side of the slot at offset 2, so any
        // write outside the slot shows up.
        kit::Data buffer(c.width + 4, 0xEE);
        putField(buffer, 2, c.width, c.text, c.kind);
        EXPECT_EQ(slotText(buffer, 2, c.width), c.expected) << c.name;
        // Neighbours stay untouched.
        EXPECT_EQ(buffer[0], 0xEE) << c.name;
        EXPECT_EQ(buffer[1], 0xEE) << c.name;
        EXPECT_EQ(buffer[c.width + 2], 0xEE) << c.name;
    }
}

TEST(PacketFields, ChineseNameInTheUserNameSlot) {
    kit::Data body(556, 0);
    // A 6-byte UTF-8 name goes into a 32-byte slot at 64. Bytes 64 to 69 hold the name, byte 70
    // the NUL, and bytes 71 to 95 the 25 filler bytes (32 - 6 - 1).
    putField(body, 64, 32, "张三", SlotKind::Padded);
    const std::string name = "张三";
    ASSERT_EQ(name.size(), 6u);
    EXPECT_EQ(slotText(body, 64, 6), name);
    EXPECT_EQ(body[70], 0);
    EXPECT_EQ(body[71], 'q');
    EXPECT_EQ(slotText(body, 71, 25), filler(25));
    EXPECT_EQ(body[96], 0);  // the next slot is not touched
    EXPECT_EQ(getField(body, 64, 32), std::optional<std::string>("张三"));
}

TEST(PacketFields, ReadsBackWhatItWrote) {
    for (const std::string& text : {std::string(), std::string("x"), std::string(31, 'y'),
                                    std::string(32, 'z'), std::string("名字 with ASCII")}) {
        // A 32-byte text leaves no NUL, so getField must stop at the slot's end as well as at a
        // NUL; both slot kinds read back the same text.
        for (SlotKind kind : {SlotKind::Plain, SlotKind::Padded}) {
            kit::Data buffer(32, 0);
            putField(buffer, 0, 32, text, kind);
            EXPECT_EQ(getField(buffer, 0, 32), std::optional<std::string>(text)) << text;
        }
    }
}

TEST(PacketFields, LongTextIsCutAtACharacterBoundary) {
    // 11 three-byte characters: 33 bytes for a 32-byte slot. Cutting at 32 would leave a broken
    // character; the slot takes 10 characters (30 bytes), a NUL and one filler byte.
    std::string name;
    for (int i = 0; i < 11; ++i) name += "张";
    kit::Data buffer(40, 0xEE);
    putField(buffer, 0, 32, name, SlotKind::Padded);
    EXPECT_EQ(slotText(buffer, 0, 30), name.substr(0, 30));
    EXPECT_EQ(buffer[30], 0);
    EXPECT_EQ(buffer[31], 'q');
    EXPECT_EQ(buffer[32], 0xEE);
    EXPECT_EQ(getField(buffer, 0, 32), std::optional<std::string>(name.substr(0, 30)));

    // ASCII is cut at the slot's width exactly.
    kit::Data plain(16, 0);
    // With no room left for a NUL, the read-back still stops at the slot's 16th byte.
    putField(plain, 0, 16, std::string(20, 'a'), SlotKind::Plain);
    EXPECT_EQ(getField(plain, 0, 16), std::optional<std::string>(std::string(16, 'a')));

    // fitToSlot keeps only whole characters. The three-byte character needs four bytes after "a",
    // so a limit of 3 keeps only "a", and a four-byte emoji under a limit of 3 leaves an empty
    // text.
    EXPECT_EQ(fitToSlot("a张", 3), "a");
    EXPECT_EQ(fitToSlot("a张", 4), "a张");
    EXPECT_EQ(fitToSlot("😀", 3), "");
}

TEST(PacketFields, InvalidUtf8ReadsAsMissing) {
    const std::string bad[] = {"\xff", "ab\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80"};
    // None of these byte strings is valid UTF-8. getField gives nullopt for the whole slot rather
    // than its readable part.
    for (const std::string& bytes : bad) {
        kit::Data buffer(16, 0);
        std::copy(bytes.begin(), bytes.end(), buffer.begin());
        EXPECT_EQ(getField(buffer, 0, 16), std::nullopt) << kit::Data(bytes.begin(), bytes.end()).size();
    }
    // Bytes after the NUL (filler or garbage) do not matter.
    kit::Data buffer = {'o', 'k', 0, 0xff, 0xfe};
    EXPECT_EQ(getField(buffer, 0, 5), std::optional<std::string>("ok"));
}

TEST(PacketFields, FillPatternAndSlotBounds) {
    kit::Data buffer(10, 0);
    // Writes six filler bytes from offset 1, with the cycle starting at 'q' there, and leaves the
    // other bytes zero.
    fillPattern(buffer, 1, 6);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()),
              std::string(1, '\0') + "q_7^q_" + std::string(3, '\0'));
    kit::Data untouched(4, 0);
    fillPattern(untouched, 0, 0);
    fillPattern(untouched, 0, -3);
    // A zero or negative count writes nothing, and a count past the buffer's end writes only the
    // two bytes that fit.
    fillPattern(untouched, 2, 100);  // clipped to the buffer
    EXPECT_EQ(untouched, (kit::Data{0, 0, 'q', '_'}));

    kit::Data small(8, 0);
    // Slot bounds are checked before any write. Offset 4 plus width 8 runs past an 8-byte buffer,
    // and offset 9 throws even with width 0.
    EXPECT_THROW(putField(small, 4, 8, "x", SlotKind::Plain), std::out_of_range);
    EXPECT_THROW(getField(small, 9, 0), std::out_of_range);
}

}  // namespace
