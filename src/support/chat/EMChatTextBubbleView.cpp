/*
 * Shows a text message in a multi-line label and makes its detected links tappable. setModel
 * detects the links once and keeps their UTF-16 ranges, and highlightLinksWithIndex rebuilds the
 * label as styled runs after turning those ranges into byte offsets. A tap is mapped through the
 * label to a UTF-16 index, any highlight is cleared, and an index inside a link sends a URL event
 * up the responder chain. Sizing measures the text at kMaxTextWidth and adds fixed padding; it
 * does not ask the label.
 */
#include "support/chat/EMChatTextBubbleView.h"

#include <algorithm>
#include <string_view>

#include "kit/foundation/Value.h"
#include "support/chat/Router.h"

namespace {

constexpr double kFontSize = 14;
const kit::Color kLinkColor = kit::Color::rgb(0, 0, 238);
const kit::Color kPressedLinkColor = kit::Color::gray();

// Byte offset in `text` of the UTF-16 index `index`.
std::size_t byteOffset(const std::u16string& utf16, std::size_t index) {
    // Converts only the first `index` code units back to UTF-8 and counts the bytes. Clamping to
    // the string's size keeps an end past the text inside it. Example: for "é.com", index 1 gives
    // 2, because é takes two bytes.
    return kit::fromUtf16(std::u16string_view(utf16).substr(0, std::min(index, utf16.size()))).size();
}

}  // namespace

void EMChatTextBubbleView::initWithFrame(kit::Rect frame) {
    EMChatBaseBubbleView::initWithFrame(frame);
    textLabel_ = std::make_shared<kit::Label>();
    textLabel_->setNumberOfLines(0);
    textLabel_->setLineBreakMode(kit::LineBreakMode::CharWrap);
    textLabel_->setFont(kit::Font::systemFont(kFontSize));
    textLabel_->setBackgroundColor(kit::Color::clear());
    // Keeps the label from taking touches, so the bubble handles taps itself.
    textLabel_->setUserInteractionEnabled(false);
    addSubview(textLabel_);
}

void EMChatTextBubbleView::setModel(std::shared_ptr<MessageModel> model) {
    EMChatBaseBubbleView::setModel(std::move(model));
    // Every address found is a link; what a tap may open is the system's choice.
    urlMatches_ = kit::DataDetector::links(model_ ? model_->content : std::string());
    // kNotFound lies outside every range, so all links start in the normal colour.
    highlightLinksWithIndex(kNotFound);
    setNeedsLayout();
}

bool EMChatTextBubbleView::isIndex(std::size_t index, const kit::DataDetector::Match& range) {
    return range.location < index && index < range.location + range.length;
}

void EMChatTextBubbleView::highlightLinksWithIndex(std::size_t index) {
    const std::string content = model_ ? model_->content : std::string();
    const kit::Font font = kit::Font::systemFont(kFontSize);
    // With no links the plain string is set, and the UTF-16 round trip is skipped.
    if (urlMatches_.empty()) {
        textLabel_->setText(content);
        return;
    }
    const std::u16string utf16 = kit::toUtf16(content);
    kit::TextRuns runs;
    std::size_t at = 0;  // bytes
    // Walks the matches in stored order. Each one first emits the black text between the previous
    // link's end (`at`) and this link's start, then the link itself.
    for (const auto& match : urlMatches_) {
        std::size_t start = byteOffset(utf16, match.location);
        std::size_t end = byteOffset(utf16, match.location + match.length);
        if (start > at) runs.push_back({content.substr(at, start - at), font, kit::Color::black()});
        runs.push_back({content.substr(start, end - start), font,
                        isIndex(index, match) ? kPressedLinkColor : kLinkColor, true});
        at = end;
    }
    // Adds the text after the last link. When a link ends the text, nothing is added.
    if (at < content.size()) runs.push_back({content.substr(at), font, kit::Color::black()});
    textLabel_->setAttributedText(std::move(runs));
}

std::size_t EMChatTextBubbleView::characterIndexAtPoint(kit::Point point) const {
    // A point outside the bubble or its label gives kNotFound without asking the label.
    if (!bounds().contains(point) || !textLabel_->frame().contains(point)) return kNotFound;
    kit::Point inLabel = textLabel_->convertPointFrom(point, this);
    // The label answers in its own coordinates, hence the conversion. No character at the point
    // becomes kNotFound.
    return textLabel_->characterIndexAtPoint(inLabel).value_or(kNotFound);
}

void EMChatTextBubbleView::bubbleViewPressed(kit::TapGestureRecognizer& recognizer) {
    std::size_t index = characterIndexAtPoint(recognizer.locationInView(this));
    // The highlight is cleared before the result is used, even when the tap missed every link.
    highlightLinksWithIndex(kNotFound);
    if (index == kNotFound) return;
    for (const auto& match : urlMatches_) {
        // isIndex leaves out each link's first character, so a tap there falls through. The first
        // link that holds the index wins, and only one event is sent.
        if (!isIndex(index, match)) continue;
        routerEventWithName(*this, kRouterEventTextURLTapEventName, {.message = model_, .url = match.url});
        return;
    }
}

kit::Size EMChatTextBubbleView::textSize(const std::string& content) {
    return kit::Font::systemFont(kFontSize).sizeOfText(content, kMaxTextWidth, kit::LineBreakMode::WordWrap);
}

kit::Size EMChatTextBubbleView::sizeThatFits(kit::Size) const {
    kit::Size text = textSize(model_ ? model_->content : std::string());
    // Pads 12 points on each side and 8 at top and bottom, with a 40-point floor. Example: text
    // 100×17 gives 124×40.
    return {text.width + 24, std::max(text.height + 16, 40.0)};
}

double EMChatTextBubbleView::heightForBubbleWithObject(const MessageModel& model) {
    // The row height uses the same padding but has no 40-point floor.
    return textSize(model.content).height + 16;
}

void EMChatTextBubbleView::layoutSubviews() {
    kit::Rect b = bounds();
    bool own = model_ && model_->isSender;
    // The label starts 8 points in for the user's own messages and 13 for others. The width loses
    // 21 either way, so the right margin is 13 or 8.
    textLabel_->setFrame({own ? 8.0 : 13.0, 8, b.width() - 21, b.height() - 16});
}
