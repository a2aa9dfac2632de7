/*
 * Shows one FAQ question, a one-point dividing line and the answer, plus a close control that pops
 * back to the navigation root. Each view is built lazily by its accessor, and each accessor first
 * builds the views above it, because its frame depends on theirs. The question and answer must
 * therefore be set before viewDidLoad or before the first accessor call. Setting them later leaves
 * the labels unchanged.
 */
#include "support/HelpAnswerViewController.h"

#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/NavigationController.h"
#include "support/HelpLevel.h"

void HelpAnswerViewController::viewDidLoad() {
    QQViewController::viewDidLoad();
    addNavBarWithTitle(HelpChain::kTitle, true, false, false,
                       kit::weakBlock(this, [](HelpAnswerViewController& self) {
                           if (auto nav = self.navigationController()) nav->pop(true);
                       }));
    // Added in top-to-bottom order; each accessor builds any view its frame depends on.
    view()->addSubview(titleLabel());
    view()->addSubview(cuttitle());
    view()->addSubview(contentLabel());
    view()->addSubview(GabackView());
}

void HelpAnswerViewController::GobacktoRootClicked() {
    // Goes back to the navigation stack's root, past every FAQ level in between. The back button
    // pops only one screen.
    if (auto nav = navigationController()) nav->popToRoot(true);
}

const std::shared_ptr<kit::Label>& HelpAnswerViewController::titleLabel() {
    if (!titleLabel_) {
        kit::Log::write(kit::format("标题:%@", question_));
        const double w = view()->bounds().width();
        // A 60-point box starting at 64 points from the top. Multi-line text that needs more
        // height than this is not given more room.
        titleLabel_ = std::make_shared<kit::Label>(kit::Rect(25, 64, w - 50, 60));
        titleLabel_->setNumberOfLines(0);
        titleLabel_->setTextAlignment(kit::TextAlignment::Left);
        titleLabel_->setText(question_);
        titleLabel_->setFont(kit::Font::named("Helvetica", 19));
    }
    return titleLabel_;
}

const std::shared_ptr<kit::View>& HelpAnswerViewController::cuttitle() {
    if (!cuttitle_) {
        const double w = view()->bounds().width();
        // The line sits at the title's bottom: 64 + 60 = 124.
        cuttitle_ = std::make_shared<kit::View>(kit::Rect(10, titleLabel()->frame().maxY(), w - 20, 1));
        cuttitle_->setBackgroundColor(kit::Color::white(0, 1));
    }
    return cuttitle_;
}

const std::shared_ptr<kit::Label>& HelpAnswerViewController::contentLabel() {
    if (!contentLabel_) {
        kit::Log::write(kit::format("回答:%@", answer_));
        const kit::Size v = view()->bounds().size;
        const double lineBottom = cuttitle()->frame().maxY();
        contentLabel_ = std::make_shared<kit::Label>(
            kit::Rect(10, lineBottom + 15, v.width - 20, v.height - lineBottom + 15));
        contentLabel_->setNumberOfLines(0);
        contentLabel_->setTextAlignment(kit::TextAlignment::Left);
        contentLabel_->setTextColor(kit::Color::gray());
        contentLabel_->setText(answer_);
        // Fitted in the label's own font first; the smaller face set after keeps that height.
        contentLabel_->sizeToFit();
        contentLabel_->setFont(kit::Font::named("Helvetica", 16));
    }
    return contentLabel_;
}

const std::shared_ptr<kit::View>& HelpAnswerViewController::GabackView() {
    if (!GabackView_)
        GabackView_ = HelpChain::makeCloseControl(
            kit::weakCall(this, &HelpAnswerViewController::GobacktoRootClicked), GobackimageView_);
    return GabackView_;
}

const std::shared_ptr<kit::ImageView>& HelpAnswerViewController::GobackimageView() {
    // Builds the close control first, because that call is what creates the image.
    GabackView();
    return GobackimageView_;
}
