#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/Geometry.h"

namespace kit {

class View;

// One entry of the edit menu.
struct MenuItem {
    std::string title;
    std::function<void()> action;
};

// The shared edit menu (copy, delete, ...): a dark bar of titles over the target rectangle, above
// the whole screen. A tap on an item hides the menu and runs the item; a touch anywhere else only
// hides it. A menu without items is never shown.
class MenuController {
public:
    static MenuController& sharedMenuController();

    const std::vector<MenuItem>& menuItems() const { return items_; }
    void setMenuItems(std::vector<MenuItem> items);
    // `rect` in `view`'s coordinates; the menu shows in that view's window.
    void setTargetRect(const Rect& rect, const std::shared_ptr<View>& view);
    bool isMenuVisible() const;
    void setMenuVisible(bool visible, bool animated = false);
    // The bar while it is shown (for tests and the renderer), else nullptr.
    std::shared_ptr<View> menuView() const;

    static constexpr double kBarHeight = 36;

private:
    MenuController() = default;
    void show();
    void hide();
    std::vector<MenuItem> items_;
    Rect target_;
    std::weak_ptr<View> targetView_;
    std::shared_ptr<View> overlay_;
    std::shared_ptr<View> bar_;
};

}  // namespace kit
