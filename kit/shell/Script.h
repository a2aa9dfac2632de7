#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kit::testing {
class Driver;
}

namespace kit {

// A small scripted run of the app, one step a line:
//   tap <text>       tap what shows the text
//   type <text>      type into the first responder
//   alert <title>    press that button of the alert on show
//   back             go back one screen
//   swipe <way>      a quick stroke across the screen; way: left, right, up or down (the finger's)
//   pull <down|up>   pull the list on show past its top (refresh) or its end (load more)
//   scroll <way> <points>  scroll the list on show: down shows what lies further down
//   drag <x,y> <x,y> ...   a finger along these points (window points)
//   wait <seconds>   let time pass
//   shot <name>      write <name>.png of the window into the shots folder
// Blank lines and lines starting with '#' are skipped.
class Script {
public:
    struct Step {
        int line = 0;
        std::string command;
        std::string argument;
    };

    // Nothing (and `error` says which line) when a line is not a known step.
    static std::optional<Script> parse(const std::string& text, std::string* error = nullptr);
    static std::optional<Script> load(const std::string& path, std::string* error = nullptr);

    const std::vector<Step>& steps() const { return steps_; }

    // Plays the steps in order and stops at the first that fails (`error` names its line).
    // `wait` advances the virtual clock when the loop runs on one, else serves the loop for that
    // much real time. Returns the number of shots written, or nothing on failure.
    std::optional<int> play(testing::Driver& driver, const std::string& shotsFolder,
                            std::string* error = nullptr) const;

private:
    std::vector<Step> steps_;
};

}  // namespace kit
