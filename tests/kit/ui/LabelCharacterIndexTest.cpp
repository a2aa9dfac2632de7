#include <gtest/gtest.h>

#include "kit/ui/Label.h"

using namespace kit;

TEST(Label, CharacterIndexAtPointCountsUtf16AndFollowsAlignmentAndLines) {
    auto label = View::make<Label>(Rect(0, 0, 200, 60));
    label->setFont(Font::systemFont(14));
    label->setNumberOfLines(0);
    label->setLineBreakMode(LineBreakMode::CharWrap);
    label->setText("😀ab");
    const Font font = Font::systemFont(14);
    Rect text = label->textRectForBounds(label->bounds());
    double y = text.y() + font.lineHeight() / 2;
    EXPECT_EQ(label->characterIndexAtPoint({1, y}), 0u);
    // "a" comes after the emoji's two UTF-16 units, both halves of it.
    double a = font.sizeOfText("😀").width;
    EXPECT_EQ(label->characterIndexAtPoint({a + 1, y}), 2u);
    EXPECT_EQ(label->characterIndexAtPoint({font.sizeOfText("😀a").width - 1, y}), 2u);
    // Beside, above and below the text: nothing.
    EXPECT_FALSE(label->characterIndexAtPoint({text.maxX() + 5, y}));
    EXPECT_FALSE(label->characterIndexAtPoint({1, text.y() - 1}));
    EXPECT_FALSE(label->characterIndexAtPoint({1, text.maxY() + 1}));

    // Centred: the first character is where the text starts, not at the left edge.
    label->setTextAlignment(TextAlignment::Center);
    text = label->textRectForBounds(label->bounds());
    EXPECT_FALSE(label->characterIndexAtPoint({1, y}));
    EXPECT_EQ(label->characterIndexAtPoint({text.x() + 1, y}), 0u);

    // The second of two lines.
    label->setTextAlignment(TextAlignment::Left);
    label->setFrame({0, 0, 40, 60});
    label->setText("abcdefghijklmnop");
    ASSERT_GT(font.lineCount("abcdefghijklmnop", 40, LineBreakMode::CharWrap), 1);
    text = label->textRectForBounds(label->bounds());
    auto second = label->characterIndexAtPoint({1, text.y() + font.lineHeight() * 1.5});
    ASSERT_TRUE(second);
    EXPECT_GT(*second, 3u);
    label->setText("");
    EXPECT_FALSE(label->characterIndexAtPoint({1, 1}));
}
