/*
 * libsndfile's functions, bound on first use by name.
 */
#include "kit/audio/Sndfile.h"

namespace kit {

const Result<const Sndfile*>& Sndfile::load() {
    return SharedLibrary::loadOnce<Sndfile>("libsndfile.so.1", [](SharedLibrary& library, Sndfile& f) {
// Binds each listed function to the field of the same name.
#define KIT_SNDFILE_BIND(name) library.bind(f.name, #name);
        KIT_SNDFILE_FUNCTIONS(KIT_SNDFILE_BIND)
#undef KIT_SNDFILE_BIND
    });
}

}  // namespace kit
