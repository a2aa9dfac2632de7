/*
 * Builds the about screen as five stacked labels from fixed texts and two configuration entries.
 * Each label's tag is its line index, and every label gets a tap recognizer. labelClicked uses the
 * tag to pick the action: the site line opens a presented web screen, and the number line loads a
 * tel: request in a hidden web view. It recovers the value in both cases by cutting the text after
 * its last full-width colon.
 */
#include "support/AboutUsViewController.h"

#include <algorithm>

#include "base/WebViewController.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/NavigationController.h"

namespace {

constexpr const char* kTitle = "关于Ovidra";
constexpr const char* kSitePrefix = "     网址：";
constexpr const char* kTelPrefix = "     电话：";
constexpr const char* kColon = "：";
// Line indexes that double as label tags; labelClicked acts only on these two.
constexpr int kSiteLine = 3;
constexpr int kTelLine = 4;
const kit::Color kLinkColor{25 / 255.0, 145 / 255.0, 1.0, 1};

// The text after the last full-width colon.
std::string afterColon(const std::string& text) {
    // rfind takes the last colon. The skip uses the colon's byte length because a full-width colon
    // is several bytes in UTF-8. A text without the colon comes back whole.
    const auto at = text.rfind(kColon);
    return at == std::string::npos ? text : text.substr(at + std::string(kColon).size());
}

}  // namespace

// Example: "4001234567" becomes "400-123-4567". A nine-digit text, or "400 123 4567" with spaces,
// is returned unchanged.
std::string AboutUsViewController::groupedNumber(const std::string& number) {
    const bool tenDigits =
        number.size() == 10 && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!tenDigits) return number;
    return number.substr(0, 3) + "-" + number.substr(3, 3) + "-" + number.substr(6);
}

void AboutUsViewController::viewDidLoad() {
    QQViewController::viewDidLoad();
    addNavBarWithTitle(kTitle, true, false, false, kit::weakBlock(this, [](AboutUsViewController& self) {
                           if (auto nav = self.navigationController()) nav->pop(true);
                       }));
    makeUI();
}

void AboutUsViewController::makeUI() {
    auto& config = kit::Config::shared();
    // The site and number lines start with their prefixes, which end in the colon, so afterColon
    // can later recover just the value.
    const std::string texts[] = {
        "Ovidra",
        "1.8.0-1.8.0.0",
        "  Ovidra专注于实名认证服务。",
        kSitePrefix + config.text("productSiteUrl").value_or(""),
        kTelPrefix + groupedNumber(config.text("customerServiceTel").value_or("")),
    };
    const kit::Size v = view()->bounds().size;
    // Screens taller than 480 points get the wider gaps below the slogan and between the contact
    // lines.
    const bool tall = kit::Device::current().height > 480;
    const kit::Font measure = kit::Font::systemFont(17);
    // On system version 7 and later the first line starts 20 points lower.
    double y = systemVersion() >= 7 ? 89 : 69;
    for (int line = 0; line < 5; ++line) {
        const std::string& text = texts[line];
        // Every line is measured at 17 points with character wrapping across the label width, and
        // the height is capped at 1000. The label is made 3 points taller than the measured
        // height.
        const double h = std::min(1000.0, measure.sizeOfText(text, v.width - 40, kit::LineBreakMode::CharWrap).height);
        auto label = std::make_shared<kit::Label>(kit::Rect(20, y, v.width - 40, h + 3));
        const kit::Font font = kit::Font::systemFont(line == 0 ? 19 : 17);
        label->setFont(font);
        // The name, version and slogan are centred; the two contact lines are left-aligned.
        label->setTextAlignment(line <= 2 ? kit::TextAlignment::Center : kit::TextAlignment::Left);
        if (line == kSiteLine || line == kTelLine) {
            const std::string value = afterColon(text);
            // The prefix keeps the label's own colour and the value gets the link colour. The
            // prefix length is the text length minus the value length.
            label->setAttributedText({{text.substr(0, text.size() - value.size()), font, label->textColor()},
                                      {value, font, kLinkColor}});
        } else {
            label->setText(text);
        }
        label->setTag(line);
        label->setUserInteractionEnabled(true);
        // Every line gets a tap recognizer, and taps on lines other than the site and number
        // return at once in labelClicked.
        label->addGestureRecognizer(kit::TapGestureRecognizer::make(kit::weakBlock<kit::TapGestureRecognizer&>(
            this, [](AboutUsViewController& self, kit::TapGestureRecognizer& tap) { self.labelClicked(tap); })));
        view()->addSubview(label);
        lines_.push_back(label);

        double gap = 5;
        if (line == 2) gap = tall ? 280 : 230;
        if (line >= 3) gap = tall ? 10 : 5;
        y += h + gap;
    }
}

void AboutUsViewController::labelClicked(kit::TapGestureRecognizer& tap) {
    auto* label = dynamic_cast<kit::Label*>(tap.view());
    if (!label || (label->tag() != kSiteLine && label->tag() != kTelLine)) return;
    const std::string value = afterColon(label->text());
    if (label->tag() == kSiteLine) {
        auto web = std::make_shared<WebViewController>();
        // The value after the colon goes to the web screen unchanged as its address.
        web->setURLstring(value);
        auto stack = kit::NavigationController::make(web);
        presentViewController(stack, true);
        web->view();  // loaded, so its bar's own block is in place before ours replaces it
        // Its back button would pop the root of its own stack, which leaves it on screen: it
        // closes the presented stack instead.
        web->setBlock(kit::weakBlock(web.get(), [](WebViewController& page) {
            if (auto nav = page.navigationController()) nav->dismissViewController(true);
        }));
        return;
    }
    std::string number = value;
    // Spaces are removed from the number before it is put into the tel: URL.
    number.erase(std::remove(number.begin(), number.end(), ' '), number.end());
    // Any earlier call view is removed before a new zero-size one is added, so at most one stays
    // in the view.
    if (callWebView_) callWebView_->removeFromSuperview();
    callWebView_ = std::make_shared<kit::WebView>(kit::Rect(0, 0, 0, 0));
    view()->addSubview(callWebView_);
    callWebView_->loadRequest("tel:" + number);
}
