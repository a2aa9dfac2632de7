#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

namespace kit::testing {
class Driver;
}

namespace kit {

// A small scripted run of the app, one step a line:
// Steps that act on something on show (tap, tapat, drag, type, typeanswer, key, alert, back, pull,
// scroll) first wait for it, in real time (the clock's steps too when it is virtual), as long as
// the script's patience; at its end they fail saying what was missing. `wait` is for where time
// itself is the subject (a countdown, a timer).
//   tap <text>       tap what shows the text (and nothing covers)
//   tapat <x,y>      tap that point (window points), for what shows no text of its own
//   type <text>      type into the first responder
//   camera <picture> what the camera sees from now on: a PNG or JPEG file, relative to the script's
//                    folder (a venue's code to scan); "camera off" shows it nothing again
//   key <name>       press return, backspace or escape on the keyboard (return sends a search or
//                    a chat message; escape puts the keyboard away)
//   alert <title>    press that button of the alert on show
//   back             go back one screen
//   swipe <way>      a quick stroke across the screen; way: left, right, up or down (the finger's)
//   pull <down|up>   pull the list on show past its top (refresh) or its end (load more)
//   scroll <way> <points>  scroll the list on show: down shows what lies further down
//   drag <x,y> <x,y> ...   a finger along these points (window points)
//   wait <seconds>   let time pass
//   wait pictures    wait (as long as the patience) until the pictures the screen on show asked
//                    for have been read (its operation queues and the background workers are idle)
//                    and put on show: a picture has no text to expect
//   expect <text>    wait (as long as the patience) until something on show reads or contains the text
//   admin <word>...  a command to the back office of the server the app talks to (the sandbox's
//                    `review latest accept`, `sms 13800138000`); fails unless it answers ok
//   typeanswer <key> type what the last admin answer gave under the key (the SMS code)
//   shot <name> [caption]  write <name>.png of the window into the shots folder
// Blank lines and lines starting with '#' are skipped.
class Script {
public:
    struct Step {
        int line = 0;
        std::string command;
        std::string argument;
    };

    // Fails (saying which line) when a line is not a known step.
    static Result<Script> parse(const std::string& text);
    static Result<Script> load(const std::string& path);

    const std::vector<Step>& steps() const { return steps_; }

    // How long (real seconds) a step waits for what it acts on, and expect for its text. Generous:
    // it costs nothing when things work, and a busy machine needs it.
    static constexpr double kDefaultPatience = 60;
    void setPatience(double seconds) { patience_ = seconds; }
    double patience() const { return patience_; }

    // Sends one back-office command (its words) and hands back the answer, a dictionary.
    using BackOffice = std::function<Result<Value>(const std::vector<std::string>& words)>;

    struct Shot {
        int line = 0;
        std::string name;
        std::string caption;  // the name when the step gives none
        std::string path;
    };

    // Plays the steps in order and stops at the first that fails (the error names its line).
    // `wait`, `expect` and the waits for what a step acts on advance the virtual clock when the loop
    // runs on one, else serve the loop in real time. Returns the shots written; `written` (when given) holds
    // the shots written so far, also when a step failed.
    Result<std::vector<Shot>> play(testing::Driver& driver, const std::string& shotsFolder,
                                   const BackOffice& backOffice = {},
                                   std::vector<Shot>* written = nullptr) const;

private:
    // What the step waits for before it acts; none for steps that act on nothing on show.
    std::function<bool()> readiness(testing::Driver& driver, const Step& step) const;

    std::vector<Step> steps_;
    double patience_ = kDefaultPatience;
    std::string folder_;  // where the script file is: pictures are named relative to it
};

}  // namespace kit
