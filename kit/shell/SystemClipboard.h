#pragma once

#include <optional>
#include <string>

#include "kit/ui/Pasteboard.h"

namespace kit {

// The desktop's clipboard (through SDL's video subsystem, which must be up) behind the app's
// general pasteboard, so a message copied in the window pastes anywhere on the desktop.
class SystemClipboard final : public PasteboardBackend {
public:
    std::optional<std::string> text() override;
    void setText(const std::string& text) override;
};

}  // namespace kit
