#include "kit/crypto/Random.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

namespace kit {

std::optional<Data> Random::bytes(std::size_t count) {
    Data out(count);
    for (std::size_t done = 0; done < count;) {
        int chunk = static_cast<int>(std::min<std::size_t>(count - done, INT_MAX));
        if (RAND_bytes(out.data() + done, chunk) != 1) {
            ERR_clear_error();
            return std::nullopt;
        }
        done += static_cast<std::size_t>(chunk);
    }
    return out;
}

}  // namespace kit
