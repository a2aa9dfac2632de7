/*
 * Drives text fields and text views through a window with the calls a keyboard or touch would
 * make, then checks the text, what each delegate was asked and what gets drawn. The shared
 * Recorder delegate logs every proposed change as a UTF-16 location, length and replacement, and
 * refuses any change that would push the text past maxLength units, so a test can tighten the
 * limit between steps. The last two tests render the window to bitmaps: one follows the blinking
 * cursor on a virtual clock, the other checks that a field redrawn after a change matches one
 * built fresh in that state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Value.h"
#include "kit/render/Renderer.h"
#include "kit/ui/TextField.h"
#include "kit/ui/TextView.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {
struct Recorder : TextFieldDelegate {
    struct Change {
        std::size_t location, length;
        std::string replacement;
        bool operator==(const Change&) const = default;
    };
    std::vector<Change> changes;
    std::size_t maxLength = 100;  // in UTF-16 units, as the screens limit their fields
    bool allowBegin = true, allowEnd = true;
    int returns = 0, began = 0, ended = 0;
    // It logs the change before deciding, so refused changes are recorded too, and the counts
    // below include them.
    bool shouldChangeCharactersInRange(TextField& f, std::size_t location, std::size_t length,
                                       const std::string& replacement) override {
        changes.push_back({location, length, replacement});
        // Accepts when the length after the edit fits: the current units, minus the replaced
        // length, plus the replacement's units. With "张" (1 unit) and a limit of 2, inserting "😀"
        // gives 1 - 0 + 2 = 3, which is refused.
        return utf16Length(f.text()) - length + utf16Length(replacement) <= maxLength;
    }
    bool textFieldShouldBeginEditing(TextField&) override { return allowBegin; }
    bool textFieldShouldEndEditing(TextField&) override { return allowEnd; }
    void textFieldDidBeginEditing(TextField&) override { ++began; }
    void textFieldDidEndEditing(TextField&) override { ++ended; }
    bool textFieldShouldReturn(TextField&) override {
        ++returns;
        return true;
    }
};
}  // namespace

TEST(TextField, DelegateSeesUtf16RangesForChineseAndEmoji) {
    auto window = View::make<Window>(Rect{0, 0, 320, 480});
    auto field = View::make<TextField>(Rect{0, 0, 200, 40});
    window->addSubview(field);
    auto rec = std::make_shared<Recorder>();
    field->setDelegate(rec);
    ASSERT_TRUE(field->becomeFirstResponder());
    field->insertText("张");
    field->insertText("😀");
    field->insertText("a");
    EXPECT_EQ(field->text(), "张😀a");
    field->deleteBackward();
    field->deleteBackward();
    EXPECT_EQ(field->text(), "张");
    using C = Recorder::Change;
    // Locations are UTF-16 offsets. "张" is one unit and "😀" a surrogate pair of two, so "a" goes
    // in at 3. Deleting "a" is {3, 1}, and deleting the emoji removes both units at once as {1,
    // 2}.
    EXPECT_EQ(rec->changes, (std::vector<C>{{0, 0, "张"}, {1, 0, "😀"}, {3, 0, "a"}, {3, 1, ""}, {1, 2, ""}}));

    // A refusal keeps the text; the limit counts UTF-16 units.
    rec->maxLength = 2;
    field->insertText("😀");  // 1 + 2 > 2
    EXPECT_EQ(field->text(), "张");
    field->insertText("三");
    EXPECT_EQ(field->text(), "张三");

    // From here on, changes holds 7 entries: the 5 above, the refused emoji and "三".
    int changed = 0;
    field->addAction(ControlEvent::EditingChanged, [&] { ++changed; });
    field->setText("");  // programmatic: nobody is asked
    // The return key only reaches textFieldShouldReturn. It adds no change entry and does not fire
    // EditingChanged, as the counts below confirm.
    field->insertText("\n");
    EXPECT_EQ(rec->returns, 1);
    EXPECT_EQ(changed, 0);
    field->deleteBackward();  // nothing to delete: nobody is asked
    EXPECT_EQ(rec->changes.size(), 7u);
}

TEST(TextField, BeginAndEndEditingAskTheDelegate) {
    auto window = View::make<Window>(Rect{0, 0, 320, 480});
    auto field = View::make<TextField>(Rect{0, 0, 200, 40});
    window->addSubview(field);
    auto rec = std::make_shared<Recorder>();
    field->setDelegate(rec);
    // The point (10, 10) lies inside the field, so the tap asks the delegate whether to begin
    // editing.
    rec->allowBegin = false;
    window->tap({10, 10});
    EXPECT_FALSE(field->isFirstResponder());
    rec->allowBegin = true;
    window->tap({10, 10});
    EXPECT_TRUE(field->isFirstResponder());
    rec->allowEnd = false;
    EXPECT_FALSE(field->resignFirstResponder());
    EXPECT_TRUE(field->isEditing());
    rec->allowEnd = true;
    EXPECT_TRUE(field->resignFirstResponder());
    // Only the allowed begin and the allowed end are counted. The refused tap and the refused
    // resign reach neither did-callback.
    EXPECT_EQ(rec->began, 1);
    EXPECT_EQ(rec->ended, 1);
}

TEST(TextField, LeftViewClearButtonAndSecureText) {
    auto window = View::make<Window>(Rect{0, 0, 320, 480});
    auto field = View::make<TextField>(Rect{0, 0, 200, 40});
    window->addSubview(field);
    field->setLeftView(View::make(Rect{0, 0, 10, 40}));
    field->setLeftViewMode(TextFieldViewMode::Always);
    field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    field->setPlaceholder("请输入手机号");
    EXPECT_EQ(field->visibleText(), "请输入手机号");
    field->layoutIfNeeded();
    EXPECT_EQ(field->leftView()->frame(), (Rect{0, 0, 10, 40}));
    // The 10-point left view takes its own width from the left, leaving 200 - 10 = 190 for text.
    EXPECT_EQ(field->textRectForBounds(field->bounds()), (Rect{10, 0, 190, 40}));

    field->becomeFirstResponder();
    field->insertText("138");
    EXPECT_TRUE(field->isClearButtonShown());
    // The clear button, shown only while editing with text, takes 190 - 166 = 24 more points from
    // the right.
    EXPECT_EQ(field->textRectForBounds(field->bounds()), (Rect{10, 0, 166, 40}));
    Rect clear = field->clearButtonRectForBounds(field->bounds());
    // Tapping the middle of the clear button's rect empties the field.
    window->tap({clear.midX(), clear.midY()});
    EXPECT_EQ(field->text(), "");

    field->setSecureTextEntry(true);
    field->insertText("a😀");
    // One bullet per character, not per UTF-16 unit: "a😀" is three units but shows as two bullets.
    EXPECT_EQ(field->visibleText(), "\u2022\u2022");
}

TEST(TextView, TypesLinesAndAsksItsDelegateInUtf16) {
    struct Limit : TextViewDelegate {
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        bool shouldChangeTextInRange(TextView& v, std::size_t loc, std::size_t len,
                                     const std::string& r) override {
            ranges.emplace_back(loc, len);
            // Same rule as the field's Recorder, with a fixed limit of 4 UTF-16 units.
            return utf16Length(v.text()) - len + utf16Length(r) <= 4;
        }
    };
    auto window = View::make<Window>(Rect{0, 0, 320, 480});
    auto view = View::make<TextView>(Rect{0, 0, 200, 100});
    window->addSubview(view);
    auto limit = std::make_shared<Limit>();
    view->setDelegate(limit);
    window->tap({50, 50});
    ASSERT_TRUE(view->isFirstResponder());
    EXPECT_TRUE(window->isKeyboardVisible());
    view->insertText("意见");
    view->insertText("\n");
    view->insertText("😀");  // 3 + 2 > 4: refused
    view->deleteBackward();
    EXPECT_EQ(view->text(), "意见");
    // "意见" is 2 units, so "\n" goes in at 2 and the emoji is proposed at 3. The refused emoji is
    // still logged, and deleteBackward then removes the newline as {2, 1}.
    EXPECT_EQ(limit->ranges,
              (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {2, 0}, {3, 0}, {2, 1}}));
    view->setEditable(false);
    // A view that is not editable ignores typed text.
    view->insertText("x");
    EXPECT_EQ(view->text(), "意见");
}

// The focused field draws a cursor at the end of its text, blinking every half second on the
// loop's clock; typing moves it and shows it at once; a field that is not focused draws none.
TEST(TextField, TheFocusedFieldDrawsABlinkingCursorAtTheEndOfItsText) {
    // With the virtual clock, time moves only through advance, so each blink step below is exact.
    RunLoop::main().useVirtualClock();
    auto window = View::make<Window>(Rect{0, 0, 320, 480});
    auto field = View::make<TextField>(Rect{10, 10, 200, 40});
    field->setFont(Font::systemFont(16));
    window->addSubview(field);
    // The blue of the cursor within a column of the field, in window pixels at 2x.
    auto cursorColumns = [&] {
        auto picture = Renderer::renderToBitmap(*window, 2);
        std::vector<int> columns;
        // The field spans points 10 to 210 by 10 to 50, which is pixels 20 to 420 by 20 to 100 at
        // 2x. Each column is reported once, at its first pixel with the cursor's blue.
        for (int x = 20; x < 420; ++x) {
            for (int y = 20; y < 100; ++y) {
                const auto* p = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
                // Strong blue, little red and middling green. The dark placeholder and the white
                // background both fail this test.
                if (p[2] > 200 && p[0] < 60 && p[1] > 80 && p[1] < 160) {
                    columns.push_back(x);
                    break;
                }
            }
        }
        return columns;
    };
    EXPECT_TRUE(cursorColumns().empty());
    ASSERT_TRUE(field->becomeFirstResponder());
    auto empty = cursorColumns();
    ASSERT_FALSE(empty.empty());
    // At 2x, pixel 24 is within 2 points of the field's left edge at 10 points.
    EXPECT_LE(empty.front(), 24);  // at the start of the empty field
    EXPECT_LE(empty.size(), 5u);

    // Half a period per step: hidden after one, shown again after two.
    RunLoop::main().advance(TextField::kCaretBlinkSeconds);
    EXPECT_TRUE(cursorColumns().empty());
    RunLoop::main().advance(TextField::kCaretBlinkSeconds);
    EXPECT_FALSE(cursorColumns().empty());
    RunLoop::main().advance(TextField::kCaretBlinkSeconds);
    // The cursor is in its hidden phase here, so finding it right after typing shows that typing
    // makes it visible at once.
    field->insertText("13800");
    auto typed = cursorColumns();
    ASSERT_FALSE(typed.empty());
    // The field's left edge plus the typed text's width, in points, doubled for 2x pixels.
    const double textEnd = (10 + Font::systemFont(16).sizeOfText("13800").width) * 2;
    EXPECT_NEAR(typed.front(), textEnd, 3);

    ASSERT_TRUE(field->resignFirstResponder());
    EXPECT_TRUE(cursorColumns().empty());
    // Once the field has resigned, no number of blink periods brings the cursor back.
    RunLoop::main().advance(TextField::kCaretBlinkSeconds * 3);
    EXPECT_TRUE(cursorColumns().empty());
}

// A field keeps its shown text laid out from frame to frame; after any change to what is shown
// or how, the next frame matches a field drawn for the first time in that state.
TEST(TextFieldDrawing, KeptTextFollowsEveryChange) {
    // Each case starts from a field drawn in the before state, applies change, and compares the
    // redrawn frame with a new scene built with both applied.
    struct Case {
        const char* name;
        std::function<void(TextField&)> change;
        std::function<void(TextField&)> before = {};  // the field as first drawn, besides its placeholder
    } cases[] = {
        {"text typed over the placeholder", [](TextField& f) { f.setText("张三"); }},
        {"other placeholder", [](TextField& f) { f.setPlaceholder("请输入身份证号"); }},
        {"other font", [](TextField& f) { f.setFont(Font::systemFont(13)); }},
        {"centred", [](TextField& f) { f.setTextAlignment(TextAlignment::Center); }},
        {"wider",
         [](TextField& f) {
             // Same fractional origin as the scene, 200 to 260 points wide. At 2x the origin lands
             // on pixel 21 by 40.5, so y is off the pixel grid.
             f.setFrame({10.5, 20.25, 260, 40});
         }},
        {"other colour",
         [](TextField& f) {
             f.setText("abc");
             f.setTextColor({0.8, 0.1, 0.1, 1});
         }},
        {"long right-aligned text, wider",
         [](TextField& f) {
             f.setFrame({10.5, 20.25, 260, 40});
         },
         [](TextField& f) {
             f.setText("一二三四五六七八九十一二三四五六七八九十");
             f.setTextAlignment(TextAlignment::Right);
         }},
        {"long text, now right-aligned", [](TextField& f) { f.setTextAlignment(TextAlignment::Right); },
         [](TextField& f) { f.setText("一二三四五六七八九十一二三四五六七八九十"); }},
        {"hidden entry",
         [](TextField& f) {
             f.setText("secret");
             f.setSecureTextEntry(true);
         }},
    };
    // Builds a white window holding a placeholder field at a fractional origin, then applies
    // before and change if they are set. An empty function skips its step.
    auto scene = [](const std::function<void(TextField&)>& before,
                    const std::function<void(TextField&)>& change) {
        auto window = View::make<Window>(Rect{0, 0, 300, 80});
        window->setBackgroundColor(Color::whiteColor());
        auto field = View::make<TextField>(Rect{10.5, 20.25, 200, 40});
        field->setPlaceholder("请输入姓名");
        window->addSubview(field);
        if (before) before(*field);
        if (change) change(*field);
        return std::pair{window, field};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built without the change, so the first frames lay out the earlier state.
        auto [window, field] = scene(c.before, {});
        // Two frames, so the field has drawn and kept its layout before the change.
        for (int frame = 0; frame < 2; ++frame) Renderer::renderToBitmap(*window, 2);
        c.change(*field);
        // Asks for a redraw explicitly, so the kept frame is not missed when the change alone
        // marks nothing dirty.
        field->setNeedsDisplay();
        const Bitmap kept = Renderer::renderToBitmap(*window, 2);
        auto fresh = scene(c.before, c.change);
        // Byte-for-byte equality of RGBA: any difference in glyph position, wrapping, colour or
        // clipping fails the case.
        EXPECT_TRUE(kept.rgba == Renderer::renderToBitmap(*fresh.first, 2).rgba);
    }
}
