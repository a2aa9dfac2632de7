#pragma once

#include <memory>
#include <string>

#include "base/DismissDelegate.h"
#include "base/QQViewController.h"
#include "kit/ui/Button.h"
#include "kit/ui/Image.h"
#include "kit/ui/ScrollView.h"

// The guide: three full-screen pages the user swipes through, shown once per new version or build.
// The last page holds the consent box "我同意" (ticked at first), the terms link "《用户协议》" and
// "立即体验", which records this version and build and then hands over to the gesture lock or the
// main tab screen, presented over the guide. The terms link opens the disclaimer page as the user
// agreement; agreeing there brings a new guide that opens on its last page.
// A popup over the guide may ask it, as its DismissDelegate, to take the popup away; the guide leaves
// the call unanswered, so the popup stays.
class BootScreenController : public QQViewController, public kit::ScrollViewDelegate, public DismissDelegate {
public:
    static constexpr int kScrollViewTag = 101;

    BootScreenController() = default;
    std::string className() const override { return "BootScreenController"; }

    void viewDidLoad() override;
    // Builds the pages and the three buttons of the last page.
    void showScrollView();

    // The last page's buttons, handed the button tapped.
    void btnClickIgree(kit::Button* sender);
    void btnClickExperience(kit::Button* sender);
    void btnClickUserAgreement(kit::Button* sender);
    // The hand-over, 0.2 s after a successful "立即体验".
    void intoMainVC();

    void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override;

    std::shared_ptr<kit::ScrollView> scrollView() const { return scrollView_; }
    // The consent box; its tag is the consent state: 0 ticked, 1 not ticked.
    std::shared_ptr<kit::Button> Igree() const { return Igree_; }
    // The guide picture loaded last.
    std::shared_ptr<kit::Image> image() const { return image_; }

private:
    std::shared_ptr<kit::ScrollView> scrollView_;
    std::shared_ptr<kit::Button> Igree_;
    std::shared_ptr<kit::Image> image_;
};
