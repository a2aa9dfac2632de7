// The chat input bar: its heights with the keyboard and the panels, switching between them,
// sending, the emoji and question panels, and pictures at both phone sizes.
#include <gtest/gtest.h>

#include "ChatInputFixture.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Value.h"
#include "support/ConvertToCommonEmoticonsHelper.h"

using chat_input_test::ChatInputFixture;

namespace {

constexpr double kKeyboard = kit::Window::kKeyboardHeight;

class ToolBarTest : public ChatInputFixture {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Phones, ToolBarTest, ::testing::Values("375x667", "320x480"));

TEST_P(ToolBarTest, BuildsItsStripAtTheBottomWithTheInputBetweenTheButtons) {
    const double w = screenWidth();
    EXPECT_DOUBLE_EQ(DXMessageToolBar::defaultHeight(), 46);
    expectBar(46, "nothing");
    EXPECT_EQ(bar().questionButton()->frame(), (kit::Rect{8, 5, 36, 36}));
    EXPECT_EQ(bar().inputTextView()->frame(), (kit::Rect{50, 5, w - 148, 36}));
    EXPECT_EQ(bar().faceButton()->frame(), (kit::Rect{w - 88, 5, 36, 36}));
    EXPECT_EQ(bar().moreButton()->frame(), (kit::Rect{w - 44, 5, 36, 36}));
    EXPECT_TRUE(driver().sees("输入新消息"));
    // Too low a frame is raised to the strip's height; the largest input height stays at 200.
    bar().setFrame({0, 100, w, 20});
    EXPECT_DOUBLE_EQ(bar().frame().height(), 46);
    bar().setMaxTextInputViewHeight(500);
    EXPECT_DOUBLE_EQ(bar().maxTextInputViewHeight(), 200);
}

TEST_P(ToolBarTest, GrowsWithItsTextUpToTheLimitThenScrollsAndShrinksAfterSending) {
    tapInput();
    expectBar(46 + kKeyboard, "keyboard");
    EXPECT_EQ(recorder().willBegin, 1);
    EXPECT_EQ(recorder().didBegin, 1);

    ASSERT_TRUE(driver().type("一行"));
    expectBar(46 + kKeyboard, "keyboard");  // one line: the bar does not move

    auto& input = *bar().inputTextView();
    double last = input.frame().height();
    int grew = 0;
    for (int line = 0; line < 20; ++line) {
        // A new line from the keyboard would send, so longer text comes the way a paste does.
        input.setText(input.text() + "\n第" + std::to_string(line) + "行");
        bar().textViewDidChange(input);
        double now = input.frame().height();
        EXPECT_GE(now, last);
        if (now > last) ++grew;
        last = now;
        // The strip and the input grow together; the bar stays on the keyboard.
        EXPECT_DOUBLE_EQ(bar().toolbarView()->frame().height(), now + 10);
        expectBar(now + 10 + kKeyboard, "keyboard");
    }
    EXPECT_GT(grew, 3);
    EXPECT_DOUBLE_EQ(input.frame().height(), 200);
    EXPECT_DOUBLE_EQ(bar().frame().height(), 210 + kKeyboard);
    EXPECT_GT(input.contentSize().height, 200);  // the rest scrolls inside the input
    EXPECT_DOUBLE_EQ(input.contentOffset().y, input.contentSize().height - 200);
    // Buttons stay at the bottom of the grown strip.
    EXPECT_DOUBLE_EQ(bar().faceButton()->frame().maxY(), bar().toolbarView()->frame().height() - 5);
    EXPECT_DOUBLE_EQ(bar().questionButton()->frame().maxY(), bar().toolbarView()->frame().height() - 5);

    // A lower limit holds as well.
    bar().setMaxTextInputViewHeight(100);
    bar().textViewDidChange(input);
    EXPECT_DOUBLE_EQ(input.frame().height(), 100);

    ASSERT_TRUE(driver().type("\n"));
    ASSERT_EQ(recorder().sent.size(), 1u);
    EXPECT_EQ(recorder().sent[0].substr(0, 6), "一行");
    EXPECT_EQ(input.text(), "");
    EXPECT_DOUBLE_EQ(input.frame().height(), 36);
    expectBar(46 + kKeyboard, "keyboard");
}

TEST_P(ToolBarTest, ReturnKeySendsTheWholeTextWithoutItsNewLine) {
    tapInput();
    ASSERT_TRUE(driver().type("你好 [):] 😊"));
    ASSERT_TRUE(driver().type("\n"));
    EXPECT_EQ(recorder().sent, (std::vector<std::string>{"你好 [):] 😊"}));
    EXPECT_EQ(bar().inputTextView()->text(), "");
    // The return key is off while the input is empty.
    ASSERT_TRUE(driver().type("\n"));
    EXPECT_EQ(recorder().sent.size(), 1u);
    EXPECT_TRUE(driver().sees("输入新消息"));
}

TEST_P(ToolBarTest, EachButtonOpensItsPanelUnderTheStripAndASecondTapBringsTheKeyboard) {
    const struct {
        std::shared_ptr<kit::Button> button;
        const char* panel;
        double height;
    } cases[] = {
        {bar().questionButton(), "DXQuestionView", 240},
        {bar().faceButton(), "DXFaceView", 200},
        {bar().moreButton(), "DXChatBarMoreView", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.panel);
        const auto& button = c.button;
        tapButton(button);
        EXPECT_TRUE(button->isSelected());
        expectBar(46 + c.height, c.panel);
        EXPECT_DOUBLE_EQ(bar().activityButtomView()->frame().y(), 46);
        EXPECT_DOUBLE_EQ(bar().activityButtomView()->frame().height(), c.height);

        tapButton(button);  // now the keyboard picture
        EXPECT_FALSE(button->isSelected());
        expectBar(46 + kKeyboard, "keyboard");
        EXPECT_EQ(bar().activityButtomView(), nullptr);

        bar().endEditing(true);
        expectBar(46, "nothing");
    }
}

TEST_P(ToolBarTest, SwitchesBetweenKeyboardAndPanelsKeepingOneThingUnderTheStrip) {
    tapInput();
    expectBar(46 + kKeyboard, "keyboard");
    tapButton(bar().faceButton());
    expectBar(246, "DXFaceView");
    tapButton(bar().moreButton());
    expectBar(146, "DXChatBarMoreView");
    EXPECT_FALSE(bar().faceButton()->isSelected());
    tapButton(bar().questionButton());
    expectBar(286, "DXQuestionView");
    EXPECT_FALSE(bar().moreButton()->isSelected());
    tapButton(bar().faceButton());  // from the question panel: no keyboard in between
    expectBar(246, "DXFaceView");
    EXPECT_FALSE(bar().questionButton()->isSelected());
    tapInput();  // the keyboard takes the panel's place and clears the buttons
    expectBar(46 + kKeyboard, "keyboard");
    EXPECT_FALSE(bar().faceButton()->isSelected());
    tapButton(bar().questionButton());
    expectBar(286, "DXQuestionView");
    tapButton(bar().faceButton());
    tapButton(bar().faceButton());  // deselected again: the keyboard
    expectBar(46 + kKeyboard, "keyboard");
    EXPECT_TRUE(bar().endEditing(true));
    expectBar(46, "nothing");
    for (auto* b : {bar().questionButton().get(), bar().faceButton().get(), bar().moreButton().get()})
        EXPECT_FALSE(b->isSelected());
    // The keyboard's frame-change notifications alone move the bar (another keyboard size).
    tapInput();
    kit::Value info;
    auto frame = [](double y, double h) {
        kit::Value f;
        f.set("x", 0.0);
        f.set("y", y);
        f.set("width", 320.0);
        f.set("height", h);
        return f;
    };
    info.set(kit::kKeyboardFrameBeginUserInfoKey, frame(screenHeight() - kKeyboard, kKeyboard));
    info.set(kit::kKeyboardFrameEndUserInfoKey, frame(screenHeight() - 252, 252));
    info.set(kit::kKeyboardAnimationDurationUserInfoKey, 0.25);
    kit::NotificationCenter::defaultCenter().post(kit::kKeyboardWillChangeFrameNotification, sim_->window(),
                                                  info);
    expectBar(46 + 252, "keyboard");
}

TEST_P(ToolBarTest, EmojiKeysTypeDeleteWholeCharactersAndSend) {
    tapButton(bar().faceButton());
    auto& input = *bar().inputTextView();
    const auto& faces = bar().faceView()->facialView()->faces();
    ASSERT_EQ(faces.size(), 35u);
    layout();
    ASSERT_TRUE(driver().tap(faces[0])) << driver().lastError();
    ASSERT_TRUE(driver().tap(faces[34])) << driver().lastError();
    EXPECT_EQ(input.text(), "😊👍");
    EXPECT_EQ(ConvertToCommonEmoticonsHelper::convertToCommonEmoticons(input.text()), "[):][(D)]");

    // The delete key takes one whole character, never half of one.
    const struct {
        const char* before;
        const char* after;
    } deletes[] = {
        {"ab😊", "ab"},   {"ab", "a"}, {"", ""},          {"a😀", "a"},  // an emoji the panel does not offer
        {"说😊😊", "说😊"}, {"é", ""},   {"x[):]", "x[):"},
    };
    for (const auto& d : deletes) {
        SCOPED_TRACE(d.before);
        input.setText(d.before);
        ASSERT_TRUE(driver().tapTag(FacialView::kDeleteTag)) << driver().lastError();
        EXPECT_EQ(input.text(), d.after);
    }

    // The panel's send key: nothing while empty, else the whole text.
    input.setText("");
    ASSERT_TRUE(driver().tap("发送"));
    EXPECT_TRUE(recorder().sent.empty());
    ASSERT_TRUE(driver().tap(faces[6]));
    ASSERT_TRUE(driver().tap("发送"));
    EXPECT_EQ(recorder().sent, (std::vector<std::string>{"😡"}));
    EXPECT_EQ(input.text(), "");
    expectBar(246, "DXFaceView");
}

TEST_P(ToolBarTest, AQuestionReplacesTheTextAndBringsTheKeyboard) {
    tapInput();
    ASSERT_TRUE(driver().type("随便"));
    tapButton(bar().questionButton());
    layout();
    ASSERT_TRUE(driver().sees("常见问题"));
    ASSERT_TRUE(driver().tap("怎么换照片啊？")) << driver().lastError();
    EXPECT_EQ(bar().inputTextView()->text(), "怎么换照片啊？");
    expectBar(46 + kKeyboard, "keyboard");
    EXPECT_TRUE(recorder().sent.empty());  // sent only when the user presses send
    ASSERT_TRUE(driver().type("\n"));
    EXPECT_EQ(recorder().sent, (std::vector<std::string>{"怎么换照片啊？"}));
}

TEST_P(ToolBarTest, MorePanelOffersTheCameraAndTheLibrary) {
    tapButton(bar().moreButton());
    layout();
    EXPECT_DOUBLE_EQ(bar().moreView()->frame().height(), 100);
    EXPECT_TRUE(driver().findText("相机"));
    EXPECT_TRUE(driver().findText("图片"));
    EXPECT_FALSE(driver().sees("位置"));
    ASSERT_TRUE(driver().tap(bar().moreView()->takePicButton().get()));
    ASSERT_TRUE(driver().tap(bar().moreView()->photoButton().get()));
    EXPECT_EQ(recorder().more, (std::vector<std::string>{"camera", "library"}));
}

TEST_P(ToolBarTest, PanelsLaidOutForThePhoneWidth) {
    const double w = screenWidth();
    // The question buttons: three a row, a third of the width less the gaps each.
    auto buttons = bar().questionView()->subviews();
    std::vector<kit::Rect> frames;
    for (const auto& v : buttons)
        if (v->className() == "Button") frames.push_back(v->frame());
    ASSERT_EQ(frames.size(), 4u);
    const double bw = (w - 40) / 3;
    EXPECT_EQ(frames[0], (kit::Rect{10, 45, bw, 80}));
    EXPECT_EQ(frames[1], (kit::Rect{20 + bw, 45, bw, 80}));
    EXPECT_EQ(frames[2], (kit::Rect{30 + 2 * bw, 45, bw, 80}));
    EXPECT_EQ(frames[3], (kit::Rect{10, 135, bw, 80}));
    // The emoji cells: an eighth of the grid's width, a fifth of its height.
    auto grid = bar().faceView()->facialView();
    EXPECT_EQ(grid->frame(), (kit::Rect{5, 5, w - 10, 190}));
    auto first = grid->viewWithTag(1);  // tag 0 would find the grid itself
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(first->frame().width(), (w - 10) / 8);
    EXPECT_DOUBLE_EQ(first->frame().height(), 38);
    if (w == 320) {
        EXPECT_NEAR(bw, 93.33, 0.01);
        EXPECT_NEAR(frames[1].x(), 113.33, 0.01);
        EXPECT_NEAR(frames[2].x(), 216.67, 0.01);
        EXPECT_DOUBLE_EQ(first->frame().width(), 38.75);
    }
    EXPECT_EQ(grid->viewWithTag(FacialView::kDeleteTag)->frame(),
              (kit::Rect{7 * (w - 10) / 8, 4 * 38.0, (w - 10) / 8, 38}));

    // What a person sees, at rest, typing, and with each panel.
    const std::string phone = GetParam();
    testhost::expectShotDraws(*sim_, "toolbar-rest-" + phone);
    tapInput();
    ASSERT_TRUE(driver().type("你好，我的照片审核没通过 😊"));
    testhost::expectShotDraws(*sim_, "toolbar-keyboard-" + phone);
    tapButton(bar().faceButton());
    testhost::expectShotDraws(*sim_, "toolbar-face-" + phone);
    tapButton(bar().questionButton());
    testhost::expectShotDraws(*sim_, "toolbar-question-" + phone);
    tapButton(bar().moreButton());
    testhost::expectShotDraws(*sim_, "toolbar-more-" + phone);
}
