#include <gtest/gtest.h>

#include "kit/ui/Font.h"
#include "kit/ui/Label.h"
#include "kit/ui/TextLayout.h"

using namespace kit;

// The numbers below are what the pinned fonts give; they must be the same on every machine.
TEST(Font, NamesMapToFaces) {
    EXPECT_TRUE(Font::named("Helvetica-Bold", 17).isBold());
    EXPECT_TRUE(Font::named("HelveticaNeue-Bold", 17).isBold());
    EXPECT_FALSE(Font::named("HelveticaNeue", 17).isBold());
    EXPECT_TRUE(Font::boldSystemFont(14).isBold());
    EXPECT_EQ(Font::systemFont(14).pointSize(), 14);
}

TEST(Font, MeasuresWithThePinnedFiles) {
    struct Case {
        Font font;
        std::string text;
        double width;
        LineBreakMode mode;
        int maxLines;
        Size size;
        int lines;
    };
    const std::string words = "one two three four five six seven";
    const Case cases[] = {
        {Font::systemFont(17), "Hello", 0, LineBreakMode::WordWrap, 0, {38.7421875, 18.9921875}, 1},
        {Font::named("Helvetica-Bold", 17),
         "Hello",
         0,
         LineBreakMode::WordWrap,
         0,
         {41.564453125, 18.9921875},
         1},
        {Font::systemFont(14), "定位", 0, LineBreakMode::WordWrap, 0, {28, 16.41308594}, 1},
        {Font::systemFont(16), words, 100, LineBreakMode::WordWrap, 0, {96.953125, 53.625}, 3},
        {Font::systemFont(16), words, 100, LineBreakMode::WordWrap, 2, {96.953125, 35.75}, 2},
        {Font::systemFont(16),
         "abcdefghijklmnopqrstuvwxyz",
         100,
         LineBreakMode::CharWrap,
         0,
         {97.828125, 53.625},  // broken between letters with no hyphen added
         3},
        {Font::systemFont(16), "", 100, LineBreakMode::WordWrap, 0, {0, 0}, 0},
    };
    for (const auto& c : cases) {
        Size s = c.font.sizeOfText(c.text, c.width, c.mode, c.maxLines);
        EXPECT_NEAR(s.width, c.size.width, 1e-6) << c.text;
        EXPECT_NEAR(s.height, c.size.height, 1e-6) << c.text;
        EXPECT_EQ(c.font.lineCount(c.text, c.width, c.mode, c.maxLines), c.lines) << c.text;
    }
    EXPECT_NEAR(Font::systemFont(17).lineHeight(), 18.9921875, 1e-9);
}

// The fonts load on a worker at start; text measured meanwhile waits for them and measures the same.
TEST(Font, TextMeasuredWhileTheFontsPreloadWaitsForThem) {
    kit::TextLayout::preload();
    const Size s = Font::systemFont(14).sizeOfText("定位", 0, LineBreakMode::WordWrap, 0);
    EXPECT_NEAR(s.width, 28, 1e-6);
    EXPECT_NEAR(s.height, 16.41308594, 1e-6);
    kit::TextLayout::preload();  // once per process
    EXPECT_NEAR(Font::systemFont(14).sizeOfText("定位", 0, LineBreakMode::WordWrap, 0).width, 28, 1e-6);
}

TEST(Label, SizeThatFitsRoundsUpAndWrapsOnlyWithSeveralLines) {
    auto label = View::make<Label>();
    label->setText("one two three four five six seven");
    label->setFont(Font::systemFont(16));
    EXPECT_EQ(label->sizeThatFits({100, 0}), (Size{230, 18}));  // one line ignores the width
    label->setNumberOfLines(0);
    EXPECT_EQ(label->sizeThatFits({100, 0}), (Size{97, 54}));
    label->setNumberOfLines(2);
    EXPECT_EQ(label->sizeThatFits({100, 0}), (Size{97, 36}));
    label->setFrame({0, 0, 100, 100});
    // Centred vertically in the bounds.
    Rect text = label->textRectForBounds(label->bounds());
    EXPECT_NEAR(text.y(), (100 - 35.75) / 2, 1e-9);
    label->setText("");
    label->sizeToFit();
    EXPECT_EQ(label->frame().size, (Size{0, 0}));
}

// Blanks hang past the end of a line: a run of them that does not fit where it starts takes no
// room, the text before it stays on its line and the text after it starts the next; a run that
// fits keeps its width.
TEST(Font, BlanksThatDoNotFitHangAndTheNextTextStartsANewLine) {
    const Font font = Font::systemFont(16);
    const double width = font.sizeOfText("一二三四五").width + 1;
    const std::string run(20, ' ');
    struct Case {
        std::string text;
        int lines;
        double firstLineWidth;  // of the widest line, when the text is measured on its own
    } cases[] = {
        {"一二三四" + run + "五六", 2, font.sizeOfText("一二三四").width},
        {"一二" + std::string(2, ' ') + "三", 1, font.sizeOfText("一二  三").width},
        {"一二三四五" + run + "六七八九十" + run + "甲", 3, font.sizeOfText("一二三四五").width},
        {"一二三四五" + run, 1, font.sizeOfText("一二三四五").width},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(font.lineCount(c.text, width), c.lines);
        EXPECT_NEAR(font.sizeOfText(c.text, width).width, c.firstLineWidth, 0.5);
    }
    // The star-level explanation of the personal centre: no line holds only its last characters.
    const std::string stars = "1、进行过手机认证的用户为一星用户，可直接使用wifi上网；" + std::string(34, ' ') +
                              "2、进行过实名认证的用户为二星用户，可直接使用网吧上网，宾馆入住,网站登录。" +
                              std::string(64, ' ');
    EXPECT_EQ(font.lineCount(stars, 240, LineBreakMode::WordWrap), font.lineCount(stars.substr(0, stars.find(' ')), 240) +
                                                                     font.lineCount(stars.substr(stars.find("2、")), 240));
}
