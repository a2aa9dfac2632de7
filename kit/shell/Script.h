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
//   tap <text>       tap what shows the text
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
//   expect <text>    wait (at most 20 seconds) until something on show reads or contains the text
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

    // Sends one back-office command (its words) and hands back the answer, a dictionary.
    using BackOffice = std::function<Result<Value>(const std::vector<std::string>& words)>;

    struct Shot {
        int line = 0;
        std::string name;
        std::string caption;  // the name when the step gives none
        std::string path;
    };

    // Plays the steps in order and stops at the first that fails (the error names its line).
    // `wait` and `expect` advance the virtual clock when the loop runs on one, else serve the loop
    // in real time. Returns the shots written; `written` (when given) holds the shots written so
    // far, also when a step failed.
    Result<std::vector<Shot>> play(testing::Driver& driver, const std::string& shotsFolder,
                                   const BackOffice& backOffice = {},
                                   std::vector<Shot>* written = nullptr) const;

private:
    std::vector<Step> steps_;
    std::string folder_;  // where the script file is: pictures are named relative to it
};

}  // namespace kit
