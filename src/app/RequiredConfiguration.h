#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The configuration the app cannot run without: the web API's host, signature and cipher, the
// web-app and account-history hosts, the chat service, the venue network's packet key, the two
// payment services, the statistics service, the product's site and the store's entry. A file that
// lacks one, or holds one the app cannot read, is refused at start, naming what is wrong, rather
// than running on values that fail later without a word.
//
// Each entry asks the very function the app reads its keys with, so what passes here is what the
// app will read later.
struct RequiredSetting {
    // The keys the reader takes: one, the parts of one value (each needed), or alternatives.
    std::vector<std::string> keys;
    enum class Keys { AllNeeded, Alternatives } use = Keys::AllNeeded;
    // What a valid value is, for the message.
    std::string wanted;
    // The app's reader of those keys: whether it gets a usable value from the shared configuration.
    std::function<bool()> readable;
    // Allowed: the keys may be left out (the reader then has a value of its own), so given they are
    // meant, and a null among them is a value of the wrong kind rather than a missing one.
    enum class Absence { Refused, Allowed } absence = Absence::Refused;
};

const std::vector<RequiredSetting>& requiredSettings();

// Why the shared configuration (kit::Config::shared()) cannot run the app, or nothing when it
// can: "… lacks a, b; c must be wanted form". A key counts as lacking when it is absent, null, or
// a text of nothing but blanks. Only key names are given, never values.
std::optional<std::string> configurationProblem();
