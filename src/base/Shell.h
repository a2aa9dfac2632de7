#pragma once

#include <functional>
#include <memory>

namespace kit {
class ViewController;
}

// What the subsystems need of the shell (the application delegate and its tab screen), without
// including it: the subsystems sit below the shell and the shell opens them, never the other way.
// The application delegate implements the flags; `current()` finds it the way the network status
// is found. The shell's screens are made by makers the shell puts in place when it is part of the
// program (src/app/AppDelegate.cpp), so a screen run under any host can still open them.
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

    struct Screens {
        std::function<std::shared_ptr<kit::ViewController>(int column)> main;
        std::function<std::shared_ptr<kit::ViewController>()> guide;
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
