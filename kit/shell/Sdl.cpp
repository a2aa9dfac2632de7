/*
 * Loads SDL2's shared library once and binds every function that KIT_SDL_FUNCTIONS lists to its
 * same-named field.
 */
#include "kit/shell/Sdl.h"

namespace kit {

const Result<const Sdl*>& Sdl::load() {
    return SharedLibrary::loadOnce<Sdl>("libSDL2-2.0.so.0", [](SharedLibrary& library, Sdl& f) {
#define KIT_SDL_BIND(name) library.bind(f.name, #name);
        KIT_SDL_FUNCTIONS(KIT_SDL_BIND)
#undef KIT_SDL_BIND
    });
}

}  // namespace kit
