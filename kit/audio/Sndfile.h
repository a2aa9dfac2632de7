#pragma once

#include <sndfile.h>

#include "kit/foundation/SharedLibrary.h"

namespace kit {

#define KIT_SNDFILE_FUNCTIONS(F) \
    F(sf_open)                   \
    F(sf_open_fd)                \
    F(sf_open_virtual)           \
    F(sf_close)                  \
    F(sf_error)                  \
    F(sf_error_number)           \
    F(sf_strerror)               \
    F(sf_readf_short)            \
    F(sf_write_short)

// libsndfile's functions, loaded the first time a sound file is read or written.
struct Sndfile {
    KIT_SNDFILE_FUNCTIONS(KIT_SHARED_LIBRARY_FIELD)

    static const Result<const Sndfile*>& load();
};

KIT_SHARED_LIBRARY_LOAD(Sndfile, "libsndfile.so.1", KIT_SNDFILE_FUNCTIONS)

}  // namespace kit
