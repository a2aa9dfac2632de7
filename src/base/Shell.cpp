#include "base/Shell.h"

#include "kit/ui/Application.h"
#include "kit/ui/ViewController.h"

namespace {
Shell::Screens& screens() {
    // First use may come from another file's static initialisation; never destroyed, as the
    // openers may be called while screens go at exit.
    static Shell::Screens& made = *new Shell::Screens;
    return made;
}
}  // namespace

std::shared_ptr<Shell> Shell::current() {
    return kit::Application::shared().delegateAs<Shell>();
}

bool Shell::setScreens(Screens made) {
    screens() = std::move(made);
    return true;
}

std::shared_ptr<kit::ViewController> Shell::mainScreen(int column) {
    const auto& make = screens().main;
    return make ? make(column) : nullptr;
}

std::shared_ptr<kit::ViewController> Shell::guideScreen() {
    const auto& make = screens().guide;
    return make ? make() : nullptr;
}

std::shared_ptr<kit::ViewController> Shell::payPasswordScreen() {
    const auto& make = screens().payPassword;
    return make ? make() : nullptr;
}

std::shared_ptr<kit::ViewController> Shell::checkInResultScreen(const std::optional<std::string>& code) {
    const auto& make = screens().checkInResult;
    return make ? make(code) : nullptr;
}
