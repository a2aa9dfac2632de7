#include "kit/foundation/DataDetector.h"

#include "kit/foundation/Value.h"

namespace kit {

namespace {

bool isAlpha(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char16_t c) {
    return c >= '0' && c <= '9';
}

// Characters an address may hold (ASCII only: a Chinese character ends a link).
bool isUrlChar(char16_t c) {
    if (c <= ' ' || c >= 0x7f) return false;
    switch (c) {
        case '"':
        case '<':
        case '>':
        case '\\':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
            return false;
        default:
            return true;
    }
}

bool isTrailingPunctuation(char16_t c) {
    switch (c) {
        case '.':
        case ',':
        case ';':
        case ':':
        case '!':
        case '?':
        case ')':
        case ']':
        case '\'':
            return true;
        default:
            return false;
    }
}

bool isEmailLocalChar(char16_t c) {
    return isAlpha(c) || isDigit(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}

bool isHostChar(char16_t c) {
    return isAlpha(c) || isDigit(c) || c == '.' || c == '-';
}

bool startsWithNoCase(const std::u16string& s, std::size_t at, std::string_view prefix) {
    if (at + prefix.size() > s.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = s[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c - 'A' + 'a');
        if (c != static_cast<char16_t>(prefix[i])) return false;
    }
    return true;
}

// End of an address starting at `from`: URL characters, without trailing punctuation.
std::size_t urlEnd(const std::u16string& s, std::size_t from) {
    std::size_t end = from;
    while (end < s.size() && isUrlChar(s[end])) ++end;
    while (end > from && isTrailingPunctuation(s[end - 1])) --end;
    return end;
}

// A host with at least one dot and a last label of two or more letters.
bool isHost(const std::u16string& s, std::size_t from, std::size_t to) {
    if (to <= from) return false;
    std::size_t dot = std::u16string::npos;
    for (std::size_t i = from; i < to; ++i) {
        if (!isHostChar(s[i])) return false;
        if (s[i] == '.') dot = i;
    }
    // The last dot decides. It must not be the first character and must be followed by at least
    // two letters, so "ab.cd" passes, while "x.c" (one letter) and "a.b1" (a digit) do not.
    if (dot == std::u16string::npos || dot == from || to - dot - 1 < 2) return false;
    for (std::size_t i = dot + 1; i < to; ++i)
        if (!isAlpha(s[i])) return false;
    return true;
}

}  // namespace

std::vector<DataDetector::Match> DataDetector::links(std::string_view text) {
    const std::u16string s = toUtf16(text);
    std::vector<Match> found;
    std::size_t i = 0;
    while (i < s.size()) {
        // A match may begin only where the previous character could not continue an address, so
        // the tail of "ab.cd" or of "x+y@…" is never taken as a match of its own.
        const bool wordStart = i == 0 || !(isAlpha(s[i - 1]) || isDigit(s[i - 1]) || s[i - 1] == '.' ||
                                           s[i - 1] == '-' || s[i - 1] == '_' || s[i - 1] == '+');
        if (!wordStart) {
            ++i;
            continue;
        }
        // scheme://… or mailto:…
        std::size_t j = i;
        // A scheme is a letter followed by letters, digits, "+", "." or "-"; the scan stops at the
        // first other character, which must begin "://".
        while (j < s.size() &&
               (isAlpha(s[j]) || isDigit(s[j]) || s[j] == '+' || s[j] == '.' || s[j] == '-') &&
               (j > i || isAlpha(s[j])))
            ++j;
        if (j > i && j + 3 <= s.size() && s[j] == ':' && s[j + 1] == '/' && s[j + 2] == '/') {
            std::size_t end = urlEnd(s, j + 3);
            // A scheme with nothing usable after "://" is not a link; the other forms are still
            // tried from the same start.
            if (end > j + 3) {
                found.push_back({i, end - i, fromUtf16(std::u16string_view(s).substr(i, end - i))});
                i = end;
                continue;
            }
        }
        if (startsWithNoCase(s, i, "mailto:")) {
            std::size_t end = urlEnd(s, i + 7);
            if (end > i + 7) {
                found.push_back({i, end - i, fromUtf16(std::u16string_view(s).substr(i, end - i))});
                i = end;
                continue;
            }
        }
        if (startsWithNoCase(s, i, "www.")) {
            std::size_t end = urlEnd(s, i);
            std::size_t hostEnd = i;
            while (hostEnd < end && isHostChar(s[hostEnd])) ++hostEnd;
            if (isHost(s, i, hostEnd)) {
                found.push_back(
                    {i, end - i, "http://" + fromUtf16(std::u16string_view(s).substr(i, end - i))});
                i = end;
                continue;
            }
        }
        // local@host.tld
        std::size_t local = i;
        while (local < s.size() && isEmailLocalChar(s[local])) ++local;
        if (local > i && local < s.size() && s[local] == '@') {
            std::size_t end = local + 1;
            while (end < s.size() && isHostChar(s[end])) ++end;
            while (end > local + 1 && (s[end - 1] == '.' || s[end - 1] == '-')) --end;
            if (isHost(s, local + 1, end)) {
                found.push_back(
                    {i, end - i, "mailto:" + fromUtf16(std::u16string_view(s).substr(i, end - i))});
                i = end;
                continue;
            }
        }
        // No form matched, so the walk advances one unit. Letters that follow are not word starts,
        // so the rest of the word is passed over one step at a time.
        ++i;
    }
    return found;
}

}  // namespace kit
