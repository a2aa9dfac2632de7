/*
 * Lays out a fixed list of question titles as tappable buttons under a heading and hands the
 * tapped title to a weakly held delegate. Each button's tag is its index in titleArray_, which
 * buttonAction uses to find the title.
 */
#include "support/chat/input/DXQuestionView.h"

#include "kit/ui/Font.h"
#include "kit/ui/Label.h"

namespace {

constexpr const char* kQuestionsTitle = "常见问题";

}  // namespace

DXQuestionView::DXQuestionView(kit::Rect frame) : kit::View(frame) {
    // The titles are filled in the constructor so they exist before build lays them out.
    titleArray_ = {"怎么换照片啊？", "怎么拍照拍不了啊？", "怎么收不到验证码？",
                   "以前的手机号码丢了，我想换手机号怎么办？"};
}

std::shared_ptr<DXQuestionView> DXQuestionView::make(kit::Rect frame) {
    auto view = std::make_shared<DXQuestionView>(frame);
    view->build();
    return view;
}

void DXQuestionView::build() {
    double width = bounds().width();

    auto title = std::make_shared<kit::Label>(kit::Rect{20, 20, width - 40, 15});
    title->setText(kQuestionsTitle);
    title->setBackgroundColor(kit::Color::clear());
    title->setTextColor(kit::Color::gray());
    title->setFont(kit::Font::systemFont(14));
    addSubview(title);

    // Three columns with 10-point margins and gaps: at width 320 each button is about 93.3 wide,
    // at x 10, 113.3 and 216.7. Rows are 90 apart, so the fourth title starts a second row at y
    // 135 and ends at 215.
    double buttonWidth = (width - 40) / 3;
    for (std::size_t i = 0; i < titleArray_.size(); ++i) {
        double x = 10 + static_cast<double>(i % 3) * (buttonWidth + 10);
        double y = 45 + static_cast<double>(i / 3) * 90;
        auto button =
            std::make_shared<kit::Button>(kit::Rect{x, y, buttonWidth, 80}, kit::ButtonType::Custom);
        button->setTitle(titleArray_[i]);
        button->titleLabel()->setNumberOfLines(0);
        button->titleLabel()->setLineBreakMode(kit::LineBreakMode::WordWrap);
        button->titleLabel()->setFont(kit::Font::systemFont(14));
        button->setTag(static_cast<int>(i));
        // The button is ours: it cannot outlive the panel.
        kit::Button* raw = button.get();
        button->addAction(kit::ControlEvent::TouchUpInside, [this, raw] { buttonAction(*raw); });
        button->setBackgroundColor(kit::Color::rgb(0, 199, 176));
        button->setClipsToBounds(true);
        button->setCornerRadius(5);
        button->setBorderColor(kit::Color::rgb(0, 194, 170));
        addSubview(button);
    }
}

void DXQuestionView::buttonAction(const kit::Button& button) {
    auto d = delegate_.lock();
    int tag = button.tag();
    // A missing delegate or a tag outside the list does nothing.
    if (!d || tag < 0 || static_cast<std::size_t>(tag) >= titleArray_.size()) return;
    d->questionViewSeletedTitle(titleArray_[static_cast<std::size_t>(tag)]);
}
