/*
 * Builds a contact sheet of picture files with captions and an optional title, then writes it as a
 * PNG strip by strip. layOut() reads only each file's header to size the cells, places a Shot view
 * and a caption Label per entry, and records band edges at row boundaries. write() draws one band
 * at a time into a surface of that band's height and appends its rows to the PNG before moving on.
 * Each Shot reads and decodes its file only while it draws, and write() checks
 * Sheet::undecodable() after every band, so a picture that fails to decode stops the sheet.
 */
#include "kit/render/ContactSheet.h"

#include "kit/foundation/ImageCodec.h"
#include "kit/render/PngWriter.h"
#include "kit/render/RenderSurface.h"
#include "kit/ui/Font.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageDrawing.h"
#include "kit/ui/Label.h"
#include "kit/ui/View.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

namespace kit {

namespace {
constexpr double kMargin = 24;
constexpr double kGap = 20;
constexpr double kTitleHeight = 56;
constexpr double kCaptionHeight = 40;

std::optional<Data> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A stream that stopped for a reason other than end of file counts as a read failure.
    if (!in.good() && !in.eof()) return std::nullopt;
    return bytes;
}

}  // namespace

// One shot in its cell, read from its file only while the sheet is drawn and let go right after,
// so a long run's full-size shots (and their thumbnails) are never all in memory at once.
class ContactSheet::Sheet::Shot : public View {
public:
    Shot(const Rect& frame, std::string file) : View(frame), file_(std::move(file)) {}
    bool failed() const { return failed_; }
    const std::string& file() const { return file_; }

    // The sheet is drawn in bands: only the cell's own band draws it, so reads the shot.
    bool drawsWithinBounds() const override { return true; }

    // The file is read again each time the cell draws. failed_ is never reset, so one failure
    // sticks.
    void draw(GraphicsContext& context, const Rect&) override {
        auto bytes = readFile(file_);
        auto bitmap = bytes ? ImageCodec::decode(*bytes) : std::nullopt;
        bytes.reset();
        // A width of 0 or less is rejected before the scale below divides by it.
        if (!bitmap || bitmap->width <= 0) {
            failed_ = true;
            return;
        }
        // Shrunk to the cell's pixels first, as a thumbnail of its own, then drawn one to one.
        const double scale = bitmap->width / bounds().width();
        const auto picture = Image::fromBitmap(std::move(*bitmap), scale);
        const auto thumbnail = ImageDrawing::render(*picture, bounds().size);
        if (!thumbnail) {
            failed_ = true;
            return;
        }
        context.drawImage(*thumbnail, bounds());
    }

private:
    std::string file_;
    bool failed_ = false;
};

std::optional<std::string> ContactSheet::Sheet::undecodable() const {
    // The first failing shot in layout order is reported.
    for (const auto& shot : shots)
        if (shot->failed()) return shot->file();
    return std::nullopt;
}

Result<ContactSheet::Sheet> ContactSheet::layOut(const std::vector<Entry>& entries, const std::string& title,
                                                 Layout layout) {
    if (entries.empty()) return fail("no pictures for the contact sheet");
    // Columns are clamped between 1 and the entry count. Example: 5 columns asked for 2 entries
    // gives 2; 0 gives 1.
    const int columns = std::max(1, std::min(layout.columns, static_cast<int>(entries.size())));
    const double width = layout.thumbnailWidth;

    // The sizes come from the files' headers; the pixels are read as each cell is drawn.
    std::vector<double> heights;
    double cellHeight = 0;
    for (const auto& entry : entries) {
        auto bytes = readFile(entry.picture);
        if (!bytes) return fail("cannot read " + entry.picture);
        auto size = ImageCodec::size(*bytes);
        if (!size || size->first <= 0 || size->second <= 0) return fail("not a picture: " + entry.picture);
        // The thumbnail's height in whole pixels, as the shrunk picture comes out.
        heights.push_back(std::lround(size->second * (width / size->first)));
        // Every row uses the tallest thumbnail's height, so caption rows line up across the whole
        // sheet.
        cellHeight = std::max(cellHeight, heights.back());
    }

    // Ceiling division: 7 entries in 3 columns give 3 rows.
    const int rows = static_cast<int>((entries.size() + columns - 1) / columns);
    const double top = kMargin + (title.empty() ? 0 : kTitleHeight);
    const double rowPitch = cellHeight + kCaptionHeight + kGap;
    // Example: 3 columns of width 200 give 24*2 + 600 + 40 = 688 wide. With a title, a 150 cell
    // height and 3 rows, top is 80, rowPitch is 210 and the height is 80 + 630 - 20 + 24 = 714.
    const Size sheet{kMargin * 2 + columns * width + (columns - 1) * kGap,
                     top + rows * rowPitch - kGap + kMargin};
    Sheet out;
    out.root = std::make_shared<View>(Rect(0, 0, sheet.width, sheet.height));
    View& root = *out.root;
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
        const double y = top + static_cast<double>(i / columns) * rowPitch;
        auto picture = std::make_shared<Sheet::Shot>(Rect(x, y, width, heights[i]), entries[i].picture);
        out.shots.push_back(picture);
        picture->setBorderWidth(1);
        picture->setBorderColor(Color::white(0.6));
        root.addSubview(picture);
        // Captions start below the tallest cell, not below their own picture, so a row's captions
        // align.
        auto caption = std::make_shared<Label>(Rect(x, y + cellHeight + 4, width, kCaptionHeight - 4));
        caption->setFont(Font::systemFont(13));
        caption->setNumberOfLines(2);
        caption->setTextAlignment(TextAlignment::Center);
        caption->setText(entries[i].caption);
        root.addSubview(caption);
    }
    out.bandEdges.push_back(0);
    // With the numbers above, the edges are 0, 290, 500 and 714. Each edge is a row's top, so
    // every cell falls inside one band, and the title shares the first band.
    for (int row = 1; row < rows; ++row) out.bandEdges.push_back(top + row * rowPitch);
    out.bandEdges.push_back(sheet.height);
    return out;
}

Result<void> ContactSheet::write(const std::vector<Entry>& entries, const std::string& path,
                                 const std::string& title, Layout layout) {
    auto sheet = layOut(entries, title, layout);
    if (!sheet) return fail(sheet.error());
    const View& root = *sheet->root;
    const std::vector<double>& edges = sheet->bandEdges;
    // Each band's rows are written before the next band is drawn.
    auto png = PngWriter::open(path, static_cast<int>(std::ceil(root.bounds().width())),
                               static_cast<int>(edges.back()));
    if (!png) return fail(png.error());
    for (std::size_t band = 0; band + 1 < edges.size(); ++band) {
        // Scale 1 makes one point one pixel, so band heights add up to the PNG's height.
        RenderSurface surface(Size{root.bounds().width(), edges[band + 1] - edges[band]}, 1);
        // Drawing from the band's top edge shifts that band's strip into the surface.
        surface.draw(*sheet->root, Point{0, edges[band]});
        // Checking after each band stops before any rows drawn with a failed shot are written.
        if (auto file = sheet->undecodable()) return fail("not a picture: " + *file);
        if (auto written = png->append(surface.pixels(), surface.stride(), surface.pixelHeight()); !written)
            return written;
    }
    return png->finish();
}

}  // namespace kit
