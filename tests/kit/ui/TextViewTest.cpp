/*
 * Checks the text view's placeholder, its fitted height, its return key handling and its scrolling
 * as text is typed. Each test starts from a Fixture: a 200 by 36 view in a window, using a
 * 16-point font and a Recorder delegate, already first responder. The Recorder can refuse a lone
 * newline and logs the view's text after each accepted change.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/ui/TextView.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {

struct Recorder : TextViewDelegate {
    std::vector<std::string> changes;
    bool refuseReturn = false;
    bool shouldChangeTextInRange(TextView&, std::size_t, std::size_t, const std::string& text) override {
        // Refuses only the single "\n" insertion, and only while refuseReturn is set. Everything
        // else is accepted.
        return !(refuseReturn && text == "\n");
    }
    void textViewDidChange(TextView& view) override { changes.push_back(view.text()); }
};

struct Fixture {
    std::shared_ptr<Window> window = View::make<Window>(Rect{0, 0, 320, 480});
    std::shared_ptr<TextView> view = View::make<TextView>(Rect{10, 10, 200, 36});
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    Fixture() {
        view->setFont(Font::systemFont(16));
        view->setDelegate(recorder);
        window->addSubview(view);
        view->becomeFirstResponder();
    }
};

}  // namespace

TEST(TextView, ShowsItsPlaceholderOnlyWhileEmpty) {
    Fixture f;
    f.view->setPlaceholder("输入新消息");
    EXPECT_EQ(f.view->visibleText(), "输入新消息");
    f.view->insertText("a");
    EXPECT_EQ(f.view->visibleText(), "a");
    f.view->deleteBackward();
    EXPECT_EQ(f.view->visibleText(), "输入新消息");
    EXPECT_EQ(f.view->text(), "");
}

TEST(TextView, FittedHeightGrowsLineByLineAndCountsATrailingNewLine) {
    Fixture f;
    const double line = f.view->font().lineHeight();
    const double empty = f.view->sizeThatFits({200, 0}).height;
    // With no text, the height is still one line, plus a fixed 16 points that the other sizes
    // repeat.
    EXPECT_DOUBLE_EQ(empty, line + 16);  // one line even with no text
    f.view->insertText("a");
    EXPECT_DOUBLE_EQ(f.view->sizeThatFits({200, 0}).height, empty);
    f.view->insertText("\n");
    // A trailing newline opens a second, empty line that counts toward the height.
    EXPECT_DOUBLE_EQ(f.view->sizeThatFits({200, 0}).height, 2 * line + 16);
    f.view->insertText("b\nc");
    // The text is now "a\nb\nc", which is three lines.
    EXPECT_DOUBLE_EQ(f.view->sizeThatFits({200, 0}).height, 3 * line + 16);
    // Long text wraps: a narrower width asks for more height.
    f.view->setText(std::string(60, 'x') + " " + std::string(60, 'y'));
    EXPECT_GT(f.view->sizeThatFits({100, 0}).height, f.view->sizeThatFits({400, 0}).height);
    // Width 0 means the view's own.
    EXPECT_DOUBLE_EQ(f.view->sizeThatFits({}).height, f.view->sizeThatFits({200, 0}).height);
}

TEST(TextView, ReturnKeyIsOffWhileEmptyWhenAskedAndTheDelegateMayRefuseIt) {
    Fixture f;
    f.view->setEnablesReturnKeyAutomatically(true);
    f.view->insertText("\n");
    EXPECT_EQ(f.view->text(), "");
    // With the return key off, the newline never becomes a change, so textViewDidChange is not
    // called.
    EXPECT_TRUE(f.recorder->changes.empty());
    f.view->insertText("a");
    f.recorder->refuseReturn = true;
    f.view->insertText("\n");
    EXPECT_EQ(f.view->text(), "a");
    f.recorder->refuseReturn = false;
    f.view->insertText("\n");
    EXPECT_EQ(f.view->text(), "a\n");
    // Only accepted edits are logged. The refused newline left no entry.
    EXPECT_EQ(f.recorder->changes, (std::vector<std::string>{"a", "a\n"}));
}

TEST(TextView, TypingKeepsTheLastLineInSight) {
    Fixture f;
    for (int i = 0; i < 6; ++i) f.view->insertText("line\n");
    // Seven lines, the last one empty, are taller than the 36-point view.
    const double overflow = f.view->contentSize().height - f.view->bounds().height();
    ASSERT_GT(overflow, 0);
    // Scrolled by exactly the overflow, so the bottom of the content meets the bottom of the view.
    EXPECT_DOUBLE_EQ(f.view->contentOffset().y, overflow);
    // Grown tall enough for all of it, nothing is scrolled away.
    f.view->setFrame({10, 10, 200, f.view->contentSize().height});
    f.view->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(f.view->contentOffset().y, 0);
    f.view->setText("");
    EXPECT_DOUBLE_EQ(f.view->contentOffset().y, 0);
}
