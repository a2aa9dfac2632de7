#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/ui/Button.h"
#include "kit/ui/View.h"

class DXQuestionViewDelegate {
public:
    virtual ~DXQuestionViewDelegate() = default;
    virtual void questionViewSeletedTitle(const std::string& title) = 0;
};

// The input bar's panel of canned questions: a "常见问题" title over a grid of three buttons a row.
class DXQuestionView : public kit::View {
public:
    // The panel with its title and buttons (subviews need their superview shared).
    static std::shared_ptr<DXQuestionView> make(kit::Rect frame);
    explicit DXQuestionView(kit::Rect frame);
    std::string className() const override { return "DXQuestionView"; }

    const std::vector<std::string>& titleArray() const { return titleArray_; }
    void setDelegate(std::weak_ptr<DXQuestionViewDelegate> d) { delegate_ = std::move(d); }

    // Sends the question at the button's tag; a tag outside the list sends nothing.
    void buttonAction(const kit::Button& button);

private:
    void build();
    std::vector<std::string> titleArray_;
    std::weak_ptr<DXQuestionViewDelegate> delegate_;
};
