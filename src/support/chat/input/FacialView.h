#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/ui/Button.h"
#include "kit/ui/View.h"

// Told about the keys of the emoji grid; every call is optional.
class FacialViewDelegate {
public:
    virtual ~FacialViewDelegate() = default;
    virtual void selectedFacialView(const std::string& face) { (void)face; }
    // The delete key; the text is always empty.
    virtual void deleteSelected(const std::string& text) { (void)text; }
    virtual void sendFace() {}
};

// The grid of the 35 emoji, in the emoticon table's order, 8 keys a row over 5 rows, with the send
// and delete keys at the end of the last row.
class FacialView : public kit::View {
public:
    static constexpr int kDeleteTag = 10000;

    explicit FacialView(kit::Rect frame);
    std::string className() const override { return "FacialView"; }

    const std::vector<std::string>& faces() const { return faces_; }
    void setDelegate(std::weak_ptr<FacialViewDelegate> d) { delegate_ = std::move(d); }

    // Builds the grid in the view's bounds (the page and size are not used).
    void loadFacialView(int page, kit::Size size);
    void selected(const kit::Button& button);
    void sendAction();

private:
    std::vector<std::string> faces_;
    std::weak_ptr<FacialViewDelegate> delegate_;
};
