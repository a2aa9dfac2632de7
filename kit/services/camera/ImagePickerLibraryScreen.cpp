/*
 * Shows the library folder as a grid of thumbnails and hands the chosen picture, read whole, to
 * the picker. Each showing lists the folder into entries_; shown_ holds the indices of those not
 * marked unreadable, in order, and is what the grid shows. wantThumbnails puts the missing
 * thumbnails near the visible rows into a DecodeQueue shared with up to three background workers;
 * each result comes back on the main queue to thumbnailArrived, which stores it in a
 * most-recently-used cache (kept_ with keptByPath_ as its index) bounded by capacity_. A file that
 * fails to decode, for its thumbnail or when chosen, is marked unreadable and leaves the grid.
 */
#include "kit/services/camera/ImagePickerLibraryScreen.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

#include "kit/foundation/Device.h"
#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Weak.h"
#include "kit/services/camera/CameraSimulation.h"
#include "kit/services/camera/ImagePickerController.h"
#include "kit/ui/Button.h"

namespace kit {

namespace {
constexpr const char* kLibraryTitle = "照片";
constexpr const char* kNoPictures = "没有照片";
constexpr const char* kCellIdentifier = "thumbnail";
constexpr int kColumns = 4;
constexpr double kGap = 2;
// Workers decoding at once: a phone's photo takes tens of milliseconds even at an eighth of its
// size, and the first screen wants some thirty of them. Each holds one file's bytes meanwhile.
constexpr int kDecodingAtOnce = 3;
// Screens' worth of thumbnails kept: the one on show, one either side that the workers fill
// ahead, and one more so that scrolling back a little finds them still.
constexpr int kScreensKept = 4;

Data readWhole(const std::string& path) {
    // Opening at the end makes tellg give the file's length directly.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    // A file that cannot be opened or is empty yields no bytes, which later decoding rejects.
    if (size <= 0) return {};
    Data bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    // A short read keeps only the bytes actually read.
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    return bytes;
}

// A JPEG decoded at the smallest of libjpeg-turbo's scales whose shorter side is still `side`
// pixels or more: a phone's photo is decoded at an eighth of its size, never whole.
std::optional<Bitmap> decodeJpegScaled(const Data& bytes, int side) {
    tjhandle tj = tjInitDecompress();
    if (!tj) return std::nullopt;
    std::optional<Bitmap> out;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj, bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace) ==
            0 &&
        width > 0 && height > 0) {
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        const int shorter = std::min(width, height);
        // Capping at the shorter side lets a picture already smaller than `side` settle for the
        // 1/1 scale.
        const int wanted = std::min(side, shorter);
        tjscalingfactor chosen{1, 1};
        for (int i = 0; factors && i < count; ++i) {
            const int scaled = TJSCALED(shorter, factors[i]);
            // The smallest scale still large enough wins: a 4032×3024 photo wanted at 155 pixels
            // takes the eighth scale, 504×378.
            if (scaled >= wanted && scaled < TJSCALED(shorter, chosen)) chosen = factors[i];
        }
        Bitmap bitmap;
        bitmap.width = TJSCALED(width, chosen);
        bitmap.height = TJSCALED(height, chosen);
        bitmap.rgba.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height * 4);
        // As the full decoding does: a damaged stream is no picture, not half of one.
        if (tjDecompress2(tj, bytes.data(), bytes.size(), bitmap.rgba.data(), bitmap.width, 0, bitmap.height,
                          TJPF_RGBA, TJFLAG_STOPONWARNING) == 0)
            out = std::move(bitmap);
    }
    // The handle is destroyed on every path after its creation, decoded or not.
    tjDestroy(tj);
    return out;
}

// The picture shrunk until its shorter side is `side` pixels, each pixel the mean of those it
// covers (weighted by their opacity, so clear pixels lend no colour); a smaller one as it is.
Bitmap shrunk(Bitmap picture, int side) {
    const long long width = picture.width, height = picture.height;
    const long long shorter = std::min(width, height);
    // A picture no larger than asked for is returned untouched, never enlarged.
    if (shorter <= side) return picture;
    Bitmap out;
    // Rounded to the nearest pixel: 400×300 shrunk to side 150 gives 200×150.
    out.width = static_cast<int>(std::max(1LL, (width * side + shorter / 2) / shorter));
    out.height = static_cast<int>(std::max(1LL, (height * side + shorter / 2) / shorter));
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    for (long long y = 0; y < out.height; ++y) {
        // In that example each output pixel covers source rows 2y to 2y+1 and columns 2x to 2x+1;
        // the max keeps at least one source row and column.
        const long long y0 = y * height / out.height, y1 = std::max(y0 + 1, (y + 1) * height / out.height);
        for (long long x = 0; x < out.width; ++x) {
            const long long x0 = x * width / out.width, x1 = std::max(x0 + 1, (x + 1) * width / out.width);
            std::uint64_t sum[3] = {0, 0, 0}, alpha = 0;
            for (long long sy = y0; sy < y1; ++sy) {
                const std::uint8_t* p = picture.rgba.data() + (sy * width + x0) * 4;
                for (long long sx = x0; sx < x1; ++sx, p += 4) {
                    // Colour is weighted by opacity, so a clear pixel lends no colour to its
                    // neighbours.
                    for (int c = 0; c < 3; ++c) sum[c] += static_cast<std::uint64_t>(p[c]) * p[3];
                    alpha += p[3];
                }
            }
            std::uint8_t* q = out.rgba.data() + (y * out.width + x) * 4;
            const auto pixels = static_cast<std::uint64_t>((y1 - y0) * (x1 - x0));
            // A block that is fully clear comes out black and fully clear.
            for (int c = 0; c < 3; ++c) q[c] = alpha ? static_cast<std::uint8_t>(sum[c] / alpha) : 0;
            // Opacity is the plain mean over every covered pixel.
            q[3] = static_cast<std::uint8_t>(alpha / pixels);
        }
    }
    return out;
}

// The thumbnail of the picture file at `path`: its shorter side `side` pixels. Nothing for what
// cannot be read or is no picture, or one too large to be chosen (ImageCodec's limit).
std::optional<Bitmap> thumbnailOf(const std::string& path, int side) {
    const Data bytes = readWhole(path);
    const auto size = ImageCodec::size(bytes);
    // Comparing width with maxPixels / height rejects an oversized picture without multiplying, so
    // the check cannot overflow; no size also means no picture.
    if (!size || size->first > ImageCodec::kDefaultMaxPixels / size->second) return std::nullopt;
    // JPEGs are decoded at a reduced scale; other formats are decoded whole and then shrunk.
    auto picture = ImageCodec::sniff(bytes) == ImageCodec::Format::Jpeg ? decodeJpegScaled(bytes, side)
                                                                        : ImageCodec::decode(bytes);
    if (!picture) return std::nullopt;
    // The final shrink brings the reduced JPEG scale down to exactly `side`.
    return shrunk(std::move(*picture), side);
}

// Where the bar starts: below the status bar on systems that draw the screen under it.
double barTop(const Device& device) {
    // From system 7 the bar starts 20 points down.
    return device.systemMajor() >= 7 ? 20 : 0;
}
// Four thumbnails a row, 2 points apart.
double cellSide(const Device& device) {
    // A 320-point screen gives (320 − 10) / 4 = 77.5 points a cell.
    return (device.width - (kColumns + 1) * kGap) / kColumns;
}

class ThumbnailCell : public CollectionViewCell {
public:
    ThumbnailCell() : picture_(std::make_shared<Button>(Rect())) { picture_->setClipsToBounds(true); }
    std::string className() const override { return "ImagePickerThumbnailCell"; }
    const std::shared_ptr<Button>& picture() const { return picture_; }
    void prepareForReuse() override {
        CollectionViewCell::prepareForReuse();
        // A reused cell shows no picture until its own thumbnail is set, never the last one's.
        picture_->setBackgroundImage(nullptr);
    }
    void layoutSubviews() override {
        CollectionViewCell::layoutSubviews();
        picture_->setFrame(bounds());
    }
    // The button is put in and given its action once, by the screen that first shows the cell.
    bool wired = false;

private:
    std::shared_ptr<Button> picture_;
};
}  // namespace

// The pictures the screen wants decoded, nearest first, shared with the workers that take them in
// turn; `taken` are those being decoded now.
struct ImagePickerLibraryScreen::DecodeQueue {
    // Guards wanted, taken, running and decodingHere, which workers and the main loop both touch.
    std::mutex mutex;
    // Replaced wholesale by each wantThumbnails call, so a picture no longer near the view is not
    // decoded.
    std::deque<Listed> wanted;
    // A path stays here until thumbnailArrived erases it, so wantThumbnails never queues it a
    // second time meanwhile.
    std::set<std::string> taken;
    // Workers inside decodeInTurn, counted by the starter and decremented by each worker as it
    // leaves.
    int running = 0;
    // Set by the destructor; workers stop after the file they are decoding.
    bool stopped = false;
    bool decodingHere = false;  // no worker could be had: the main loop decodes
    // Side in pixels and scale, set in viewDidLoad before any worker starts and only read by
    // workers.
    int side = 0;
    double scale = 1;
};

void ImagePickerLibraryScreen::decodeInTurn(const std::shared_ptr<DecodeQueue>& queue,
                                            const std::weak_ptr<ViewController>& weak, bool onMain) {
    for (;;) {
        Listed file;
        {
            std::lock_guard lock(queue->mutex);
            // A worker ends, and stops being counted, as soon as there is nothing left or the
            // screen is gone.
            if (queue->stopped || queue->wanted.empty()) {
                --queue->running;
                return;
            }
            file = std::move(queue->wanted.front());
            queue->wanted.pop_front();
            // Marked taken under the same lock as the pop, so no moment passes in which the file
            // is neither queued nor taken.
            queue->taken.insert(file.path);
        }
        // Decoding happens outside the lock, so the main loop can replace the wanted list
        // meanwhile.
        auto bitmap = thumbnailOf(file.path, queue->side);
        std::shared_ptr<Image> thumbnail =
            bitmap ? Image::fromBitmap(std::move(*bitmap), queue->scale) : nullptr;
        // Only a weak reference is captured: a result for a screen already destroyed is dropped.
        auto arrived = [weak, file, thumbnail] {
            if (auto self = std::dynamic_pointer_cast<ImagePickerLibraryScreen>(weak.lock()))
                self->thumbnailArrived(file, thumbnail);
        };
        // On the main loop the result is delivered directly; a worker posts it to the main queue.
        if (onMain)
            arrived();
        else
            MainQueue::async(std::move(arrived));
    }
}

ImagePickerLibraryScreen::ImagePickerLibraryScreen() : queue_(std::make_shared<DecodeQueue>()) {}

ImagePickerLibraryScreen::~ImagePickerLibraryScreen() {
    // Workers hold the queue through their own shared pointer, so it outlives the screen; this
    // only tells them to stop.
    std::lock_guard lock(queue_->mutex);
    queue_->stopped = true;
    queue_->wanted.clear();
}

void ImagePickerLibraryScreen::viewDidLoad() {
    const Device device = Device::current();
    auto root = view();
    root->setBackgroundColor(Color::whiteColor());
    const double top = barTop(device);
    // Thumbnails are decoded in pixels: 77.5 points at scale 2 gives 155.
    queue_->side = static_cast<int>(std::ceil(cellSide(device) * device.scale));
    queue_->scale = device.scale;

    auto bar = std::make_shared<View>(Rect(0, 0, device.width, top + 44));
    bar->setBackgroundColor(Color::white(0.97));
    auto title = std::make_shared<Label>(Rect(70, top, device.width - 140, 44));
    title->setText(kLibraryTitle);
    title->setFont(Font::boldSystemFont(17));
    title->setTextAlignment(TextAlignment::Center);
    bar->addSubview(title);
    auto cancel = std::make_shared<Button>(Rect(device.width - 70, top, 60, 44));
    cancel->setTitle(kPickerCancel);
    cancel->setTitleColor(Color::rgb(0, 122, 255));
    cancel->addAction(ControlEvent::TouchUpInside, weakCall(this, &ImagePickerLibraryScreen::cancelTapped));
    bar->addSubview(cancel);
    root->addSubview(bar);

    CollectionViewFlowLayout layout;
    const double side = cellSide(device);
    layout.itemSize = {side, side};
    layout.minimumLineSpacing = layout.minimumInteritemSpacing = kGap;
    layout.sectionInset = {kGap, kGap, kGap, kGap};
    grid_ =
        std::make_shared<CollectionView>(Rect(0, top + 44, device.width, device.height - top - 44), layout);
    grid_->setBackgroundColor(Color::whiteColor());
    grid_->registerCell(kCellIdentifier, [] { return std::make_shared<ThumbnailCell>(); });
    // The grid holds the screen only weakly as data source and delegate.
    grid_->setDataSource(std::weak_ptr<CollectionViewDataSource>(weakOf(this)));
    grid_->setDelegate(std::weak_ptr<CollectionViewDelegate>(weakOf(this)));
    root->addSubview(grid_);

    none_ = std::make_shared<Label>(Rect(0, top + 44 + 120, device.width, 24));
    none_->setText(kNoPictures);
    none_->setTextColor(Color::gray());
    none_->setTextAlignment(TextAlignment::Center);
    // Shown by showPictures only when nothing is shown.
    none_->setHidden(true);
    root->addSubview(none_);
}

// The library may have changed while the picker was away (a caller keeps one picker for a
// screen's life), so each showing reads the folder again.
void ImagePickerLibraryScreen::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto listing = listFolder();
    // Unchanged means the same number of records, each equal in order to the listed one.
    bool unchanged = listedOnce_ && listing.size() == entries_.size();
    for (std::size_t i = 0; unchanged && i < listing.size(); ++i) unchanged = listing[i] == entries_[i].file;
    if (unchanged) return;  // the grid keeps its scroll place
    // Pointers into the old entries_, valid until it is replaced below.
    std::unordered_map<std::string, const Entry*> known;
    for (const auto& entry : entries_) known[entry.file.path] = &entry;
    std::vector<Entry> entries;
    entries.reserve(listing.size());
    for (auto& file : listing) {
        const auto it = known.find(file.path);
        // The unreadable mark carries over only for an identical record, so a file rewritten under
        // the same name gets another try.
        const bool unreadable = it != known.end() && it->second->file == file && it->second->unreadable;
        entries.push_back(Entry{std::move(file), unreadable});
    }
    entries_ = std::move(entries);
    listedOnce_ = true;
    showPictures();
}

std::vector<ImagePickerLibraryScreen::Listed> ImagePickerLibraryScreen::listFolder() {
    std::vector<Listed> listing;
    for (auto& path : PhotoLibrarySimulation::pictures()) {
        std::error_code ec;
        // The error-code overloads do not throw; a file that has vanished is still listed, with
        // the error values they return.
        Listed file{path, std::filesystem::file_size(path, ec), {}};
        file.modified = std::filesystem::last_write_time(path, ec);
        listing.push_back(std::move(file));
    }
    return listing;
}

void ImagePickerLibraryScreen::showPictures() {
    shown_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // shown_ comes out in ascending order, which thumbnailArrived's binary search relies on.
        if (!entries_[i].unreadable) shown_.push_back(i);
    }
    none_->setHidden(!shown_.empty());
    grid_->reloadData();
    wantThumbnails();
}

int ImagePickerLibraryScreen::numberOfItemsInSection(CollectionView&, int) {
    return static_cast<int>(shown_.size());
}

std::shared_ptr<CollectionViewCell> ImagePickerLibraryScreen::cellForItemAtIndexPath(CollectionView& view,
                                                                                     IndexPath path) {
    auto cell = std::dynamic_pointer_cast<ThumbnailCell>(view.dequeueReusableCell(kCellIdentifier, path));
    if (!cell) return nullptr;
    const auto index = static_cast<std::size_t>(path.row);
    const auto& button = cell->picture();
    // Tags are rows plus one, so 0 means a button not yet given a row.
    button->setTag(path.row + 1);
    button->setFrame(Rect(0, 0, view.layout().itemSize.width, view.layout().itemSize.height));
    if (!cell->wired) {
        cell->wired = true;
        cell->addSubview(button);
        // The action reads the tag only when tapped, so a reused cell chooses its current row; the
        // button is captured weakly so it does not hold itself.
        button->addAction(ControlEvent::TouchUpInside, [weak = weakOf(this), tagged = std::weak_ptr(button)] {
            auto self = weak.lock();
            auto picture = tagged.lock();
            if (self && picture && picture->tag() > 0)
                self->choose(static_cast<std::size_t>(picture->tag() - 1));
        });
    }
    auto thumbnail = index < shown_.size() ? cachedThumbnail(entries_[shown_[index]].file) : nullptr;
    button->setBackgroundImage(thumbnail);
    // A missing thumbnail asks for decoding, coalesced into one pass.
    if (!thumbnail) scheduleWanted();
    return cell;
}

void ImagePickerLibraryScreen::scrollViewDidScroll(ScrollView&) {
    scheduleWanted();
}

void ImagePickerLibraryScreen::scheduleWanted() {
    // Many cells or scroll events in one turn of the main loop lead to a single wantThumbnails
    // call.
    if (wantedScheduled_) return;
    wantedScheduled_ = true;
    MainQueue::async([weak = weakOf(this)] {
        if (auto self = weak.lock()) {
            self->wantedScheduled_ = false;
            self->wantThumbnails();
        }
    });
}

void ImagePickerLibraryScreen::wantThumbnails() {
    const double step = grid_->layout().itemSize.height + kGap;
    const Rect visible = grid_->bounds();
    const long rows = static_cast<long>((shown_.size() + kColumns - 1) / kColumns);
    const long first = std::clamp(static_cast<long>(std::floor((visible.y() - kGap) / step)), 0L, rows);
    // With cells 77.5 points high the step is 79.5; a 480-point view at y 0 gives rows 0 to 6, so
    // 7 rows a screen and a capacity of 7 × 4 × 4 = 112.
    const long last = std::clamp(static_cast<long>(std::floor((visible.maxY() - kGap) / step)), first, rows);
    const long perScreen = last - first + 1;
    capacity_ = static_cast<std::size_t>(perScreen * kColumns * kScreensKept);

    std::vector<long> order;
    for (long row = first; row <= last; ++row) order.push_back(row);
    // Order: the visible rows, then a screen's worth below, then a screen's worth above going
    // upward.
    for (long row = last + 1; row <= last + perScreen && row < rows; ++row) order.push_back(row);
    for (long row = first - 1; row >= 0 && row >= first - perScreen; --row) order.push_back(row);
    std::deque<Listed> wanted;
    for (long row : order) {
        for (long column = 0; column < kColumns; ++column) {
            const auto index = static_cast<std::size_t>(row * kColumns + column);
            // Rows past the end, or a short last row, stop the column loop.
            if (index >= shown_.size()) break;
            const auto& file = entries_[shown_[index]].file;
            if (!cachedThumbnail(file)) wanted.push_back(file);
        }
    }
    // What is wanted and kept is kept longest, the nearest most of all.
    for (auto row = order.rbegin(); row != order.rend(); ++row) {
        for (long column = kColumns - 1; column >= 0; --column) {
            const auto index = static_cast<std::size_t>(*row * kColumns + column);
            if (index < shown_.size()) cachedThumbnail(entries_[shown_[index]].file);
        }
    }

    int start = 0;
    {
        std::lock_guard lock(queue_->mutex);
        // Files a worker is decoding now are not queued again.
        std::erase_if(wanted, [&](const Listed& file) { return queue_->taken.count(file.path) > 0; });
        queue_->wanted = std::move(wanted);
        // While the main loop decodes, no workers are started.
        if (!queue_->decodingHere)
            start = std::min<int>(kDecodingAtOnce - queue_->running, static_cast<int>(queue_->wanted.size()));
        // Running is raised before the workers exist, so a worker that finishes at once cannot
        // drive it below zero.
        queue_->running += std::max(0, start);
    }
    auto weak = std::weak_ptr<ViewController>(weak_from_this());
    for (int i = 0; i < start; ++i) {
        try {
            BackgroundQueue::async([queue = queue_, weak] { decodeInTurn(queue, weak, false); });
        } catch (const std::system_error&) {
            // Without a worker to be had, here, once.
            {
                std::lock_guard lock(queue_->mutex);
                // The failing worker and the ones not yet started are taken off the count.
                queue_->running -= start - i;
                // Only one main-loop decoding at a time: a call made while one runs just leaves
                // its wanted list for it to work through.
                if (queue_->decodingHere) return;
                queue_->decodingHere = true;
                ++queue_->running;
            }
            // Runs to the end of the queue; thumbnailArrived may call wantThumbnails again
            // meanwhile and replace that queue.
            decodeInTurn(queue_, weak, true);
            std::lock_guard lock(queue_->mutex);
            queue_->decodingHere = false;
            return;
        }
    }
}

void ImagePickerLibraryScreen::thumbnailArrived(const Listed& file, const std::shared_ptr<Image>& thumbnail) {
    {
        std::lock_guard lock(queue_->mutex);
        // Erased first, even when the result is dropped, so the file can be queued again.
        queue_->taken.erase(file.path);
    }
    const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& e) { return e.file == file && !e.unreadable; });
    // Also catches a file already marked unreadable.
    if (entry == entries_.end()) return;  // the library changed meanwhile
    const auto index = static_cast<std::size_t>(entry - entries_.begin());
    if (!thumbnail) {
        Log::write("photo library: " + file.path + " is no picture");
        entry->unreadable = true;
        // A failed thumbnail removes the picture from the grid and reloads it.
        showPictures();
        return;
    }
    keepThumbnail(file, thumbnail);
    // shown_ is sorted, so a binary search finds where the entry is shown, if at all.
    const auto at = std::lower_bound(shown_.begin(), shown_.end(), index);
    if (at == shown_.end() || *at != index) return;
    const IndexPath path{0, static_cast<int>(at - shown_.begin())};
    // Only a cell currently on screen is updated; others pick the thumbnail from the cache when
    // they appear.
    if (auto cell = std::dynamic_pointer_cast<ThumbnailCell>(grid_->cellForItemAtIndexPath(path)))
        cell->picture()->setBackgroundImage(thumbnail);
}

std::shared_ptr<Image> ImagePickerLibraryScreen::cachedThumbnail(const Listed& file) {
    const auto it = keptByPath_.find(file.path);
    if (it == keptByPath_.end()) return nullptr;
    // A file rewritten under the same name leaves a stale thumbnail, which is dropped so it is
    // decoded again.
    if (!(it->second->first == file)) {  // replaced under the same name
        kept_.erase(it->second);
        keptByPath_.erase(it);
        return nullptr;
    }
    // A hit moves the thumbnail to the front, making it the most recently used.
    kept_.splice(kept_.begin(), kept_, it->second);
    return kept_.front().second;
}

void ImagePickerLibraryScreen::keepThumbnail(const Listed& file, std::shared_ptr<Image> thumbnail) {
    // Any older thumbnail for the path is dropped first, so each path has one entry at most.
    if (const auto it = keptByPath_.find(file.path); it != keptByPath_.end()) {
        kept_.erase(it->second);
        keptByPath_.erase(it);
    }
    kept_.emplace_front(file, std::move(thumbnail));
    keptByPath_[file.path] = kept_.begin();
    // The oldest are evicted beyond capacity_, keeping at least one even before capacity_ is first
    // set.
    while (kept_.size() > std::max<std::size_t>(capacity_, 1)) {
        keptByPath_.erase(kept_.back().first.path);
        kept_.pop_back();
    }
}

// The whole picture is read only now, when it is chosen.
void ImagePickerLibraryScreen::choose(std::size_t index) {
    auto* picker = pickerOf(*this);
    // A tap on a row no longer shown does nothing.
    if (!picker || index >= shown_.size()) return;
    auto& entry = entries_[shown_[index]];
    // The file is read again, so it is the file as it is at the moment of choosing.
    if (auto picture = Image::fromData(readWhole(entry.file.path))) {
        picker->finishWith(picture);
        return;
    }
    Log::write("photo library: " + entry.file.path + " is no picture");
    // A file that reads as no picture leaves the grid, which is reloaded.
    entry.unreadable = true;
    showPictures();
}

void ImagePickerLibraryScreen::cancelTapped() {
    if (auto* picker = pickerOf(*this)) picker->cancel();
}

}  // namespace kit
