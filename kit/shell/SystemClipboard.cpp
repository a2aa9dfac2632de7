#include "kit/shell/SystemClipboard.h"

#include <SDL.h>

namespace kit {

std::optional<std::string> SystemClipboard::text() {
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (!text) return std::nullopt;
    std::string copy = text;
    SDL_free(text);
    return copy;
}

void SystemClipboard::setText(const std::string& text) {
    SDL_SetClipboardText(text.c_str());
}

}  // namespace kit
