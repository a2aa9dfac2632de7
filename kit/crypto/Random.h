#pragma once

#include <cstddef>
#include <optional>

#include "kit/foundation/Value.h"

namespace kit {

// Bytes from the system's secure generator, for nonces and keys. Nothing when the generator
// cannot deliver (it is then not seeded; never fall back to a weaker source).
class Random {
public:
    static std::optional<Data> bytes(std::size_t count);
};

}  // namespace kit
