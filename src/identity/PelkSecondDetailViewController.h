#pragma once

#include <memory>
#include <string>

#include "base/DismissDelegate.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"

// A popup with the user's identity as stored: the photo, and below it in white the name, the sex
// and birth date read from the ID number, and the ID number. A tap anywhere hands it back to its
// delegate. Nothing shows it.
class PelkSecondDetailViewController : public kit::ViewController {
public:
    PelkSecondDetailViewController() = default;
    std::string className() const override { return "PelkSecondDetailViewController"; }

    void viewDidLoad() override;

    void setDelegate(std::weak_ptr<DismissDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<DismissDelegate> delegate() const { return delegate_.lock(); }

    const std::shared_ptr<kit::ImageView>& photoView() const { return photoView_; }
    const std::shared_ptr<kit::Label>& infoLabel() const { return infoLabel_; }

private:
    void tapped();
    std::weak_ptr<DismissDelegate> delegate_;
    std::shared_ptr<kit::ImageView> photoView_;
    std::shared_ptr<kit::Label> infoLabel_;
};
