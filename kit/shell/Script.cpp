#include "kit/shell/Script.h"

#include "kit/foundation/RunLoop.h"
#include "kit/testing/Driver.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace kit {

namespace {
std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool setError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// A shot name becomes a file name: no folders, no hidden files.
bool safeShotName(const std::string& name) {
    if (name.empty() || name.front() == '.') return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}
}  // namespace

std::optional<Script> Script::parse(const std::string& text, std::string* error) {
    static const std::set<std::string> withArgument = {"tap", "type", "alert", "wait", "shot"};
    Script script;
    std::istringstream in(text);
    std::string raw;
    int lineNumber = 0;
    while (std::getline(in, raw)) {
        ++lineNumber;
        std::string line = trim(raw);
        if (line.empty() || line.front() == '#') continue;
        auto space = line.find_first_of(" \t");
        Step step{lineNumber, line.substr(0, space),
                  space == std::string::npos ? "" : trim(line.substr(space))};
        std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (step.command == "back") {
            if (!step.argument.empty()) return setError(error, where + "back takes nothing"), std::nullopt;
        } else if (withArgument.count(step.command)) {
            if (step.argument.empty())
                return setError(error, where + step.command + " needs an argument"), std::nullopt;
            if (step.command == "wait") {
                char* end = nullptr;
                double seconds = std::strtod(step.argument.c_str(), &end);
                if (!end || *end != '\0' || !(seconds >= 0) || seconds > 3600)
                    return setError(error, where + "wait needs seconds between 0 and 3600"), std::nullopt;
            }
            if (step.command == "shot" && !safeShotName(step.argument))
                return setError(error, where + "a shot name is a plain file name"), std::nullopt;
        } else {
            return setError(error, where + "unknown step \"" + step.command + "\""), std::nullopt;
        }
        script.steps_.push_back(std::move(step));
    }
    return script;
}

std::optional<Script> Script::load(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) return setError(error, "cannot read " + path), std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return parse(text.str(), error);
}

std::optional<int> Script::play(testing::Driver& driver, const std::string& shotsFolder,
                                std::string* error) const {
    int shots = 0;
    for (const auto& step : steps_) {
        bool ok = true;
        if (step.command == "tap") {
            ok = driver.tap(step.argument);
        } else if (step.command == "type") {
            ok = driver.type(step.argument);
        } else if (step.command == "alert") {
            ok = driver.answerAlert(step.argument);
        } else if (step.command == "back") {
            ok = driver.back();
        } else if (step.command == "wait") {
            double seconds = std::strtod(step.argument.c_str(), nullptr);
            if (RunLoop::main().isVirtual()) {
                driver.advance(seconds);
            } else {
                RunLoop::main().runUntil([] { return false; }, seconds);
            }
        } else if (step.command == "shot") {
            std::error_code ec;
            std::filesystem::create_directories(shotsFolder, ec);
            ok = driver.shot((std::filesystem::path(shotsFolder) / (step.argument + ".png")).string());
            shots += ok;
        }
        if (!ok) {
            setError(error, "line " + std::to_string(step.line) + " (" + step.command + " " + step.argument +
                                "): " + driver.lastError());
            return std::nullopt;
        }
    }
    return shots;
}

}  // namespace kit
