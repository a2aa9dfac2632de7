#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "kit/ui/View.h"

namespace kit {

class ActivityIndicator;
class Label;

enum class RefreshKind { Header, Footer };
// Normal: the user may pull; Pulling: far enough, letting go refreshes; Refreshing: the action runs
// until the owner ends it.
enum class RefreshState { Normal, Pulling, Refreshing };

// The pull-down header above a table's rows or the pull-up footer below them: a status text, an
// arrow that turns over once the pull is far enough, and a spinner while refreshing. The table
// (TableView::addHeaderWithAction / addFooterWithAction) places it and moves it between states.
class RefreshView : public View {
public:
    static constexpr double kHeight = 64;
    // How far past the edge the content must be pulled for letting go to refresh.
    static constexpr double kTriggerDistance = kHeight;

    explicit RefreshView(RefreshKind kind);
    std::string className() const override { return "RefreshView"; }

    RefreshKind kind() const { return kind_; }
    RefreshState state() const { return state_; }
    bool isRefreshing() const { return state_ == RefreshState::Refreshing; }
    // Shows the state's text, arrow or spinner. The table calls it; it runs no action.
    void setState(RefreshState state);

    // The status text of each state (defaults: the header's or the footer's usual wording).
    const std::string& text(RefreshState state) const { return texts_[static_cast<int>(state)]; }
    void setText(RefreshState state, std::string text);

    const std::function<void()>& action() const { return action_; }
    void setAction(std::function<void()> action) { action_ = std::move(action); }

    // True while the arrow points up.
    bool arrowPointsUp() const;

    void didMoveToSuperview() override;
    void layoutSubviews() override;
    void draw(GraphicsContext& context, const Rect& dirty) override;

private:
    void adoptSubviews();
    RefreshKind kind_;
    RefreshState state_ = RefreshState::Normal;
    std::array<std::string, 3> texts_;
    std::function<void()> action_;
    std::shared_ptr<Label> label_;
    std::shared_ptr<ActivityIndicator> spinner_;
};

}  // namespace kit
