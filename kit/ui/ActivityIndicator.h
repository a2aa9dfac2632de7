/*
 * Declares the spinner view and its style. The style fixes the initial colour and size once, at
 * construction. The animating and hidesWhenStopped flags together decide whether the view is
 * hidden.
 */
#pragma once

#include "kit/ui/View.h"

namespace kit {

// Gray draws in gray, the other two in white; only WhiteLarge is large.
enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

// A spinner: drawn as twelve spokes while animating; hidden when stopped if hidesWhenStopped.
class ActivityIndicator : public View {
public:
    explicit ActivityIndicator(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
    std::string className() const override { return "ActivityIndicator"; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);
    ActivityIndicatorStyle style() const { return style_; }
    Color color() const { return color_; }
    // Only stores the colour; draw reads it.
    void setColor(Color c) { color_ = c; }
    void draw(GraphicsContext& context, const Rect& dirty) override;

private:
    ActivityIndicatorStyle style_;
    Color color_;
    bool animating_ = false;
    // Because this starts true, a new indicator stays hidden until it is started.
    bool hidesWhenStopped_ = true;
};

}  // namespace kit
