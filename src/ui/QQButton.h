#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/ui/Button.h"

// The app's standard button: white title on the standard blue, blue title on white while
// pressed, rounded corners with a thin blue border.
class QQButton : public kit::Button {
public:
    // `action` runs on touch-up-inside (the target and selector of the original form).
    QQButton(kit::Rect frame, const std::string& title, std::function<void()> action);
    static std::shared_ptr<QQButton> make(kit::Rect frame, const std::string& title,
                                          std::function<void()> action) {
        return std::make_shared<QQButton>(frame, title, std::move(action));
    }
    std::string className() const override { return "QQButton"; }
};
