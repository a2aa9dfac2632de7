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
    // Remembers `url` and shows `placeholder`. Fetching the picture is the image loader's work
    // (kit/net), which is not wired in yet, so for now the placeholder stays.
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
