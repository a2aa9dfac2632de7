/*
 * Converts chat text between emoji and bracketed ASCII tokens through one shared table of 35
 * pairs, replacing every occurrence of each pair in table order in both directions.
 */
#include "support/ConvertToCommonEmoticonsHelper.h"

namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes just past the inserted text, so a replacement that itself contains the
    // searched text is never matched again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

const std::array<ConvertToCommonEmoticonsHelper::Emoticon, 35>& ConvertToCommonEmoticonsHelper::emoticons() {
    // A function-local static: built once on first use and shared by both conversions through the
    // returned reference.
    static const std::array<Emoticon, 35> table{{
        {"😊", "[):]"},   {"😃", "[:D]"},   {"😉", "[;)]"},   {"😮", "[:-o]"},  {"😋", "[:p]"},
        {"😎", "[(H)]"},  {"😡", "[:@]"},   {"😖", "[:s]"},   {"😳", "[:$]"},   {"😞", "[:(]"},
        {"😭", "[:'(]"},  {"😐", "[:|]"},   {"😇", "[(a)]"},  {"😬", "[8o|]"},  {"😆", "[8-|]"},
        {"😱", "[+o(]"},  {"🎅", "[<o)]"},  {"😴", "[|-)]"},  {"😕", "[*-)]"},  {"😷", "[:-#]"},
        {"😯", "[:-*]"},  {"😏", "[^o)]"},  {"😑", "[8-)]"},  {"💖", "[(|)]"},  {"💔", "[(u)]"},
        {"🌙", "[(S)]"},  {"🌟", "[(*)]"},  {"🌞", "[(#)]"},  {"🌈", "[(R)]"},  {"😍", "[({)]"},
        {"😚", "[(})]"},  {"💋", "[(k)]"},  {"🌹", "[(F)]"},  {"🍂", "[(W)]"},  {"👍", "[(D)]"},
    }};
    return table;
}

std::string ConvertToCommonEmoticonsHelper::convertToCommonEmoticons(const std::string& text) {
    std::string out = text;
    for (const auto& e : emoticons()) replaceAll(out, e.emoji, e.token);
    return out;
}

std::string ConvertToCommonEmoticonsHelper::convertToSystemEmoticons(const kit::Value& value) {
    // Text that is absent or empty returns "" before text() is dereferenced.
    if (!value.isText() || value.text()->empty()) return "";
    std::string out = *value.text();
    for (const auto& e : emoticons()) replaceAll(out, e.token, e.emoji);
    return out;
}
