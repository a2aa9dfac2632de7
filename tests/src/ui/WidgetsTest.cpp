/*
 * Checks the app's small widgets one at a time: button and field styling, layout rectangles worked
 * out from frames, device names, views drawn and read back pixel by pixel, the check box's taps
 * and touch handling, and table cells' layouts. Drawn views go through Renderer::renderToBitmap
 * and are read with at(). Touch checks put the widget in a fresh key window and tap in window
 * coordinates.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "kit/foundation/Log.h"
#include "kit/render/Renderer.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/Image.h"
#include "kit/ui/Window.h"
#include "ui/CheckBox.h"
#include "ui/DeviceType.h"
#include "ui/MainTableViewCell.h"
#include "ui/MyButton.h"
#include "ui/MyLayer.h"
#include "ui/MyMainButton.h"
#include "ui/QQButton.h"
#include "ui/QQField.h"
#include "ui/QfInfoView.h"
#include "ui/StandardBlue.h"
#include "ui/TavroAlertViewStyleKit.h"
#include "ui/TemporaryTableViewCell.h"

namespace {

struct Rgba {
    int r, g, b, a;
    // The defaulted comparison lets whole pixels be compared in EXPECT_EQ.
    bool operator==(const Rgba&) const = default;
};

Rgba at(const kit::Bitmap& bitmap, int x, int y) {
    // Rows are width * 4 bytes long. In a 100-wide bitmap, pixel (50, 39) starts at byte (39 * 100
    // + 50) * 4 = 15800. The cast to size_t comes before the multiply so large bitmaps do not
    // overflow int.
    const std::size_t i = (static_cast<std::size_t>(y) * bitmap.width + x) * 4;
    return {bitmap.rgba[i], bitmap.rgba[i + 1], bitmap.rgba[i + 2], bitmap.rgba[i + 3]};
}

bool isWhite(Rgba p) {
    // Alpha is not checked, so any fully white pixel counts whatever its opacity.
    return p.r == 255 && p.g == 255 && p.b == 255;
}

}  // namespace

TEST(QQButton, BlueWithWhiteTitlePressedWhiteWithBlueTitle) {
    int taps = 0;
    auto button = QQButton::make(kit::Rect(20, 30, 200, 40), "下一步", [&] { ++taps; });

    auto normal = button->backgroundImage(kit::kControlStateNormal);
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->size().width, 200);
    EXPECT_EQ(normal->size().height, 40);
    // 260/255 blue is drawn as full blue.
    EXPECT_EQ(normal->pixel(100, 20), (kit::Color{25 / 255.0, 145 / 255.0, 1, 1}));
    // Opposite corners match, so the fill reaches the edges uniformly rather than being a centred
    // shape.
    EXPECT_EQ(normal->pixel(0, 0), normal->pixel(199, 39));
    EXPECT_EQ(button->currentTitle(), "下一步");
    EXPECT_EQ(button->currentTitleColor(), kit::Color::whiteColor());

    button->setHighlighted(true);
    EXPECT_EQ(button->currentBackgroundImage()->pixel(100, 20), kit::Color::whiteColor());
    EXPECT_EQ(button->currentTitleColor(), kStandardBlue);
    // Highlighting is switched off again so the taps below start from the normal state.
    button->setHighlighted(false);

    EXPECT_TRUE(button->clipsToBounds());
    EXPECT_EQ(button->cornerRadius(), 5);
    EXPECT_EQ(button->borderWidth(), 0.5);
    EXPECT_EQ(button->borderColor(), kStandardBlue);

    auto window = std::make_shared<kit::Window>(kit::Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    window->addSubview(button);
    // (120, 50) lies inside the frame (20, 30, 200, 40), and (10, 10) lies outside it, so the
    // count stays at one.
    window->tap({120, 50});
    EXPECT_EQ(taps, 1);
    window->tap({10, 10});
    EXPECT_EQ(taps, 1);
}

TEST(QQField, StyledFieldIndentsClearsWhileEditingAndUsesEighteenPoints) {
    auto field = QQField::make(kit::Rect(0, 0, 300, 44), "请输入手机号");
    EXPECT_EQ(field->placeholder(), "请输入手机号");
    ASSERT_TRUE(field->leftView());
    EXPECT_EQ(field->leftView()->frame().width(), 10);
    EXPECT_EQ(field->leftView()->frame().height(), 40);
    EXPECT_EQ(field->leftViewMode(), kit::TextFieldViewMode::Always);
    EXPECT_EQ(field->clearButtonMode(), kit::TextFieldViewMode::WhileEditing);
    EXPECT_EQ(field->font().pointSize(), 18);
    EXPECT_EQ(field->backgroundColor(), kit::Color::clear());
    // Text starts at x = 10, just past the 10-point-wide left view.
    EXPECT_EQ(field->textRectForBounds(field->bounds()).x(), 10);
}

TEST(QQField, EveryFieldDrawsOnlyAFaintLineOnItsBottomEdge) {
    // A plain field: none of the styling, just the line the class draws.
    auto plain = std::make_shared<QQField>(kit::Rect(0, 0, 100, 40));
    EXPECT_FALSE(plain->leftView());
    EXPECT_EQ(plain->clearButtonMode(), kit::TextFieldViewMode::Never);

    // Scale 1 makes each pixel one point, so row 39 is the field's last point row.
    auto bitmap = kit::Renderer::renderToBitmap(*plain, 1);
    ASSERT_EQ(bitmap.height, 40);
    // The line sits on y = 40, so only its upper half (row 39) shows, faintly.
    for (int x : {0, 50, 99}) {
        Rgba line = at(bitmap, x, 39);
        EXPECT_FALSE(isWhite(line)) << x;
        EXPECT_GT(line.r, 200) << x;  // grey at alpha 0.2, half covered: faint
    }
    // Row 37 sits just above the line, showing it spreads no further up.
    for (int y : {0, 20, 37}) EXPECT_TRUE(isWhite(at(bitmap, 50, y))) << y;
}

TEST(MyButton, ImageAboveTitleFromTheFrameAlone) {
    auto button = MyButton::make(kit::Rect(7, 9, 80, 100));
    const kit::Rect anyContent(3, 3, 10, 10);
    // The content rectangle passed in plays no part. From the 80 x 100 frame, the 25 x 25 image is
    // centred at (80 - 25) / 2 = 27.5, and the title starts at 20 + 25 = 45 across the full width.
    const kit::Rect image = button->imageRectForContentRect(anyContent);
    const kit::Rect title = button->titleRectForContentRect(anyContent);
    EXPECT_EQ(image.x(), 27.5);
    EXPECT_EQ(image.y(), 20);
    EXPECT_EQ(image.width(), 25);
    EXPECT_EQ(image.height(), 25);
    EXPECT_EQ(title.x(), 0);
    EXPECT_EQ(title.y(), 45);
    EXPECT_EQ(title.width(), 80);
    EXPECT_EQ(title.height(), 25);
    EXPECT_EQ(button->titleLabel()->textAlignment(), kit::TextAlignment::Center);

    button->setTitle("客服");
    button->layoutIfNeeded();
    // Laying out with a real title places the label at the same y = 45 the rectangle method gives.
    EXPECT_EQ(button->titleLabel()->frame().y(), 45);
}

TEST(DeviceType, NamesKnownMachinesAndReturnsOthersUnchanged) {
    struct Case {
        const char* machine;
        const char* name;
        bool logged;
    } cases[] = {
        {"iPhone3,1", "iPhone 4", false},   {"iPhone4,1", "iPhone 4S", false},
        {"iPhone5,4", "iPhone 5C", false},  {"iPhone7,1", "iPhone 6Plus", false},
        {"x86_64", "Simulator", false},     {"iPad2,5", "iPad mini", false},
        {"iPhone6,1", "iPhone6,1", true},   {"iPhone5,1", "iPhone5,1", true},
        {"iPhone3,1 ", "iPhone3,1 ", true},
    };
    for (const auto& c : cases) {
        // Capture is restarted for each case so the log check sees only that case's lines. The
        // trailing-space machine shows names are matched exactly.
        kit::Log::startCapture();
        EXPECT_EQ(DeviceType::deviceString(c.machine), c.name) << c.machine;
        EXPECT_EQ(kit::Log::capturedContains(std::string("NOTE: Unknown device type: ") + c.machine),
                  c.logged)
            << c.machine;
        kit::Log::stopCapture();
    }
    // The device in use: the default phone profile is an "iPhone7,2".
    EXPECT_EQ(DeviceType::deviceString(), "iPhone 6");
}

TEST(QfInfoView, DrawsItsTextWrappedWithinItsWidth) {
    const std::string text = "本应用仅用于身份核验，所有信息均按国家规定保存，请放心使用。";
    auto view = QfInfoView::make(kit::Rect(0, 0, 120, 200), text);
    EXPECT_EQ(view->content(), text);
    auto bitmap = kit::Renderer::renderToBitmap(*view, 1);

    auto inkInRows = [&](int from, int to) {
        // Reports whether any pixel in rows [from, to) is not white.
        for (int y = from; y < to; ++y) {
            for (int x = 0; x < bitmap.width; ++x) {
                if (!isWhite(at(bitmap, x, y))) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(inkInRows(0, 20));   // the first line at the top
    EXPECT_TRUE(inkInRows(40, 60));  // wrapped onto further lines within 120 points
    // The last 50 rows stay blank, so the text wraps into lines rather than filling the view's
    // height.
    EXPECT_FALSE(inkInRows(150, 200));
}

TEST(CheckBox, TapsFlipItAndCheckedMeansNotSelected) {
    auto box = CheckBox::make();
    box->setFrame({10, 10, 30, 30});
    ASSERT_TRUE(box->image());
    EXPECT_EQ(box->image()->name(), "check_icon.png");
    EXPECT_EQ(box->image()->size().width, 16);
    ASSERT_TRUE(box->image(kit::kControlStateSelected));
    // The selected state shows the unchecked icon, so being selected means being unchecked;
    // setChecked below sets selection to the opposite.
    EXPECT_EQ(box->image(kit::kControlStateSelected)->name(), "uncheck_icon.png");
    EXPECT_FALSE(box->isSelected());

    auto window = std::make_shared<kit::Window>(kit::Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    window->addSubview(box);
    window->tap({25, 25});
    EXPECT_TRUE(box->isSelected());
    EXPECT_EQ(box->currentImage()->name(), "uncheck_icon.png");
    window->tap({25, 25});
    EXPECT_FALSE(box->isSelected());
    // A tap outside the box's frame leaves its state alone.
    window->tap({100, 100});
    EXPECT_FALSE(box->isSelected());

    box->setChecked(true);
    EXPECT_FALSE(box->isSelected());
    box->setChecked(false);
    EXPECT_TRUE(box->isSelected());
}

// A second finger coming down elsewhere cuts a plain button's tap short; the box keeps its tap,
// and the two fingers reach no one.
TEST(CheckBox, TakesItsTouchExclusively) {
    auto window = std::make_shared<kit::Window>(kit::Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    auto box = CheckBox::initWithDelegate({});
    box->setFrame({10, 10, 30, 30});
    window->addSubview(box);
    int plainTaps = 0;
    auto plain = std::make_shared<kit::Button>(kit::Rect(10, 60, 30, 30));
    plain->addAction(kit::ControlEvent::TouchUpInside, [&] { ++plainTaps; });
    window->addSubview(plain);
    int pinches = 0;
    auto area = std::make_shared<kit::View>(kit::Rect(100, 100, 200, 200));
    area->addGestureRecognizer(
        kit::PinchGestureRecognizer::make([&](kit::PinchGestureRecognizer&) { ++pinches; }));
    window->addSubview(area);

    auto tapWithASecondFinger = [&](kit::Point at) {
        // One finger goes down on a control, a second pinches in the area, and only then is the
        // first finger lifted.
        window->sendTouch(kit::TouchPhase::Began, at);
        window->sendPinch(kit::TouchPhase::Began, {200, 200}, 1);
        window->sendPinch(kit::TouchPhase::Moved, {200, 200}, 1.5);
        window->sendPinch(kit::TouchPhase::Ended, {200, 200}, 1.5);
        window->sendTouch(kit::TouchPhase::Ended, at);
    };
    EXPECT_TRUE(box->isExclusiveTouch());
    // On the box the tap still toggles it and the pinch gets nothing; on the plain button at (25,
    // 75) the pinch is recognised and the tap is cut short.
    tapWithASecondFinger({25, 25});
    EXPECT_TRUE(box->isSelected());
    EXPECT_EQ(pinches, 0);
    tapWithASecondFinger({25, 75});
    EXPECT_EQ(plainTaps, 0);
    EXPECT_GT(pinches, 0);
}

TEST(MyMainButton, ImageAndTitleFollowTheContentRectangle) {
    MyMainButton button(kit::Rect(0, 0, 120, 80));
    EXPECT_EQ(button.imageRectForContentRect({10, 0, 100, 80}), kit::Rect(40, 13, 36, 36));
    // The title keeps the content rectangle's x and width, 10 and 100, and ends at y = 48 + 30 =
    // 78.
    EXPECT_EQ(button.titleRectForContentRect({10, 0, 100, 80}), kit::Rect(10, 48, 100, 30));
}

TEST(TemporaryTableViewCell, IconNameAndArrowWithinTheRow) {
    // Both row widths are tried, so the arrow must stay inside the row and within 40 points of its
    // edge at each size.
    for (double width : {375.0, 320.0}) {
        auto cell = std::make_shared<TemporaryTableViewCell>();
        cell->setFrame({0, 0, width, 50});
        cell->setImageName("wenti25");
        cell->nameLabel()->setText("常见问题");
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->imageName(), "wenti25");
        ASSERT_TRUE(cell->cellImage()->image());
        EXPECT_EQ(cell->cellImage()->image()->name(), "wenti25");
        EXPECT_EQ(cell->textLabel()->font(), kit::Font::systemFont(17));
        EXPECT_EQ(cell->textLabel()->textColor(), kit::Color::darkGray());
        ASSERT_TRUE(cell->arrowView()->image());
        const kit::Rect arrow = cell->arrowView()->frame();
        EXPECT_LE(arrow.maxX(), width);
        EXPECT_GT(arrow.x(), width - 40);
        EXPECT_NEAR(arrow.midY(), 25, 0.5);
        EXPECT_LE(cell->nameLabel()->frame().maxX(), arrow.x());
        EXPECT_GE(cell->nameLabel()->frame().x(), cell->cellImage()->frame().maxX());
    }
}

TEST(MainTableViewCell, ThreeHiddenButtonsAndTheVenueLines) {
    auto cell = std::make_shared<MainTableViewCell>();
    cell->setFrame({0, 0, 320, MainTableViewCell::kRowHeight});
    cell->layoutIfNeeded();
    const char* titles[] = {"应用", "网吧快递", "游戏资讯"};
    const char* images[] = {"ic_jingpinshouyou_nor", "ic_wangbakuaidi_nor", "ic_youxizixun_nor"};
    for (int tag = 1; tag <= 3; ++tag) {
        auto button = cell->button(tag);
        ASSERT_TRUE(button);
        EXPECT_EQ(cell->contentView()->viewWithTag(tag), button);
        EXPECT_TRUE(button->isHidden());
        EXPECT_EQ(button->currentTitle(), titles[tag - 1]);
        ASSERT_TRUE(button->currentImage());
        EXPECT_EQ(button->currentImage()->name(), images[tag - 1]);
        // Thirds of 320 are not exact, so the x of tag 2, about 106.67, is compared with
        // EXPECT_DOUBLE_EQ.
        EXPECT_DOUBLE_EQ(button->frame().x(), 320.0 / 3 * (tag - 1));
    }
    EXPECT_FALSE(cell->button(0));
    // Tags outside 1 to 3 give no button.
    EXPECT_FALSE(cell->button(4));
    EXPECT_EQ(cell->cellImage()->cornerRadius(), 5);
    EXPECT_EQ(cell->NetBarButton()->currentImage()->name(), "ic_weizhi_nor");
    EXPECT_LE(cell->NetBarButton()->frame().maxX(), 320);
    for (const auto& label :
         {cell->nameLabel(), cell->recommendLabel(), cell->placeLabel(), cell->priceLabel()}) {
        // rfind from position 0 equal to 0 means the font's name begins with "Helvetica".
        EXPECT_EQ(label->font().name().rfind("Helvetica", 0), 0u) << label->font().name();
        EXPECT_LE(label->frame().maxX(), cell->NetBarButton()->frame().x());
    }
}

TEST(MyLayer, DrawsTheBlueTriangleOnly) {
    auto view = std::make_shared<MyLayer>(kit::Rect(0, 0, 20, 20));
    view->setBackgroundColor(kit::Color::whiteColor());
    // At scale 2 each point covers 2 x 2 pixels, so pixel coordinates halve to the points noted
    // beside them.
    auto bitmap = kit::Renderer::renderToBitmap(*view, 2);
    const Rgba blue{0, 0, 255, 255};
    EXPECT_EQ(at(bitmap, 2, 16), blue);        // (1, 8) lies inside
    EXPECT_EQ(at(bitmap, 1, 18), blue);        // (0.5, 9)
    EXPECT_TRUE(isWhite(at(bitmap, 8, 4)));    // (4, 2) lies above the slope
    EXPECT_TRUE(isWhite(at(bitmap, 24, 24)));  // beyond the triangle
}

TEST(TavroAlertViewStyleKit, EveryStyleHasNoIcon) {
    // Styles 0 to 6 are each checked to give no image.
    for (long long style = 0; style <= 6; ++style)
        EXPECT_FALSE(TavroAlertViewStyleKit::imageOfStyle(style)) << style;
}
