#pragma once

#include <string>
#include <vector>

#include "kit/foundation/Result.h"

namespace kit {

// One picture of many: the shots of a scripted run in rows, each with its caption under it, so a
// person sees a whole run at a glance. Drawn as a view tree by the Renderer (scale 1).
class ContactSheet {
public:
    struct Entry {
        std::string picture;  // a PNG or JPEG file
        std::string caption;
    };
    struct Layout {
        int columns = 6;
        double thumbnailWidth = 200;  // points; the height follows the pictures
    };

    // Fails (and writes nothing) when a picture cannot be read or the file cannot be written.
    static Result<void> write(const std::vector<Entry>& entries, const std::string& path,
                              const std::string& title, Layout layout);
    static Result<void> write(const std::vector<Entry>& entries, const std::string& path,
                              const std::string& title = {}) {
        return write(entries, path, title, Layout{});
    }
};

}  // namespace kit
