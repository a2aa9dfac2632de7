#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/QQViewController.h"
#include "kit/ui/Label.h"
#include "kit/ui/WebView.h"

namespace kit {
class TapGestureRecognizer;
}

// "关于Ovidra": the product's name, version and slogan, its web site (opens in the in-app web
// screen) and the customer-service number (offers a call). Site and number come from the
// configuration ("productSiteUrl", "customerServiceTel").
class AboutUsViewController : public QQViewController {
public:
    AboutUsViewController() = default;
    std::string className() const override { return "AboutUsViewController"; }

    void viewDidLoad() override;
    void makeUI();
    void labelClicked(kit::TapGestureRecognizer& tap);

    // The five lines, top first (each label's tag is its line number).
    const std::vector<std::shared_ptr<kit::Label>>& lines() const { return lines_; }
    // The invisible web view that asks the system to place the call (null before the first).
    const std::shared_ptr<kit::WebView>& callWebView() const { return callWebView_; }

    // A ten-digit number as "400-000-0000"; any other text as it is.
    static std::string groupedNumber(const std::string& number);

private:
    std::vector<std::shared_ptr<kit::Label>> lines_;
    std::shared_ptr<kit::WebView> callWebView_;
};
