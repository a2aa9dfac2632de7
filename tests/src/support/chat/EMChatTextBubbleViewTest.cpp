#include <gtest/gtest.h>

#include <string>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/Application.h"
#include "src/support/chat/ChatRowsFixture.h"
#include "support/chat/EMChatTextBubbleView.h"

using namespace chat_test;

namespace {

const kit::Font kBubbleFont = kit::Font::systemFont(14);

class TextLinkTest : public ChatRowsTest {
protected:
    std::shared_ptr<EMChatTextBubbleView> bubbleOf(const std::shared_ptr<EMChatViewCell>& cell) {
        return std::dynamic_pointer_cast<EMChatTextBubbleView>(cell->bubbleView());
    }
    // Taps the first line of the bubble's text `dx` points after the width of `before`.
    void tapAfter(const EMChatTextBubbleView& bubble, const std::string& before, double dx) {
        const auto& label = *bubble.textLabel();
        kit::Rect text = label.textRectForBounds(label.bounds());
        double x = kBubbleFont.sizeOfText(before).width + dx;
        kit::RunLoop::main().advance(1);  // never a double tap
        window->tap(onWindow(label, {x, text.y() + kBubbleFont.lineHeight() / 2}));
    }
    std::vector<std::string> urlsSent() {
        std::vector<std::string> urls;
        for (const auto& e : host->events)
            if (e.name == kRouterEventTextURLTapEventName) urls.push_back(e.info.url);
        return urls;
    }
};

}  // namespace

TEST_F(TextLinkTest, ALinkIsBlueUnderlinedAndOpensFromItsSecondToItsLastCharacter) {
    for (bool own : {false, true}) {
        open(375, 667);
        const std::string before = "请看 ";
        const std::string link = "http://example.com/a";
        auto cell = addRow(textModel(before + link + " 谢谢", own));
        auto bubble = bubbleOf(cell);
        ASSERT_EQ(bubble->urlMatches().size(), 1u);

        const auto& runs = bubble->textLabel()->attributedText();
        ASSERT_EQ(runs.size(), 3u);
        EXPECT_EQ(runs[1].text, link);
        EXPECT_TRUE(runs[1].underline);
        EXPECT_EQ(runs[1].color, kit::Color::rgb(0, 0, 238));
        EXPECT_FALSE(runs[0].underline);
        EXPECT_EQ(runs[0].color, kit::Color::black());

        tapAfter(*bubble, before, 1);                 // left half of "h", the first: nothing
        tapAfter(*bubble, before + "h", -1);          // its right edge: nothing
        tapAfter(*bubble, before + "h", 1);           // second character
        tapAfter(*bubble, before + link, -1);         // right edge of the last
        tapAfter(*bubble, "请", 0);                   // plain text before it
        tapAfter(*bubble, before + link + " 谢", 3);  // plain text after it
        EXPECT_EQ(urlsSent(), std::vector<std::string>(2, link)) << (own ? "own" : "received");
        for (const auto& e : host->events) EXPECT_EQ(e.info.message, cell->messageModel());
    }
}

// Every address the detector finds is a link, and a tap hands it to the chat screen: the system
// opens only the schemes it has, so a peer's ftp, script or file address opens nothing there.
TEST_F(TextLinkTest, EveryAddressFoundIsALinkAndTheSystemOpensOnlyItsSchemes) {
    open(320, 480);
    struct Case {
        const char* text;
        const char* url;
        bool systemOpens;
    } cases[] = {
        {"官网 https://ovidra.example/help 见", "https://ovidra.example/help", true},
        {"邮箱 kefu@ovidra.example 联系", "mailto:kefu@ovidra.example", true},
        {"写信 mailto:kefu@ovidra.example", "mailto:kefu@ovidra.example", true},
        {"网址 www.ovidra.example 打开", "http://www.ovidra.example", true},
        {"下载 ftp://files.example/a.zip", "ftp://files.example/a.zip", false},
        {"运行 javascript://void", "javascript://void", false},
        {"文件 file:///etc/passwd", "file:///etc/passwd", false},
    };
    for (const auto& c : cases) {
        host->events.clear();
        auto cell = addRow(textModel(c.text, false));
        auto bubble = bubbleOf(cell);
        std::string text = c.text;
        // Its second character (the first opens nothing).
        std::string before = text.substr(0, text.find(' ') + 2);
        tapAfter(*bubble, before, 1);
        EXPECT_EQ(urlsSent(), std::vector<std::string>{c.url}) << c.text;
        const auto& runs = bubble->textLabel()->attributedText();
        ASSERT_GE(runs.size(), 2u) << c.text;  // the words before it, then the link
        EXPECT_TRUE(runs[1].underline) << c.text;
        EXPECT_EQ(kit::Application::shared().canOpenURL(c.url), c.systemOpens) << c.text;
    }
    shot("chat-links-320x480");
}

TEST_F(TextLinkTest, ALinkBrokenOverTwoLinesOpensFromBoth) {
    open(375, 667);
    const std::string link = "https://ovidra.example/" + std::string(40, 'x');
    auto cell = addRow(textModel(link, false));
    auto bubble = bubbleOf(cell);
    const auto& label = *bubble->textLabel();
    ASSERT_GT(kBubbleFont.lineCount(link, label.bounds().width(), kit::LineBreakMode::CharWrap), 1);
    kit::Rect text = label.textRectForBounds(label.bounds());
    window->tap(onWindow(label, {10, text.y() + kBubbleFont.lineHeight() * 0.5}));
    kit::RunLoop::main().advance(1);
    window->tap(onWindow(label, {10, text.y() + kBubbleFont.lineHeight() * 1.5}));
    kit::RunLoop::main().advance(1);
    // Below the last line, inside the bubble's padding: nothing.
    window->tap(onWindow(*bubble, {40, bubble->bounds().height() - 3}));
    EXPECT_EQ(urlsSent(), std::vector<std::string>(2, link));
}
