#include "kit/ui/ImageView.h"

#include "kit/net/ImageLoader.h"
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

ImageView::~ImageView() {
    if (!url_.empty()) ImageLoader::shared().cancel(this);
}

void ImageView::setImage(std::shared_ptr<Image> image) {
    if (!url_.empty()) ImageLoader::shared().cancel(this);
    url_.clear();
    image_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setImageWithURL(const std::string& url, std::shared_ptr<Image> placeholder) {
    url_ = url;
    image_ = std::move(placeholder);
    setNeedsDisplay();
    // The loader never calls back for a view that asked again or was destroyed (both cancel).
    ImageLoader::shared().load(this, url, [this](std::shared_ptr<const Bitmap> bitmap, const Data&) {
        if (!bitmap) return;  // a failed download keeps the placeholder
        image_ = Image::fromBitmap(bitmap);
        setNeedsDisplay();
    });
}

Size ImageView::sizeThatFits(Size) const {
    return image_ ? image_->size() : Size{0, 0};
}

void ImageView::draw(GraphicsContext& context, const Rect&) {
    if (image_) context.drawImage(*image_, bounds(), contentMode());
}

std::optional<Rect> ImageView::opaqueContentRect() const {
    // A stretched picture is drawn in pieces, each with edges of its own.
    if (!image_ || image_->capInsets() != EdgeInsets{} || !image_->isOpaque()) return std::nullopt;
    return GraphicsContext::imageRect(image_->size(), bounds(), contentMode());
}

void ImageView::willDraw(GraphicsContext& context) {
    context.prepareImage(image_, bounds(), contentMode());
}

}  // namespace kit
