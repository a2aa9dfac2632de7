#pragma once

#include "kit/foundation/Value.h"

// The FAQ resource "HelpList": an array of groups, each with "LevelOneName" (the group's name),
// "Detail" (a line about it) and "LevelTwo" (its questions, each "LeveTwoName" and "answer").
namespace HelpList {

inline constexpr const char* kResourceName = "HelpList";
inline constexpr const char* kLevelOneName = "LevelOneName";
inline constexpr const char* kDetail = "Detail";
inline constexpr const char* kLevelTwo = "LevelTwo";
inline constexpr const char* kLeveTwoName = "LeveTwoName";
inline constexpr const char* kAnswer = "answer";

// Read from the resource folder on every call. A missing or unreadable resource, or one that is
// not an array, gives the empty array (logged); entries that are not dictionaries are left out.
kit::Value::Array groups();

// The group's entry for `key` when it is a text, else the empty text.
std::string text(const kit::Value& entry, const char* key);

}  // namespace HelpList
