#pragma once

#include <SDL.h>

#include "kit/foundation/SharedLibrary.h"

namespace kit {

#define KIT_SDL_FUNCTIONS(F)      \
    F(SDL_GetError)               \
    F(SDL_free)                   \
    F(SDL_InitSubSystem)          \
    F(SDL_GetMouseState)          \
    F(SDL_WaitEventTimeout)       \
    F(SDL_UpdateTexture)          \
    F(SDL_StartTextInput)         \
    F(SDL_SetClipboardText)       \
    F(SDL_RenderReadPixels)       \
    F(SDL_RenderPresent)          \
    F(SDL_RenderCopy)             \
    F(SDL_RenderClear)            \
    F(SDL_QuitSubSystem)          \
    F(SDL_Quit)                   \
    F(SDL_PushEvent)              \
    F(SDL_PollEvent)              \
    F(SDL_PauseAudioDevice)       \
    F(SDL_OpenAudioDevice)        \
    F(SDL_HasClipboardText)       \
    F(SDL_GetWindowID)            \
    F(SDL_GetRendererOutputSize)  \
    F(SDL_GetModState)            \
    F(SDL_GetDisplayUsableBounds) \
    F(SDL_GetClipboardText)       \
    F(SDL_DestroyWindow)          \
    F(SDL_DestroyTexture)         \
    F(SDL_DestroyRenderer)        \
    F(SDL_CreateWindow)           \
    F(SDL_CreateTexture)          \
    F(SDL_CreateRenderer)         \
    F(SDL_CloseAudioDevice)

// SDL2's functions, loaded when the desktop window opens (or a test opens SDL's sound device); a
// headless run never loads SDL or the window-system and sound-server libraries behind it.
struct Sdl {
    KIT_SDL_FUNCTIONS(KIT_SHARED_LIBRARY_FIELD)

    static const Result<const Sdl*>& load();
};

KIT_SHARED_LIBRARY_LOAD(Sdl, "libSDL2-2.0.so.0", KIT_SDL_FUNCTIONS)

// SDL, for code that runs only once load() has succeeded (the window is open, the device made).
inline const Sdl& sdl() {
    return **Sdl::load();
}

}  // namespace kit
