#include "kit/ui/ImageView.h"

#include "kit/ui/GraphicsContext.h"

namespace kit {

ImageView::ImageView() {
    setUserInteractionEnabled(false);
}

ImageView::ImageView(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
}

ImageView::ImageView(std::shared_ptr<Image> image) : ImageView() {
    if (image) setFrame({0, 0, image->size().width, image->size().height});
    image_ = std::move(image);
}

void ImageView::setImage(std::shared_ptr<Image> image) {
    ++loadGeneration_;
    url_.clear();
    image_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setImageWithURL(const std::string& url, std::shared_ptr<Image> placeholder) {
    ++loadGeneration_;
    url_ = url;
    image_ = std::move(placeholder);
    setNeedsDisplay();
}

Size ImageView::sizeThatFits(Size) const {
    return image_ ? image_->size() : Size{0, 0};
}

void ImageView::draw(GraphicsContext& context, const Rect&) {
    if (image_) context.drawImage(*image_, bounds(), contentMode());
}

}  // namespace kit
