#include "kit/crypto/Random.h"

#include <sys/random.h>

#include <cerrno>

namespace kit {

std::optional<Data> Random::bytes(std::size_t count) {
    // Straight from the kernel's generator: the crypto library's own generator seeds itself from
    // it, and setting that up on first use (its tables and locks) cost the first start a wait on
    // the main thread while a worker readied the library.
    Data out(count);
    for (std::size_t done = 0; done < count;) {
        const ssize_t got = ::getrandom(out.data() + done, count - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        done += static_cast<std::size_t>(got);
    }
    return out;
}

}  // namespace kit
