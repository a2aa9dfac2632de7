#pragma once

#include <memory>

namespace kit {
class Image;
}

// The alert's style icons. This app's alerts carry no icon: every drawing does nothing and every
// picture is absent, so the icon view of the alert stays empty whatever the style.
class TavroAlertViewStyleKit {
public:
    static void initialize() {}
    static void drawCheckmark() {}
    static void drawCross() {}
    static void drawNotice() {}
    static void drawWarning() {}
    static void drawInfo() {}
    static void drawEdit() {}
    static std::shared_ptr<kit::Image> imageOfCheckmark() { return nullptr; }
    static std::shared_ptr<kit::Image> imageOfCross() { return nullptr; }
    static std::shared_ptr<kit::Image> imageOfNotice() { return nullptr; }
    static std::shared_ptr<kit::Image> imageOfWarning() { return nullptr; }
    static std::shared_ptr<kit::Image> imageOfInfo() { return nullptr; }
    static std::shared_ptr<kit::Image> imageOfEdit() { return nullptr; }

    // The icon of an alert style (TavroAlertView::Style: success, error, notice, warning, info, edit).
    static std::shared_ptr<kit::Image> imageOfStyle(long long style);
};
