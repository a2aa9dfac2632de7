#pragma once

#include <memory>
#include <string>

#include "kit/ui/Image.h"
#include "kit/ui/View.h"

namespace kit {

// Shows an image placed by the view's content mode. Takes no touches by default.
class ImageView : public View {
public:
    ImageView();
    explicit ImageView(Rect frame);
    // Sized to the image.
    explicit ImageView(std::shared_ptr<Image> image);
    ~ImageView() override;
    std::string className() const override { return "ImageView"; }

    const std::shared_ptr<Image>& image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    // Shows `placeholder` at once and the picture at `url` once the image loader has it; a later
    // image or address for this view supersedes the earlier one.
    void setImageWithURL(const std::string& url, std::shared_ptr<Image> placeholder = nullptr);
    const std::string& imageURL() const { return url_; }

    Size sizeThatFits(Size size) const override;
    void draw(GraphicsContext& context, const Rect& dirty) override;
    void willDraw(GraphicsContext& context) override;
    // Every content mode paints within the bounds (a picture larger than them is cut at them).
    bool drawsWithinBounds() const override { return true; }
    std::optional<Rect> opaqueContentRect() const override;

private:
    std::shared_ptr<Image> image_;
    std::string url_;
};

}  // namespace kit
