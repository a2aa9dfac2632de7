/*
 * Checks a test's text output against a stored expected file, or rewrites that file when the
 * rewrite environment variable is set. In compare mode matchExpected reads the whole file in
 * binary and compares it byte for byte with `actual`. On a mismatch it reports the first differing
 * line, numbered from 1, with that line from each text. In rewrite mode it never reads the file:
 * rewrite makes the parent folders, writes a temporary file beside the target and renames it into
 * place.
 */
#include "kit/testing/ExpectedText.h"

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kit::testing {

namespace {

// Counts lines from 0 and returns "(end of text)" when the text has fewer lines, which happens
// when one text is a prefix of the other.
std::string lineAt(const std::string& text, size_t index) {
    std::istringstream in(text);
    std::string line;
    for (size_t i = 0; std::getline(in, line); ++i)
        if (i == index) return line;
    return "(end of text)";
}

// The number (from 0) of the first line where the texts part.
size_t firstDifferentLine(const std::string& a, const std::string& b) {
    size_t line = 0;
    for (size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i)
        if (a[i] == '\n') ++line;
    return line;
}

Result<void> rewrite(const std::string& actual, const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return fail("cannot make " + path.parent_path().string() + ": " + error.message());
    // Written beside it and renamed, so a test run in parallel never reads half a file.
    auto temporary = path;
    // The process id in the name keeps two test processes from writing the same temporary file.
    temporary += ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << actual;
        // The stream closes at the end of this block, before the rename.
        if (!out.flush()) return fail("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, path, error);
    if (error) return fail("cannot replace " + path.string() + ": " + error.message());
    return {};
}

}  // namespace

bool rewritingExpected() {
    const char* value = std::getenv(kRewriteExpectedVariable);
    // Unset, empty or "0" means compare; any other value, such as "1", means rewrite.
    return value && *value && std::string(value) != "0";
}

Result<void> matchExpected(const std::string& actual, const std::string& path) {
    if (rewritingExpected()) return rewrite(actual, path);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail("no expected file " + path +
                    " (run scripts/rewrite-expected to make it, then look at it)");
    std::ostringstream kept;
    kept << in.rdbuf();
    const std::string expected = kept.str();
    if (expected == actual) return {};
    const size_t line = firstDifferentLine(expected, actual);
    return fail(path + " differs at line " + std::to_string(line + 1) +
                "\n  expected: " + lineAt(expected, line) + "\n  actual:   " + lineAt(actual, line) +
                "\n(if the change is meant, run scripts/rewrite-expected and review the diff)");
}

}  // namespace kit::testing
