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
    std::string className() const override { return "ImageView"; }

    const std::shared_ptr<Image>& image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    // Shows `placeholder` now and the picture at `url` once the image loader has it. A later call
    // (or setImage) wins over an earlier load still in flight.
    void setImageWithURL(const std::string& url, std::shared_ptr<Image> placeholder = nullptr);
    const std::string& imageURL() const { return url_; }

    Size sizeThatFits(Size size) const override;
    void draw(GraphicsContext& context, const Rect& dirty) override;

private:
    std::shared_ptr<Image> image_;
    std::string url_;
    unsigned long long loadGeneration_ = 0;
};

}  // namespace kit
