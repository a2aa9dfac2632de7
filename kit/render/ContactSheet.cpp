#include "kit/render/ContactSheet.h"

#include "kit/foundation/ImageCodec.h"
#include "kit/render/Renderer.h"
#include "kit/ui/Font.h"
#include "kit/ui/ImageDrawing.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Image.h"
#include "kit/ui/Label.h"
#include "kit/ui/View.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

namespace kit {

namespace {
constexpr double kMargin = 24;
constexpr double kGap = 20;
constexpr double kTitleHeight = 56;
constexpr double kCaptionHeight = 40;
}  // namespace

Result<void> ContactSheet::write(const std::vector<Entry>& entries, const std::string& path,
                                 const std::string& title, Layout layout) {
    if (entries.empty()) return fail("no pictures for the contact sheet");
    const int columns = std::max(1, std::min(layout.columns, static_cast<int>(entries.size())));
    const double width = layout.thumbnailWidth;

    // One shot at a time: decoded, redrawn at its thumbnail's size (one pixel per point, as the
    // sheet is drawn) and let go, so a long run's full-size shots are never all in memory at once.
    std::vector<std::shared_ptr<Image>> pictures;
    double cellHeight = 0;
    for (const auto& entry : entries) {
        std::shared_ptr<Image> thumbnail;
        {
            std::ifstream in(entry.picture, std::ios::binary);
            Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            auto bitmap = ImageCodec::decode(bytes);
            if (!in.good() && !in.eof()) return fail("cannot read " + entry.picture);
            if (!bitmap || bitmap->width <= 0) return fail("not a picture: " + entry.picture);
            const double scale = bitmap->width / width;
            const auto picture = Image::fromBitmap(std::move(*bitmap), scale);
            thumbnail = ImageDrawing::render(*picture, picture->size());
            if (!thumbnail) return fail("cannot draw " + entry.picture);
        }
        cellHeight = std::max(cellHeight, thumbnail->size().height);
        pictures.push_back(std::move(thumbnail));
    }

    const int rows = static_cast<int>((entries.size() + columns - 1) / columns);
    const double top = kMargin + (title.empty() ? 0 : kTitleHeight);
    const Size sheet{kMargin * 2 + columns * width + (columns - 1) * kGap,
                     top + rows * (cellHeight + kCaptionHeight + kGap) - kGap + kMargin};
    View root(Rect(0, 0, sheet.width, sheet.height));
    root.setBackgroundColor(Color::white(0.93));
    if (!title.empty()) {
        auto heading = std::make_shared<Label>(Rect(kMargin, kMargin - 8, sheet.width - 2 * kMargin, kTitleHeight - 8));
        heading->setFont(Font::boldSystemFont(18));
        heading->setNumberOfLines(2);
        heading->setText(title);
        root.addSubview(heading);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const double x = kMargin + static_cast<double>(i % columns) * (width + kGap);
        const double y = top + static_cast<double>(i / columns) * (cellHeight + kCaptionHeight + kGap);
        auto picture = std::make_shared<ImageView>(Rect(x, y, width, pictures[i]->size().height));
        picture->setImage(pictures[i]);
        picture->setBorderWidth(1);
        picture->setBorderColor(Color::white(0.6));
        root.addSubview(picture);
        auto caption = std::make_shared<Label>(Rect(x, y + cellHeight + 4, width, kCaptionHeight - 4));
        caption->setFont(Font::systemFont(13));
        caption->setNumberOfLines(2);
        caption->setTextAlignment(TextAlignment::Center);
        caption->setText(entries[i].caption);
        root.addSubview(caption);
    }
    if (!Renderer::renderToFile(root, path, 1)) return fail("cannot write " + path);
    return {};
}

}  // namespace kit
