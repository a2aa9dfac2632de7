#pragma once

#include <map>
#include <memory>
#include <string>

#include "kit/ui/Control.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"

namespace kit {

enum class ButtonType { Custom, System };

// A button with a title, an image and a background image per state. A state without its own value
// shows the normal state's. The image sits left of the title; together they are placed in the
// content rectangle (bounds minus contentEdgeInsets) by the content alignments, then each is moved
// by its own edge insets: with centring the move is half of (left − right) and (top − bottom),
// with left/top alignment it is left/top, with right/bottom alignment −right/−bottom. Subclasses
// may override the rectangle methods (an image-over-title button does).
class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::Custom);
    explicit Button(Rect frame, ButtonType type = ButtonType::Custom);
    static std::shared_ptr<Button> make(ButtonType type = ButtonType::Custom) {
        return std::make_shared<Button>(type);
    }
    std::string className() const override { return "Button"; }
    std::string visibleText() const override { return currentTitle(); }
    ButtonType buttonType() const { return type_; }

    void setTitle(const std::string& title, unsigned state = kControlStateNormal);
    std::string title(unsigned state = kControlStateNormal) const;
    void setTitleColor(Color color, unsigned state = kControlStateNormal);
    Color titleColor(unsigned state = kControlStateNormal) const;
    void setImage(std::shared_ptr<Image> image, unsigned state = kControlStateNormal);
    std::shared_ptr<Image> image(unsigned state = kControlStateNormal) const;
    void setBackgroundImage(std::shared_ptr<Image> image, unsigned state = kControlStateNormal);
    std::shared_ptr<Image> backgroundImage(unsigned state = kControlStateNormal) const;

    std::string currentTitle() const { return title(state()); }
    Color currentTitleColor() const { return titleColor(state()); }
    std::shared_ptr<Image> currentImage() const { return image(state()); }
    std::shared_ptr<Image> currentBackgroundImage() const { return backgroundImage(state()); }

    // The label and image view the button lays out (font, alignment and the like are set on them).
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets e);
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(EdgeInsets e);
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(EdgeInsets e);

    virtual Rect backgroundRectForBounds(const Rect& bounds) const;
    virtual Rect contentRectForBounds(const Rect& bounds) const;
    virtual Rect titleRectForContentRect(const Rect& contentRect) const;
    virtual Rect imageRectForContentRect(const Rect& contentRect) const;

    void setEnabled(bool e) override;
    void setSelected(bool s) override;
    void setHighlighted(bool h) override;

    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override;
    void draw(GraphicsContext& context, const Rect& dirty) override;
    void willDraw(GraphicsContext& context) override;
    bool drawsWithinBounds() const override;

private:
    template <class T>
    static T lookup(const std::map<unsigned, T>& values, unsigned state, T fallback);
    // Title text and colour and the image for the current state, onto the subviews.
    void applyState();
    Size titleSize(double width = 0) const;
    Size imageSize(const Rect& contentRect) const;
    // Where the image (first) and the title (second) go before their own insets.
    std::pair<Rect, Rect> place(const Rect& contentRect) const;

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, std::shared_ptr<Image>> images_;
    std::map<unsigned, std::shared_ptr<Image>> backgrounds_;
    EdgeInsets contentInsets_, titleInsets_, imageInsets_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
};

}  // namespace kit
