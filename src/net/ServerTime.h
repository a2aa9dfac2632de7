#pragma once

#include <optional>

#include "kit/foundation/Value.h"

// The operator's clock as its replies carry it ("time": seconds since 1970, a number or a
// whole-number text). Day limits are counted on it, so a reading no real server clock gives
// (unreadable, before 2000, from 2100 on) counts as no reading at all.
class ServerTime {
public:
    static std::optional<double> seconds(const kit::Value& time);
};
