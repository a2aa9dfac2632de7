/*
 * Tracks a gesture-lock pattern drawn across a row of dot buttons and draws it. touchesBegan
 * clears the records and resets every dot. touchesMoved records each dot under the finger once,
 * using touchedArray_ to catch repeats and touchesArray_ to keep the order, with each dot's centre
 * and index. touchesEnded sends the index string either to the verification delegate or to the
 * reset delegate, depending on style_, and colours the chosen dots by the answer. draw strokes
 * lines between the recorded centres, and success_, which touchesEnded sets, picks the line
 * colour.
 */
#include "identity/TentacleView.h"

#include <algorithm>

#include "kit/ui/GraphicsContext.h"

namespace {
// Both colours are 70% opaque; draw picks one by success_.
const kit::Color kLineRight = kit::Color::rgb(2, 174, 240, 0.7);
const kit::Color kLineWrong = kit::Color::rgb(208, 36, 36, 0.7);
}  // namespace

TentacleView::TentacleView() : TentacleView(kit::Rect()) {}

TentacleView::TentacleView(kit::Rect frame) : kit::View(frame) {
    setBackgroundColor(kit::Color::clear());
    setUserInteractionEnabled(true);
}

// Returns the first button whose frame holds the point, so overlapping frames resolve to the
// lowest index. Returns -1 when no frame holds it.
int TentacleView::dotAt(kit::Point p) const {
    for (std::size_t i = 0; i < buttonArray_.size(); ++i) {
        if (buttonArray_[i]->frame().contains(p)) return static_cast<int>(i);
    }
    return -1;
}

std::string TentacleView::pattern() const {
    // Read from the records alone, so the pattern does not depend on whether a drawing pass ran
    // between the touch's start and its end.
    std::string text;
    for (const auto& record : touchesArray_) {
        // Records {marker without index, 0, 4, 8} give "048".
        if (record.num) text += std::to_string(*record.num);
    }
    return text;
}

void TentacleView::enterArgin() {
    // With the records empty, pattern() is empty and draw returns at once. success_ is left as it
    // was.
    touchesArray_.clear();
    touchedArray_.clear();
    for (const auto& button : buttonArray_) {
        button->setSelected(false);
        button->setSuccess(true);
        button->setNeedsDisplay();
    }
    setNeedsDisplay();
}

void TentacleView::touchesBegan(const kit::Touches& touches) {
    if (touches.empty()) return;
    const kit::Point p = touches.front().location(this);
    touchesArray_.clear();
    touchedArray_.clear();
    // The delegate hears of the new touch before success_ and the dots are reset.
    if (auto delegate = touchBeginDelegate_.lock()) delegate->gestureTouchBegin();
    success_ = true;
    for (const auto& button : buttonArray_) {
        button->setSuccess(true);
        button->setSelected(false);
        button->setNeedsDisplay();
    }
    // The dot under the finger is only marked here; the first move takes it.
    if (int dot = dotAt(p); dot >= 0) touchesArray_.push_back({buttonArray_[dot]->center(), std::nullopt});
    lineEndPoint_ = p;
    setNeedsDisplay();
}

void TentacleView::touchesMoved(const kit::Touches& touches) {
    if (touches.empty()) return;
    const kit::Point p = touches.front().location(this);
    if (int dot = dotAt(p); dot >= 0) {
        // A dot the finger passes again adds nothing, so each index appears at most once in the
        // pattern.
        if (std::find(touchedArray_.begin(), touchedArray_.end(), dot) == touchedArray_.end()) {
            touchedArray_.push_back(dot);
            buttonArray_[dot]->setSelected(true);
            buttonArray_[dot]->setNeedsDisplay();
            touchesArray_.push_back({buttonArray_[dot]->center(), dot});
        }
    }
    // The line's loose end follows the finger even when it is between dots.
    lineEndPoint_ = p;
    setNeedsDisplay();
}

void TentacleView::touchesEnded(const kit::Touches&) {
    const std::string drawn = pattern();
    bool answer = false;
    if (style_ == kStyleVerify) {
        // With no delegate the answer stays false, so the dots turn to their failure state.
        if (auto delegate = rerificationDelegate_.lock()) answer = delegate->verification(drawn);
    } else if (auto delegate = resetDelegate_.lock()) {
        answer = delegate->resetPassword(drawn);
    }
    success_ = answer;
    // The lock may have cleared the drawing meanwhile (enterArgin); colour what is left.
    for (const auto& record : touchesArray_) {
        if (!record.num) continue;
        buttonArray_[*record.num]->setSuccess(answer);
        buttonArray_[*record.num]->setNeedsDisplay();
    }
    setNeedsDisplay();
}

void TentacleView::draw(kit::GraphicsContext& context, const kit::Rect&) {
    std::vector<kit::Point> points;
    for (const auto& record : touchesArray_) {
        if (record.num) points.push_back(record.point);
    }
    // Only records with an index become points, so the marker from touchesBegan is never drawn.
    // With a single point, there is no segment between dots, only the line to the finger.
    if (points.empty()) return;
    context.setStrokeColor(success_ ? kLineRight : kLineWrong);
    context.setLineWidth(5);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) context.strokeLine(points[i], points[i + 1]);
    // No line trails to the finger once the lock said wrong.
    if (success_) context.strokeLine(points.back(), lineEndPoint_);
}
