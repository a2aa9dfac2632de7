#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/QQViewController.h"
#include "kit/ui/TextField.h"

class QQButton;
class QQField;

// What the three gesture-pattern recovery screens share: one field, "下一步", no way back. The typed
// phone or ID number is compared on the device with the stored one (nothing is sent); when it
// matches, the stored pattern goes and a new gesture lock, pushed on this stack, asks for a new one.
class GestureRecoveryScreen : public QQViewController, public kit::TextFieldDelegate {
public:
    // Carried by the openers; nothing reads them.
    bool hasBackBtn = false;
    bool isChangePhone = false;

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    bool shouldChangeCharactersInRange(kit::TextField& field, std::size_t location, std::size_t length,
                                       const std::string& replacement) override;

    const std::shared_ptr<QQField>& textField() const { return textField_; }
    const std::shared_ptr<QQButton>& enterBtn() const { return enterBtn_; }

protected:
    virtual std::string screenTitle() const = 0;
    virtual std::string placeholder() const = 0;
    virtual std::size_t characterLimit() const = 0;
    // The button's action.
    virtual void enterPressed() = 0;

    // The refusal texts of the ID-number checks, per screen.
    struct IdTexts {
        const char* empty;
        const char* badPattern;
    };
    // The shape checks of an ID number (empty, length, pattern, check character); the refusal text,
    // or nothing when the number passes them.
    static std::optional<std::string> idNumberRefusal(const std::string& typed, const IdTexts& texts);

    // Ends editing and gives the typed text.
    std::string takeTypedText();
    // Removes `key` (the pattern, or the pay password) and pushes `next` on this stack.
    void passOn(const char* key, const std::shared_ptr<kit::ViewController>& next);
    // A new gesture lock, which finds no stored pattern and asks for a new one.
    static std::shared_ptr<kit::ViewController> newLock();

private:
    std::shared_ptr<QQField> textField_;
    std::shared_ptr<QQButton> enterBtn_;
};
