#pragma once

#include <algorithm>

namespace kit {

// RGBA colour. Components are kept as given (the app passes values such as 255/255.0 and
// sometimes more than 1); drawing clamps them to 0..1.
struct Color {
    double r = 0, g = 0, b = 0, a = 1;

    static Color rgb(double r255, double g255, double b255, double alpha = 1) {
        return {r255 / 255.0, g255 / 255.0, b255 / 255.0, alpha};
    }
    static Color white(double level, double alpha = 1) { return {level, level, level, alpha}; }
    static Color clear() { return {0, 0, 0, 0}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color whiteColor() { return {1, 1, 1, 1}; }
    static Color red() { return {1, 0, 0, 1}; }
    static Color gray() { return {0.5, 0.5, 0.5, 1}; }
    static Color lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static Color darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
    // The light grey behind grouped tables.
    static Color groupTableViewBackgroundColor() { return rgb(239, 239, 244); }

    Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
    Color clamped() const {
        auto c = [](double v) { return std::clamp(v, 0.0, 1.0); };
        return {c(r), c(g), c(b), c(a)};
    }
    bool operator==(const Color&) const = default;
};

}  // namespace kit
