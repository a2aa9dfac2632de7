/*
 * Gives the recovery screens their shared layout and helpers. viewDidLoad builds one text field
 * and a "下一步" button whose action is the subclass's enterPressed. Edits are capped at the
 * subclass's characterLimit. Subclasses use idNumberRefusal, takeTypedText and passOn to check the
 * entry, clear a stored key and push a new lock.
 */
#include "identity/GestureRecoveryScreen.h"

#include "base/StringVerify.h"
#include "identity/GesturePasswordController.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/NavigationController.h"
#include "ui/QQButton.h"
#include "ui/QQField.h"

namespace {
constexpr const char* kIdLength = "身份证号码应该为15位或18位";
constexpr const char* kWrongCheck = "身份证号错误";
}  // namespace

void GestureRecoveryScreen::viewDidLoad() {
    addNavBarWithTitle(screenTitle(), false, false, false, nullptr);
    // On system versions below 7 both controls sit 20 higher, e.g. the field moves from y 84 to
    // 64.
    const double t = systemVersion() >= 7 ? 0 : 20;
    const double w = kit::Device::current().width;

    textField_ = QQField::make(kit::Rect(30, 84 - t, w - 60, 40), placeholder());
    textField_->setDelegate(kit::weakOf(this));
    view()->addSubview(textField_);

    enterBtn_ = QQButton::make(kit::Rect(60, 144 - t, w - 120, 35), "下一步",
                               kit::weakCall(this, &GestureRecoveryScreen::enterPressed));
    view()->addSubview(enterBtn_);
}

void GestureRecoveryScreen::viewWillDisappear(bool animated) {
    QQViewController::viewWillDisappear(animated);
    view()->endEditing();
}

bool GestureRecoveryScreen::shouldChangeCharactersInRange(kit::TextField& field, std::size_t,
                                                          std::size_t length,
                                                          const std::string& replacement) {
    // Counts in UTF-16 units: the new length is the current one minus the replaced range plus the
    // replacement. With a limit of 18 and 18 already typed, replacing one character is allowed and
    // adding one is refused.
    return kit::utf16Length(field.text()) - length + kit::utf16Length(replacement) <= characterLimit();
}

std::string GestureRecoveryScreen::takeTypedText() {
    view()->endEditing();
    return textField_->text();
}

std::optional<std::string> GestureRecoveryScreen::idNumberRefusal(const std::string& typed,
                                                                  const IdTexts& texts) {
    // The checks run in order and the first failure's text is returned, so a 16-character entry
    // gets the length text before any pattern test.
    if (typed.empty()) return texts.empty;
    const std::size_t length = kit::utf16Length(typed);
    if (length != 15 && length != 18) return kIdLength;
    if (!StringVerify::isIdentityCard(typed)) return texts.badPattern;
    if (!StringVerify::deepCheckIdCard(typed)) return kWrongCheck;
    return std::nullopt;
}

void GestureRecoveryScreen::passOn(const char* key, const std::shared_ptr<kit::ViewController>& next) {
    // The key is removed before the push, so a lock pushed as next already finds it gone.
    kit::Settings::standard().remove(key);
    if (auto nav = navigationController()) nav->push(next, true);
}

std::shared_ptr<kit::ViewController> GestureRecoveryScreen::newLock() {
    return std::make_shared<GesturePasswordController>();
}
