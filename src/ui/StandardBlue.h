#pragma once

#include "kit/ui/Color.h"

// The app's blue: the standard button, the count-down buttons and several labels. Its blue
// component is 260/255, above full scale, as the app has always passed it; drawing clamps it, so
// it looks as full blue.
inline constexpr kit::Color kStandardBlue{25 / 255.0, 145 / 255.0, 260 / 255.0, 1};
