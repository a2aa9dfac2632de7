/*
 * Builds the identity popup from settings: the photo from kUserPhotoData, and one label whose four
 * lines come from the stored name and ID number. Sex and birth date are derived from the ID number
 * only when one is stored; otherwise those lines, like any missing value, get an empty value. A
 * tap anywhere on the view asks the delegate to dismiss it.
 */
#include "identity/PelkSecondDetailViewController.h"

#include "base/SettingsKeys.h"
#include "base/StringVerify.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/Image.h"

namespace {

constexpr const char* kInfoFormat = "姓名：%@\n性别：%@\n出生年月：%@\n身份证：%@\n";

// An absent text becomes an empty kit::Value, so the format still gets an argument for each of its
// four placeholders.
kit::Value valueOf(const std::optional<std::string>& text) {
    return text ? kit::Value(*text) : kit::Value();
}

}  // namespace

void PelkSecondDetailViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // A plain screen has no colour of its own: whatever lies beneath shows through.
    view()->setBackgroundColor(kit::Color::clear());
    const kit::Rect v = view()->bounds();
    auto& store = kit::Settings::standard();

    // Centred: on a 320-wide view the 120-wide photo starts at 160 - 60 = 100.
    photoView_ = std::make_shared<kit::ImageView>(kit::Rect(v.midX() - 60, 10, 120, 144));
    if (const auto photo = store.data(kUserPhotoData)) photoView_->setImage(kit::Image::fromData(*photo));
    view()->addSubview(photoView_);

    const auto idcard = store.text(kUserIdCard);
    const std::string number = idcard.value_or("");
    const kit::Value sex = idcard ? kit::Value(StringVerify::getSexByIdCard(number)) : kit::Value();
    infoLabel_ = std::make_shared<kit::Label>(kit::Rect(10, 160, v.width() - 20, 100));
    infoLabel_->setTextColor(kit::Color::whiteColor());
    infoLabel_->setFont(kit::Font::systemFont(14));
    infoLabel_->setTextAlignment(kit::TextAlignment::Left);
    infoLabel_->setNumberOfLines(0);
    infoLabel_->setText(kit::format(
        kInfoFormat, valueOf(store.text(kUserName)), sex,
        valueOf(idcard ? StringVerify::getBirthDayByIdCard(number) : std::nullopt), valueOf(idcard)));
    view()->addSubview(infoLabel_);

    view()->setUserInteractionEnabled(true);
    view()->addGestureRecognizer(kit::TapGestureRecognizer::make(kit::weakBlock<kit::TapGestureRecognizer&>(
        this, [](PelkSecondDetailViewController& self, kit::TapGestureRecognizer&) { self.tapped(); })));
}

void PelkSecondDetailViewController::tapped() {
    // If the delegate is already gone, the tap does nothing.
    if (auto delegate = delegate_.lock()) delegate->dimissCurrentVC(*this);
}
