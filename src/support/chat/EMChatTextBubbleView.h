#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "kit/foundation/DataDetector.h"
#include "kit/ui/Label.h"
#include "support/chat/EMChatBaseBubbleView.h"

// A text message: the text wraps within 200 points; its web and mail links are blue, underlined
// and open on a tap.
class EMChatTextBubbleView : public EMChatBaseBubbleView {
public:
    // "Not found" for character indexes.
    static constexpr std::size_t kNotFound =
        static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());

    std::string className() const override { return "EMChatTextBubbleView"; }

    const std::shared_ptr<kit::Label>& textLabel() const { return textLabel_; }
    // The links of the current text that a tap may open.
    const std::vector<kit::DataDetector::Match>& urlMatches() const { return urlMatches_; }

    void setModel(std::shared_ptr<MessageModel> model) override;
    void layoutSubviews() override;
    kit::Size sizeThatFits(kit::Size size) const override;
    void bubbleViewPressed(kit::TapGestureRecognizer& recognizer) override;

    // Whether the character at `index` lies inside the range, its first character not counted: a
    // tap on a link's first character opens nothing.
    static bool isIndex(std::size_t index, const kit::DataDetector::Match& range);
    // Colours the links blue (grey for the one holding `index`) and underlines them.
    void highlightLinksWithIndex(std::size_t index);
    // The character (UTF-16 index into the text) drawn at `point` (bubble coordinates), or kNotFound.
    std::size_t characterIndexAtPoint(kit::Point point) const;

    static double heightForBubbleWithObject(const MessageModel& model);

    static constexpr double kMaxTextWidth = 200;

protected:
    void initWithFrame(kit::Rect frame) override;

private:
    static kit::Size textSize(const std::string& content);
    std::shared_ptr<kit::Label> textLabel_;
    std::vector<kit::DataDetector::Match> urlMatches_;
};
