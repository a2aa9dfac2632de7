/*
 * Builds a modal alert that runs as a child view controller. build creates the panel, labels and
 * dimming shade. addTextField and addButton append controls and grow windowHeight_ by each row.
 * showTitle fills the texts, attaches the shade and panel to the host screen, colours controls by
 * style, arms an optional auto-close timer and animates in. hideView fades both out and detaches
 * them. shown_ and closed_ let show and hide each take effect once, and the responder that show
 * returns forwards title, subtitle and close to its alert.
 */
#include "ui/TavroAlertView.h"

#include <cmath>
#include <string_view>

#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Value.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/Font.h"

namespace {

// Each of the two entry steps and the closing fade lasts this long.
constexpr double kAnimationSeconds = 0.2;
// How far panelTop lifts the panel while a field is being edited.
constexpr double kEditingLift = 80;
const kit::Color kTitleColor = kit::Color::rgb(77, 77, 77);
const kit::Color kAccountColor = kit::Color::rgb(40, 102, 191);

kit::Font font(double size) {
    return kit::Font::named("HelveticaNeue", size);
}

// White space and line ends at either end, as the platform's trimming sees them (ASCII white
// space, no-break space and the ideographic space).
std::string trimmed(const std::string& text) {
    // Reports whether a white-space character starts at `at`, and its byte width;
    // std::string::compare clamps the length at the end, so a short tail simply does not match.
    auto isSpaceAt = [&](std::size_t at, std::size_t& width) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        // '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            width = 1;
            return true;
        }
        if (text.compare(at, 2, "\xC2\xA0") == 0) {
            width = 2;
            return true;
        }
        if (text.compare(at, 3, "\xE3\x80\x80") == 0) {
            width = 3;
            return true;
        }
        return false;
    };
    // The leading skip steps over white space of any of the three widths.
    std::size_t begin = 0, width = 0;
    while (begin < text.size() && isSpaceAt(begin, width)) begin += width;
    std::size_t end = text.size();
    // Works back from the end one character at a time: the step back lands on the lead byte, which
    // counts only if its white space ends exactly at `end`. Example: "a" then a three-byte space,
    // size 4: start goes 3, 2, 1; width 3 and 1 + 3 = 4, so end becomes 1 and "a" is returned.
    while (end > begin) {
        // Step back over one character (UTF-8 continuation bytes included).
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        if (!isSpaceAt(start, width) || start + width != end) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// The timer of the last alert shown with a duration: a later one stops it. The alert owns its
// timer, so a closed and released alert leaves nothing behind.
std::weak_ptr<kit::Timer>& durationTimer() {
    static std::weak_ptr<kit::Timer> timer;
    return timer;
}

}  // namespace

// --- TavroAlertViewResponder -------------------------------------------------------------------

void TavroAlertViewResponder::setTitletitle(const std::string& title) {
    if (alertview) alertview->labelTitle()->setText(title);
}

void TavroAlertViewResponder::setSubTitle(const std::string& subTitle) {
    // Writes the text view directly, without the formatting block or the height fitting that
    // showTitle applies.
    if (alertview) alertview->viewText()->setText(subTitle);
}

void TavroAlertViewResponder::close() {
    if (alertview) alertview->hideView();
}

// --- TavroAlertView ----------------------------------------------------------------------------

std::shared_ptr<TavroAlertView> TavroAlertView::make() {
    auto alert = std::make_shared<TavroAlertView>();
    // Built after construction and owned by a shared pointer, which showTitle and hideView need
    // for shared_from_this.
    alert->build();
    return alert;
}

TavroAlertView::TavroAlertView() = default;

// An unknown style gives no colour, and the controls then keep their own.
std::optional<kit::Color> TavroAlertView::styleColor(long long style) {
    switch (style) {
        case kSuccess:
            return kit::Color::rgb(34, 181, 115);
        case kError:
            return kit::Color::rgb(193, 39, 45);
        case kNotice:
            return kit::Color::rgb(114, 115, 117);
        case kWarning:
            return kit::Color::rgb(255, 209, 16);
        case kInfo:
        case kEdit:
            return kit::Color::rgb(40, 102, 191);
        default:
            return std::nullopt;
    }
}

void TavroAlertView::build() {
    // Starting sizes; addTextField, addButton and showTitle adjust them from here, and layoutAlert
    // reads them.
    windowWidth_ = kWindowWidth;
    windowHeight_ = kWindowHeight;
    textHeight_ = kTextHeight;
    auto root = std::make_shared<kit::View>(kit::Rect(0, 0, windowWidth_, windowHeight_));
    root->setBackgroundColor(kit::Color::clear());
    setView(root);

    labelTitle_ = std::make_shared<kit::Label>();
    labelText_ = std::make_shared<kit::Label>();
    labelPassWord_ = std::make_shared<kit::Label>();
    viewText_ = std::make_shared<kit::TextView>();
    contentView_ = std::make_shared<kit::View>();
    root->addSubview(contentView_);
    contentView_->addSubview(labelTitle_);
    contentView_->addSubview(labelText_);
    contentView_->addSubview(labelPassWord_);
    contentView_->addSubview(viewText_);

    contentView_->setBackgroundColor(kit::Color::whiteColor());
    contentView_->setCornerRadius(8);
    contentView_->setClipsToBounds(true);
    contentView_->setBorderWidth(0.5);
    contentView_->setBorderColor(kit::Color::rgb(204, 204, 204));

    labelTitle_->setNumberOfLines(1);
    labelTitle_->setTextAlignment(kit::TextAlignment::Center);
    labelTitle_->setFont(font(20));
    labelTitle_->setTextColor(kTitleColor);

    for (const auto& label : {labelText_, labelPassWord_}) {
        label->setNumberOfLines(1);
        label->setTextAlignment(kit::TextAlignment::Left);
        label->setFont(font(14));
        label->setTextColor(kAccountColor);
    }

    // Read-only: the text view only shows the subtitle.
    viewText_->setEditable(false);
    viewText_->setTextAlignment(kit::TextAlignment::Left);
    viewText_->setFont(font(14));
    viewText_->setTextColor(kTitleColor);
    viewText_->setBackgroundColor(kit::Color::clear());

    const auto screen = kit::Device::current();
    // Sized to the screen here and to the host's bounds at show; the autoresizing mask keeps it
    // covering the host when the host resizes.
    shadowView_ = std::make_shared<kit::View>(kit::Rect(0, 0, screen.width, screen.height));
    shadowView_->setBackgroundColor(kit::Color::black());
    shadowView_->setAutoresizingMask(kit::kFlexibleWidth | kit::kFlexibleHeight);
}

std::shared_ptr<kit::TextField> TavroAlertView::addTextField(const std::string& placeholder) {
    // One 40-point row per field, the same step layoutAlert uses.
    windowHeight_ += 40;
    auto field = std::make_shared<kit::TextField>();
    field->setBorderStyle(kit::TextBorderStyle::RoundedRect);
    field->setFont(font(13));
    field->setClearButtonMode(kit::TextFieldViewMode::WhileEditing);
    field->setClipsToBounds(true);
    field->setBorderWidth(1);
    field->setKeyboardType(kit::KeyboardType::ASCIICapable);
    // Plain entry at first; textFieldDidBeginEditing switches the last field added to hidden
    // entry.
    field->setSecureTextEntry(false);
    field->setDelegate(std::weak_ptr<kit::TextFieldDelegate>(kit::weakOf(this)));
    // txt_ always names the last field added, the only one shouldChangeCharactersInRange limits.
    txt_ = field;
    if (!placeholder.empty()) field->setPlaceholder(placeholder);
    contentView_->addSubview(field);
    inputs_.push_back(field);
    return field;
}

std::shared_ptr<TavroButton> TavroAlertView::addButton(const std::string& title) {
    // 45 points per button, the same step layoutAlert uses.
    windowHeight_ += 45;
    auto button = std::make_shared<TavroButton>();
    button->setClipsToBounds(true);
    button->setTitle(title);
    button->titleLabel()->setFont(kit::Font::named("HelveticaNeue-Bold", 14));
    button->setTitleColor(kit::Color::whiteColor());
    contentView_->addSubview(button);
    buttons_.push_back(button);
    return button;
}

std::shared_ptr<TavroButton> TavroAlertView::addButton(const std::string& title,
                                                       std::function<void()> actionBlock) {
    auto button = addButton(title);
    button->actionType = TavroButton::kBlock;
    button->actionBlock = std::move(actionBlock);
    // Presses reach buttonTapped, which runs the block and then closes the alert.
    connect(button);
    return button;
}

void TavroAlertView::connect(const std::shared_ptr<TavroButton>& button) {
    // Weak, so the button's own action does not hold the button.
    std::weak_ptr<TavroButton> weakButton = button;
    button->addAction(kit::ControlEvent::TouchUpInside,
                      kit::weakBlock(this, [weakButton](TavroAlertView& alert) {
                          if (auto pressed = weakButton.lock()) alert.buttonTapped(*pressed);
                      }));
}

void TavroAlertView::showEdit(const std::shared_ptr<kit::ViewController>& screen, const std::string& title,
                              const std::string& subTitle, const std::string& titleText,
                              const std::string& closeButtonTitle, double duration) {
    // The arguments are passed on in another order: the duration comes before the close button's
    // title.
    showTitle(screen, title, subTitle, titleText, duration, closeButtonTitle, kEdit);
}

std::shared_ptr<TavroAlertViewResponder> TavroAlertView::showTitle(
    const std::shared_ptr<kit::ViewController>& screen, const std::string& title, const std::string& subTitle,
    const std::string& titleText, double duration, const std::string& completeText, long long style) {
    auto self = std::static_pointer_cast<TavroAlertView>(shared_from_this());
    // A null screen or a second show changes nothing but still returns a responder for this alert.
    if (!screen || shown_) return std::make_shared<TavroAlertViewResponder>(self);
    shown_ = true;

    // Starts invisible; the entry animation fades it in.
    view()->setAlpha(0);
    rootViewController_ = screen;
    auto& host = *screen->view();
    shadowView_->setFrame(host.bounds());
    host.addSubview(shadowView_);
    host.addSubview(view());
    // hideView's completion takes all three attachments back.
    screen->addChildViewController(self);

    // The style icons draw nothing, so the style only colours the fields and buttons.
    const auto color = styleColor(style);

    // A text that is only white space is skipped, and its label keeps what it had.
    if (!trimmed(title).empty()) labelTitle_->setText(title);
    if (!trimmed(titleText).empty()) {
        labelText_->setText(titleText);
        // The password caption shows only together with a caption text for the field row.
        labelPassWord_->setText(kPasswordCaption);
    }
    if (!trimmed(subTitle).empty()) {
        viewText_->setText(attributedFormatBlock_ ? attributedFormatBlock_(subTitle) : subTitle);
        // Measured at the text view's width, W - 24, on the text before formatting.
        const double measured = viewText_->font().sizeOfText(subTitle, windowWidth_ - 24).height;
        // Capped at kTextHeight, rounded up, plus 10: a measured 33.2 gives 44. The panel only
        // shrinks: when 44 is less than textHeight_, windowHeight_ drops by the difference.
        const double needed = std::ceil(std::min(measured, kTextHeight)) + 10;
        if (needed < textHeight_) {
            windowHeight_ -= textHeight_ - needed;
            textHeight_ = needed;
        }
    }
    // Playing needs a player made by setSoundURL; a URL whose player could not be made only logs.
    if (!soundURL_.empty()) {
        if (audioPlayer_)
            audioPlayer_->play();
        else
            kit::Log::write("You need to set your sound file first");
    }
    // The close button is added here, after the caller's buttons, so it is the last row, and its
    // height is counted before layout.
    if (!completeText.empty())
        addButton(completeText, self, &TavroAlertView::hideView);

    for (const auto& field : inputs_) {
        // With no colour for the style, borders and backgrounds stay as they were set.
        if (color) field->setBorderColor(*color);
    }
    for (const auto& button : buttons_) {
        if (color) button->setBackgroundColor(*color);
        // Black titles on the warning yellow.
        if (style == kWarning) button->setTitleColor(kit::Color::black());
    }

    if (duration > 0) {
        // Only one auto-close is pending across all alerts: the previous alert's timer stops, and
        // that alert stays until it is closed some other way.
        if (auto earlier = durationTimer().lock()) earlier->invalidate();
        hideTimer_ = kit::Timer::once(duration, kit::weakCall(this, &TavroAlertView::hideView));
        durationTimer() = hideTimer_;
    }

    // Laid out before the animation, which reads view()'s frame.
    layoutAlert();
    // The shade starts fully opaque and fades to kShadowOpacity.
    shadowView_->setAlpha(1);
    // In two steps: the panel comes in 100 points above the middle of the screen, then settles.
    const kit::Point centre = host.center();
    kit::View::animate(
        kAnimationSeconds,
        [this, centre] {
            shadowView_->setAlpha(kShadowOpacity);
            const kit::Rect frame = view()->frame();
            view()->setFrame({frame.x(), centre.y - 100, frame.width(), frame.height()});
            view()->setAlpha(1);
        },
        kit::weakBlock<bool>(this, [centre](TavroAlertView& alert, bool) {
            // The second step starts when the first ends and moves the panel to the host's centre.
            kit::View::animate(kAnimationSeconds, [&alert, centre] { alert.view()->setCenter(centre); });
        }));
    return std::make_shared<TavroAlertViewResponder>(self);
}

void TavroAlertView::setSoundURL(const std::string& url) {
    soundURL_ = url;
    // A file URL becomes its path by dropping the seven-character scheme; any other string is
    // taken as a path.
    const std::string path = url.rfind("file://", 0) == 0 ? url.substr(7) : url;
    auto player = kit::AudioPlayer::create(path);
    // A player that could not be made leaves audioPlayer_ null, so showTitle logs instead of
    // playing.
    audioPlayer_ = player ? *player : nullptr;
}

void TavroAlertView::hideView() {
    // Hiding before show, or a second time, does nothing, so the timer, a tap outside and a button
    // press may all call this.
    if (!shown_ || closed_) return;
    closed_ = true;
    // Held by the completion, so the alert lives until it has detached itself.
    auto self = std::static_pointer_cast<TavroAlertView>(shared_from_this());
    // A closing alert takes no more presses (it is at alpha 0 from now on). The close button's
    // target is the alert itself, so keeping the targets would keep every closed alert.
    for (const auto& button : buttons_) button->targetAction = nullptr;
    // Ends any editing in the panel before the fade.
    view()->endEditing();
    kit::View::animate(
        kAnimationSeconds,
        [this] {
            shadowView_->setAlpha(0);
            view()->setAlpha(0);
        },
        [self](bool) {
            self->shadowView_->removeFromSuperview();
            self->view()->removeFromSuperview();
            self->removeFromParentViewController();
        });
}

void TavroAlertView::setShouldDismissOnTapOutside(bool dismiss) {
    shouldDismissOnTapOutside_ = dismiss;
    // The recognizer is made only once; switching dismissal off later keeps it, and handleTap
    // checks the flag.
    if (dismiss && !gestureRecognizer_) {
        gestureRecognizer_ = kit::TapGestureRecognizer::make(kit::weakBlock<kit::TapGestureRecognizer&>(
            this, [](TavroAlertView& alert, kit::TapGestureRecognizer&) { alert.handleTap(); }));
        shadowView_->addGestureRecognizer(gestureRecognizer_);
    }
}

void TavroAlertView::handleTap() {
    if (shouldDismissOnTapOutside_) hideView();
}

void TavroAlertView::buttonTapped(TavroButton& button) {
    // The action may show another alert or drop every outside reference to this one.
    auto self = std::static_pointer_cast<TavroAlertView>(shared_from_this());
    switch (button.actionType) {
        case TavroButton::kBlock:
            if (button.actionBlock) button.actionBlock();
            break;
        case TavroButton::kTargetSelector:
            // Called through a copy: the close button's own action closes the alert, which lets
            // the buttons' targets go.
            if (auto action = button.targetAction) action();
            break;
        default:
            kit::Log::write("Unknown action type for button");
            break;
    }
    // Every press closes the alert after its action, whatever the action type.
    hideView();
}

double TavroAlertView::panelTop() const {
    // A quarter of kCircleHeight down, or kEditingLift higher while a field is being edited.
    const double top = kCircleHeight * 0.25;
    return editing_ ? top - kEditingLift : top;
}

void TavroAlertView::viewWillLayoutSubviews() {
    layoutAlert();
}

void TavroAlertView::layoutAlert() {
    const auto screen = kit::Device::current();
    const double sw = screen.width, sh = screen.height;
    const double W = windowWidth_, H = windowHeight_, T = textHeight_;

    auto shade = shadowView_->frame();
    shadowView_->setFrame({shade.x(), shade.y(), sw, sh});
    // Centred across; centred vertically once attached, otherwise placed just above the top, off
    // screen.
    view()->setFrame({(sw - W) / 2, view()->superview() ? (sh - H) / 2 : -H, W, H});
    contentView_->setFrame({0, panelTop(), W, H});
    // The title sits kCircleHeight * 0.5 - 18 below the panel's top.
    labelTitle_->setFrame({12, kCircleHeight * 0.5 + 12 - 30, W - 24, 40});
    viewText_->setFrame({12, 44, W - 24, T});

    // Rows start 88 below the top of the text area: the caption 35 above the first row, and the
    // password caption level with the first field.
    const double y0 = T + 88;
    labelText_->setFrame({12, y0 - 35, W - 24, 30});
    labelPassWord_->setFrame({12, y0, W / 3 - 8, 30});
    double y = y0;
    for (const auto& field : inputs_) {
        // Fields take the middle half of the width, right of the caption's third.
        field->setFrame({W / 3 + 2, y, W / 2, 30});
        field->setCornerRadius(3);
        y += 40;
    }
    // Buttons follow the fields: with T = 50, one field and two buttons, the field is at 138 and
    // the buttons at 178 and 223.
    for (const auto& button : buttons_) {
        button->setFrame({12, y, W - 24, 35});
        button->setCornerRadius(3);
        y += 45;
    }
}

void TavroAlertView::textFieldDidBeginEditing(kit::TextField&) {
    editing_ = true;
    // Moved at once, without animation.
    contentView_->setFrame({0, panelTop(), windowWidth_, windowHeight_});
    // The last field added switches to hidden entry as soon as any field starts editing.
    if (txt_) txt_->setSecureTextEntry(true);
}

void TavroAlertView::textFieldDidEndEditing(kit::TextField&) {
    editing_ = false;
    contentView_->setFrame({0, panelTop(), windowWidth_, windowHeight_});
}

bool TavroAlertView::shouldChangeCharactersInRange(kit::TextField& field, std::size_t, std::size_t length,
                                                   const std::string& replacement) {
    // Only the last field added is limited.
    if (&field != txt_.get()) return true;
    const std::size_t current = kit::utf16Length(field.text());
    // Counts in UTF-16 units, as the range does; the replaced length is capped at the current
    // length so the subtraction cannot wrap. Example: 5 units, replacing 2 with 1, gives 4.
    const std::size_t after = current - std::min(length, current) + kit::utf16Length(replacement);
    // A result longer than kMaxPasswordLength rejects the edit, whatever its characters.
    if (after > kMaxPasswordLength) return false;
    // Every byte of the replacement must be in kPasswordCharacters; an empty replacement, a
    // deletion, passes.
    return replacement.find_first_not_of(kPasswordCharacters) == std::string::npos;
}
