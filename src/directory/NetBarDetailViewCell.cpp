/*
 * Builds the single layout shared by every row of the venue detail table. It holds a face photo
 * with name and price, a row of three photos, and activity title, time and content labels, all at
 * fixed frames. Every subview goes into the content view in one order, and the clear image buttons
 * are added last so they lie over the photos and take the taps. layoutSubviews only stretches a
 * wrapping text label to the full row height.
 */
#include "directory/NetBarDetailViewCell.h"

#include "kit/ui/Font.h"

namespace {

// Rounded to `radius` and clipped to it; the image is stretched to fill the frame whatever its
// shape.
std::shared_ptr<kit::ImageView> photoView(kit::Rect frame, double radius) {
    auto view = std::make_shared<kit::ImageView>(frame);
    view->setCornerRadius(radius);
    view->setClipsToBounds(true);
    view->setContentMode(kit::ContentMode::ScaleToFill);
    return view;
}

// Transparent and hidden until a row that uses it shows it. The tag tells magnifyImage which photo
// to enlarge: 1 to 3 for the three photos, 4 for the face.
std::shared_ptr<kit::Button> clearButton(kit::Rect frame, int tag) {
    auto button = std::make_shared<kit::Button>(frame);
    button->setBackgroundColor(kit::Color::clear());
    button->setTag(tag);
    button->setHidden(true);
    return button;
}

std::shared_ptr<kit::Label> label(kit::Rect frame, double size, kit::Color colour,
                                  kit::TextAlignment alignment) {
    auto l = std::make_shared<kit::Label>(frame);
    l->setFont(kit::Font::named("Helvetica", size));
    l->setTextColor(colour);
    l->setTextAlignment(alignment);
    return l;
}

}  // namespace

NetBarDetailViewCell::NetBarDetailViewCell(kit::Size size)
    : kit::TableViewCell(kit::TableViewCellStyle::Subtitle) {
    setFrame({0, 0, size.width, size.height});
    const double W = size.width, H = size.height;
    const auto grey = kit::Color::gray();
    auto& content = *contentView();
    faceImage = photoView({15, 16, 90, 68}, 5);
    faceImageButton = clearButton({15, 16, 90, 68}, 4);
    // Made through the Helvetica helper for its frame, colour and alignment, then given the system
    // font instead.
    nameLabel = label({115, 11, W, H}, 17, kit::Color::black(), kit::TextAlignment::Left);
    nameLabel->setFont(kit::Font::systemFont(17));
    priceLabel = label({115, 48, W, H}, 14, grey, kit::TextAlignment::Left);
    firstImage = photoView({15, 16, 90, 68}, 0);
    secondImage = photoView({115, 16, 90, 68}, 0);
    thirdImage = photoView({215, 16, 90, 68}, 0);
    firstImageButton = clearButton({15, 16, 90, 68}, 1);
    secondImageButton = clearButton({115, 16, 90, 68}, 2);
    thirdImageButton = clearButton({215, 16, 90, 68}, 3);
    acttitleLabel = label({0, 0, W, 30}, 16, kit::Color::black(), kit::TextAlignment::Center);
    acttimeLabel = label({0, 21, W, 30}, 13, grey, kit::TextAlignment::Center);
    actcontentLabel = label({15, 48, W - 30, 100}, 14, kit::Color::black(), kit::TextAlignment::Left);
    actcontentLabel->setNumberOfLines(0);
    // Order matters: the buttons come last so they are drawn over the images that share their
    // frames.
    for (const auto& v : std::initializer_list<std::shared_ptr<kit::View>>{
             faceImage, nameLabel, priceLabel, firstImage, secondImage, thirdImage, acttitleLabel,
             acttimeLabel, actcontentLabel, faceImageButton, firstImageButton, secondImageButton,
             thirdImageButton}) {
        content.addSubview(v);
    }
}

void NetBarDetailViewCell::layoutSubviews() {
    kit::TableViewCell::layoutSubviews();
    // A text of any number of lines wraps within the row (the address, the description) rather
    // than standing on one line.
    if (textLabel()->numberOfLines() == 0 && !textLabel()->text().empty()) {
        const kit::Rect f = textLabel()->frame();
        // Keeps the label's x and width, but spans the content view's full height so wrapped lines
        // use the whole row.
        textLabel()->setFrame({f.x(), 0, f.width(), contentView()->bounds().height()});
    }
}
