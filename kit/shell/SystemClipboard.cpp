/*
 * Serves the pasteboard's text from the desktop clipboard through SDL and writes pasteboard text
 * back to it.
 */
#include "kit/shell/SystemClipboard.h"

#include "kit/shell/Sdl.h"

namespace kit {

std::optional<std::string> SystemClipboard::text() {
    if (!sdl().SDL_HasClipboardText()) return std::nullopt;
    char* text = sdl().SDL_GetClipboardText();
    if (!text) return std::nullopt;
    std::string copy = text;
    // SDL allocates the returned text, so it is copied into a string before being freed.
    sdl().SDL_free(text);
    return copy;
}

void SystemClipboard::setText(const std::string& text) {
    sdl().SDL_SetClipboardText(text.c_str());
}

}  // namespace kit
