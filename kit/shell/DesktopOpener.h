#pragma once

#include <optional>
#include <string>

namespace kit {

// The desktop's own opener (xdg-open) behind Application::openURL in the window: web and mail
// addresses go to the desktop's browser and mail program. Nothing on a desktop places a phone call
// or is a phone's map app, so those schemes are not installed and their callers' failure paths run.
class DesktopOpener {
public:
    // Where xdg-open is on PATH, if anywhere.
    static std::optional<std::string> find();
    // Installs the opener and the schemes it takes (none when the desktop has no opener).
    static void install();
    // Starts `program url` without a shell, so no part of the address is read as a command; true
    // when it started.
    static bool open(const std::string& program, const std::string& url);
};

}  // namespace kit
