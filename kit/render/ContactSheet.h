#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Result.h"

namespace kit {

class View;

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

    // The sheet as write() draws it: one view tree, whose shots are read from their files only while
    // their cells are drawn, and where its bands part (the first one's top, then each one's
    // bottom), on whole pixels. A band is a row of cells; the title goes with the first, the bottom
    // margin with the last. Fails when a picture's size cannot be read.
    struct Sheet {
        class Shot;
        std::shared_ptr<View> root;
        std::vector<double> bandEdges;
        std::vector<std::shared_ptr<Shot>> shots;
        // After a drawing: the file of the first shot drawn that could not be decoded.
        std::optional<std::string> undecodable() const;
    };
    static Result<Sheet> layOut(const std::vector<Entry>& entries, const std::string& title, Layout layout);

    // Drawn and written band by band, so that neither the picture nor the file is ever whole in
    // memory. Fails (and writes nothing) when a picture cannot be read or the file cannot be written.
    static Result<void> write(const std::vector<Entry>& entries, const std::string& path,
                              const std::string& title, Layout layout);
    static Result<void> write(const std::vector<Entry>& entries, const std::string& path,
                              const std::string& title = {}) {
        return write(entries, path, title, Layout{});
    }
};

}  // namespace kit
