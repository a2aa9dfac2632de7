#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kit {
class ViewController;
}

// What the subsystems need of the shell (the application delegate and its tab screen), without
// including it: the subsystems sit below the shell and the shell opens them, never the other way.
// The application delegate implements the flags; `current()` finds it the way the network status
// is found. The shell's screens are made by makers the shell puts in place when it is part of the
// program (src/app/AppDelegate.cpp), so a screen run under any host can still open them.
// The same makers open the screens one subsystem shows of another that sits above it: the
// subsystems build on each other in one direction (identity, then wallet, then venue), and a
// screen that opens one of a higher folder asks here instead of including it.
// Posted by the photo screen when the server's review answers, accepted or refused; the shell
// switches its root screen on them.
inline constexpr const char* kNotificationPhoto = "NOTIFICATION_PHOTO";
inline constexpr const char* kNotificationFail = "NOTIFICATION_FAIL";

class Shell {
public:
    virtual ~Shell() = default;

    // The running application delegate when it is the shell, else null (a test that runs a
    // screen on its own).
    static std::shared_ptr<Shell> current();

    // The main tab screen showing page `column` (0 to 3) inside its own navigation controller,
    // ready to present; null in a program without the shell.
    static std::shared_ptr<kit::ViewController> mainScreen(int column);
    // The guide pages, to push onto a navigation controller; null in a program without the shell.
    static std::shared_ptr<kit::ViewController> guideScreen();
    // The pay-password screen (src/wallet) at the first step of a new password, to push; null in
    // a program without the shell. The ID check after a forgotten pay password opens it.
    static std::shared_ptr<kit::ViewController> payPasswordScreen();
    // The check-in outcome (src/venue) for the venue code `code` once its payment passed, to push;
    // null in a program without the shell. The pay-password screen opens it.
    static std::shared_ptr<kit::ViewController> checkInResultScreen(const std::optional<std::string>& code);

    struct Screens {
        std::function<std::shared_ptr<kit::ViewController>(int column)> main;
        std::function<std::shared_ptr<kit::ViewController>()> guide;
        std::function<std::shared_ptr<kit::ViewController>()> payPassword;
        std::function<std::shared_ptr<kit::ViewController>(const std::optional<std::string>& code)>
            checkInResult;
    };
    // Called once by the shell, during static initialisation.
    static bool setScreens(Screens screens);

    // A photo verification waits for the server's verdict.
    virtual bool Iscert() const = 0;
    virtual void setIscert(bool value) = 0;
    // One review shows the connection-lost alert at most once; read and set by the photo screen.
    virtual bool onlyone() const = 0;
    virtual void setOnlyone(bool value) = 0;
};
