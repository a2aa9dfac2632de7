/*
 * Keeps one process-wide debug log behind a mutex. write() sends each line to stderr when the log
 * is enabled, and appends it to an in-memory list while capture is on; the capture calls let tests
 * start that list, read it and search it. The enabled flag starts from an environment variable
 * read once, when the state is first made. masked() is separate and stateless: it rewrites a line
 * so that values after password keys, and digit runs of phone or ID length, do not appear in full.
 */
#include "kit/foundation/Log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kit {

namespace {
struct LogState {
    std::mutex mutex;
    bool enabled = [] {
        const char* env = std::getenv("OVIDRA_LOG");
        // Unset, empty or exactly "0" leaves the log off; any other value, even "00" or "false",
        // turns it on.
        return env && *env && std::string_view(env) != "0";
    }();
    bool capturing = false;
    std::vector<std::string> lines;
};

LogState& state() {
    // Never destroyed: worker threads may still log while the process exits.
    static LogState* s = new LogState;
    return *s;
}

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
}  // namespace

void Log::write(std::string_view line) {
    LogState& s = state();
    // One lock covers both the capture list and the stderr write, so lines from different threads
    // neither interleave on stderr nor race on the list.
    std::lock_guard lock(s.mutex);
    if (s.capturing) s.lines.emplace_back(line);
    if (s.enabled) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}

void Log::setEnabled(bool enabled) {
    std::lock_guard lock(state().mutex);
    state().enabled = enabled;
}

bool Log::enabled() {
    std::lock_guard lock(state().mutex);
    return state().enabled;
}

void Log::startCapture() {
    std::lock_guard lock(state().mutex);
    state().capturing = true;
    // Starting a capture discards the lines of any earlier capture; stopCapture keeps them, so
    // captured() can still read them afterwards.
    state().lines.clear();
}

void Log::stopCapture() {
    std::lock_guard lock(state().mutex);
    state().capturing = false;
}

std::vector<std::string> Log::captured() {
    std::lock_guard lock(state().mutex);
    // Returns a copy taken under the lock, so the caller can read it while other threads keep
    // writing.
    return state().lines;
}

bool Log::capturedContains(std::string_view fragment) {
    std::lock_guard lock(state().mutex);
    for (const auto& l : state().lines) {
        if (l.find(fragment) != std::string::npos) return true;
    }
    return false;
}

std::string Log::masked(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Keys are matched case-insensitively against this lowered copy; tolower maps byte for byte,
    // so indexes into low and text line up.
    std::string low = lower(text);
    for (std::size_t i = 0; i < text.size();) {
        // password=..., pwd: ...
        bool secretKey = false;
        // The first key whose letters match at i ends the search, even if no '=' or ':' follows;
        // in that case the text at i is then handled as ordinary characters.
        for (std::string_view key : {"password", "passwd", "pwd"}) {
            if (low.compare(i, key.size(), key) == 0) {
                std::size_t j = i + key.size();
                // A dictionary's description writes the key quoted: "password":"123456".
                if (j < text.size() && text[j] == '"') ++j;
                while (j < text.size() && text[j] == ' ') ++j;
                if (j < text.size() && (text[j] == '=' || text[j] == ':')) {
                    ++j;
                    while (j < text.size() && text[j] == ' ') ++j;
                    const bool quoted = j < text.size() && text[j] == '"';
                    if (quoted) ++j;
                    // Copies the key, the separators and any opening quote as they stand, and
                    // replaces only the value: pwd: abc&x=1 becomes pwd: ***&x=1.
                    out.append(text.substr(i, j - i));
                    out += "***";
                    if (quoted) {
                        while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
                        // A trailing backslash can step j one past the end; this clamps it back to
                        // the end.
                        j = std::min(j, text.size());
                    } else {
                        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j])) &&
                               text[j] != '&' && text[j] != ',' && text[j] != ';')
                            ++j;
                    }
                    i = j;
                    secretKey = true;
                }
                break;
            }
        }
        if (secretKey) continue;
        // Only the start of a digit run is considered, so each run is measured once as a whole.
        if (isDigit(text[i]) && (i == 0 || !isDigit(text[i - 1]))) {
            std::size_t j = i;
            while (j < text.size() && isDigit(text[j])) ++j;
            // An X or x counts only straight after 17 digits, which makes an 18-character ID
            // number.
            if (j < text.size() && (text[j] == 'X' || text[j] == 'x') && j - i == 17) ++j;
            std::size_t len = j - i;
            // For 13812345678 (length 11) this writes 138, six asterisks and 78; runs of any other
            // length pass through unchanged.
            if (len == 11 || len == 15 || len == 18) {
                out.append(text.substr(i, 3));
                out.append(len - 5, '*');
                out.append(text.substr(j - 2, 2));
            } else {
                out.append(text.substr(i, len));
            }
            i = j;
            continue;
        }
        out += text[i++];
    }
    return out;
}

}  // namespace kit
