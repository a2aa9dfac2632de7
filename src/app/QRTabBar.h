#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/View.h"

class QRTabBar;
class QRTabBarItem;

// Told when the user picks another item; held weakly.
class QRTabBarDelegate {
public:
    virtual ~QRTabBarDelegate() = default;
    virtual void tabbar(QRTabBar& tabBar, std::size_t index) = 0;
};

// What an item tells its bar about the touches on it.
class QRTabBarItemDelegate {
public:
    virtual ~QRTabBarItemDelegate() = default;
    virtual void tabBarItemTouchesBegan(QRTabBarItem& item) = 0;
    virtual void tabBarItemTouchesEnd(QRTabBarItem& item) = 0;
};

// One item of the tab bar: an image view that shows the focused icon while the item has the
// focus, and a title label. The tab screen adds its own caption label on top.
class QRTabBarItem : public kit::View {
public:
    static constexpr int kItemTag = 15001;

    explicit QRTabBarItem(kit::Rect frame);
    std::string className() const override { return "QRTabBarItem"; }

    void setImageBackground(std::shared_ptr<kit::Image> image, std::shared_ptr<kit::Image> highlightImage,
                            kit::Rect frame);
    // Sizes the own label to the title in the font and centres it on the point.
    void setTitle(const std::string& title, const kit::Font& font, kit::Color titleColor,
                  kit::Color titleHighlightColor, kit::Point centerPoint);
    bool isFocus() const { return isFocus_; }
    void setIsFocus(bool focus);

    void setDelegate(std::weak_ptr<QRTabBarItemDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<kit::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<kit::Label>& titleLabel() const { return titleLabel_; }

    void touchesBegan(const kit::Touches& touches) override;
    void touchesMoved(const kit::Touches& touches) override;
    void touchesEnded(const kit::Touches& touches) override;
    void touchesCancelled(const kit::Touches& touches) override;

private:
    std::shared_ptr<kit::ImageView> imageView_;
    std::shared_ptr<kit::Label> titleLabel_;
    std::shared_ptr<kit::Image> image_, highlightImage_;
    kit::Color titleColor_, titleHighlightColor_;
    bool isFocus_ = false;
    // Declared for an update badge the bar never shows.
    [[maybe_unused]] bool isUpdate_ = false;
    std::weak_ptr<QRTabBarItemDelegate> delegate_;
};

// The hand-made tab bar of the main tab screen: a background image and its items. Selecting an
// item in code tells nobody; a tap on another item selects it and tells the delegate.
class QRTabBar : public kit::View, public QRTabBarItemDelegate {
public:
    QRTabBar(kit::Rect frame, int style, std::shared_ptr<kit::Image> backgroundImage);
    std::string className() const override { return "QRTabBar"; }

    const std::vector<std::shared_ptr<QRTabBarItem>>& tabBarItems() const { return items_; }
    void setTabBarItems(std::vector<std::shared_ptr<QRTabBarItem>> items);
    void selectItemAtIndex(std::size_t index) { selectItemAtIndex(index, false); }
    // The animated flag is passed on and ignored: nothing animates.
    void selectItemAtIndex(std::size_t index, bool animated);
    // The active item's index, none before the first selection.
    std::optional<std::size_t> activeIndex() const { return activeIndex_; }
    void clearTabBarViews();

    void tabBarItemTouchesBegan(QRTabBarItem& item) override;
    void tabBarItemTouchesEnd(QRTabBarItem& item) override;

    void setDelegate(std::weak_ptr<QRTabBarDelegate> delegate) { delegate_ = std::move(delegate); }
    int style() const { return style_; }
    std::size_t shadowHeight() const { return shadowHeight_; }
    void setShadowHeight(std::size_t height) { shadowHeight_ = height; }
    bool isShodowInTop() const { return isShodowInTop_; }
    void setIsShodowInTop(bool top) { isShodowInTop_ = top; }
    bool animated() const { return animated_; }
    void setAnimated(bool animated) { animated_ = animated; }
    const std::shared_ptr<kit::ImageView>& backgroundImageView() const { return backgroundView_; }

private:
    std::weak_ptr<QRTabBarDelegate> delegate_;
    std::shared_ptr<kit::ImageView> backgroundView_;
    // Declared for a marker under the active item; the focused icon marks it instead.
    [[maybe_unused]] std::shared_ptr<kit::View> focusView_;
    std::optional<std::size_t> activeIndex_;
    std::vector<std::shared_ptr<QRTabBarItem>> items_;
    int style_ = 0;
    std::size_t shadowHeight_ = 0;
    bool isShodowInTop_ = false;
    bool animated_ = true;
};
