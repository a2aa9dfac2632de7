#include "kit/services/camera/ImagePickerController.h"

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "kit/foundation/Config.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Weak.h"
#include "kit/services/camera/CameraSimulation.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/ScrollView.h"

namespace kit {

namespace {
constexpr const char* kCancel = "取消";
constexpr const char* kShutter = "拍照";
constexpr const char* kLibraryTitle = "照片";
constexpr const char* kNoPictures = "没有照片";
constexpr double kBarHeight = 96;

struct Library {
    std::optional<std::string> folder;
};
Library& library() {
    static Library* l = new Library();
    return *l;
}

// The centre square of a picture.
std::shared_ptr<Image> centreSquare(const Image& picture) {
    const Bitmap& source = picture.bitmap();
    const int side = std::min(source.width, source.height);
    if (side <= 0) return nullptr;
    Bitmap square;
    square.width = square.height = side;
    square.rgba.resize(static_cast<std::size_t>(side) * side * 4);
    const int x0 = (source.width - side) / 2, y0 = (source.height - side) / 2;
    for (int y = 0; y < side; ++y) {
        const auto* from = source.rgba.data() + (static_cast<std::size_t>(y + y0) * source.width + x0) * 4;
        std::copy(from, from + static_cast<std::size_t>(side) * 4,
                  square.rgba.data() + static_cast<std::size_t>(y) * side * 4);
    }
    return Image::fromBitmap(std::move(square), picture.scale());
}

ImagePickerController* pickerOf(const ViewController& screen) {
    return dynamic_cast<ImagePickerController*>(screen.navigationController().get());
}

std::shared_ptr<Button> barButton(const std::string& title, Rect frame) {
    auto button = std::make_shared<Button>(frame);
    button->setTitle(title);
    button->setTitleColor(Color::whiteColor());
    return button;
}

Data readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
        const int wanted = std::min(side, shorter);
        tjscalingfactor chosen{1, 1};
        for (int i = 0; factors && i < count; ++i) {
            const int scaled = TJSCALED(shorter, factors[i]);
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
    tjDestroy(tj);
    return out;
}

// The picture shrunk until its shorter side is `side` pixels, each pixel the mean of those it
// covers (weighted by their opacity, so clear pixels lend no colour); a smaller one as it is.
Bitmap shrunk(Bitmap picture, int side) {
    const long long width = picture.width, height = picture.height;
    const long long shorter = std::min(width, height);
    if (shorter <= side) return picture;
    Bitmap out;
    out.width = static_cast<int>(std::max(1LL, (width * side + shorter / 2) / shorter));
    out.height = static_cast<int>(std::max(1LL, (height * side + shorter / 2) / shorter));
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    for (long long y = 0; y < out.height; ++y) {
        const long long y0 = y * height / out.height, y1 = std::max(y0 + 1, (y + 1) * height / out.height);
        for (long long x = 0; x < out.width; ++x) {
            const long long x0 = x * width / out.width, x1 = std::max(x0 + 1, (x + 1) * width / out.width);
            std::uint64_t sum[3] = {0, 0, 0}, alpha = 0;
            for (long long sy = y0; sy < y1; ++sy) {
                const std::uint8_t* p = picture.rgba.data() + (sy * width + x0) * 4;
                for (long long sx = x0; sx < x1; ++sx, p += 4) {
                    for (int c = 0; c < 3; ++c) sum[c] += static_cast<std::uint64_t>(p[c]) * p[3];
                    alpha += p[3];
                }
            }
            std::uint8_t* q = out.rgba.data() + (y * out.width + x) * 4;
            const auto pixels = static_cast<std::uint64_t>((y1 - y0) * (x1 - x0));
            for (int c = 0; c < 3; ++c) q[c] = alpha ? static_cast<std::uint8_t>(sum[c] / alpha) : 0;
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
    if (!size || size->first > ImageCodec::kDefaultMaxPixels / size->second) return std::nullopt;
    auto picture = ImageCodec::sniff(bytes) == ImageCodec::Format::Jpeg ? decodeJpegScaled(bytes, side)
                                                                        : ImageCodec::decode(bytes);
    if (!picture) return std::nullopt;
    return shrunk(std::move(*picture), side);
}
}  // namespace

// --- Camera source ----------------------------------------------------------------------------

class ImagePickerCameraScreen : public ViewController {
public:
    std::string className() const override { return "ImagePickerCameraScreen"; }

    void viewDidLoad() override {
        const Device device = Device::current();
        auto root = view();
        root->setBackgroundColor(Color::black());
        session_ = CaptureSession::withDefaultCamera("camera picker");
        preview_ = CaptureVideoPreviewLayer::layerWithSession(session_);
        preview_->setFrame(Rect(0, 0, device.width, device.height));
        root->addSubview(preview_);
        rebuildControls();
    }

    void viewWillAppear(bool animated) override {
        ViewController::viewWillAppear(animated);
        session_->startRunning();
    }
    void viewWillDisappear(bool animated) override {
        ViewController::viewWillDisappear(animated);
        session_->stopRunning();
    }

    // The overlay and the bar as the picker's settings say.
    void rebuildControls() {
        if (!isViewLoaded()) return;
        auto* picker = pickerOf(*this);
        if (overlay_) overlay_->removeFromSuperview();
        if (bar_) bar_->removeFromSuperview();
        overlay_ = picker ? picker->cameraOverlayView() : nullptr;
        if (overlay_) view()->addSubview(overlay_);
        if (picker && !picker->showsCameraControls()) return;
        const Device device = Device::current();
        bar_ = std::make_shared<View>(Rect(0, device.height - kBarHeight, device.width, kBarHeight));
        bar_->setBackgroundColor(Color::white(0, 0.6));
        auto cancel = barButton(kCancel, Rect(10, (kBarHeight - 44) / 2, 60, 44));
        cancel->addAction(ControlEvent::TouchUpInside,
                          weakCall(this, &ImagePickerCameraScreen::cancelTapped));
        bar_->addSubview(cancel);
        auto shutter = barButton(kShutter, Rect((device.width - 64) / 2, (kBarHeight - 64) / 2, 64, 64));
        shutter->setBorderColor(Color::whiteColor());
        shutter->setBorderWidth(4);
        shutter->setCornerRadius(32);
        shutter->addAction(ControlEvent::TouchUpInside,
                           weakCall(this, &ImagePickerCameraScreen::shutterTapped));
        bar_->addSubview(shutter);
        view()->addSubview(bar_);
    }

    // What the camera sees now; a dark picture when nothing is in view. Nothing without a camera:
    // a picture nobody took must not go out as if it had been.
    std::shared_ptr<Image> picture() const {
        if (!CaptureDevice::isAvailable()) return nullptr;
        if (const auto& frame = session_->currentFrame()) return Image::fromBitmap(*frame);
        if (auto now = CameraSimulation::frameNow()) return Image::fromBitmap(*now->bitmap);
        return Image::solid(Color::black(), Size{640, 480});
    }

private:
    void cancelTapped() {
        if (auto* picker = pickerOf(*this)) picker->cancel();
    }
    void shutterTapped() {
        if (auto* picker = pickerOf(*this)) picker->takePicture();
    }

    std::shared_ptr<CaptureSession> session_;
    std::shared_ptr<CaptureVideoPreviewLayer> preview_;
    std::shared_ptr<View> overlay_, bar_;
};

// --- Photo library source ---------------------------------------------------------------------

class ImagePickerLibraryScreen : public ViewController {
public:
    std::string className() const override { return "ImagePickerLibraryScreen"; }

    void viewDidLoad() override {
        const Device device = Device::current();
        auto root = view();
        root->setBackgroundColor(Color::whiteColor());
        const double top = barTop(device);

        auto bar = std::make_shared<View>(Rect(0, 0, device.width, top + 44));
        bar->setBackgroundColor(Color::white(0.97));
        auto title = std::make_shared<Label>(Rect(70, top, device.width - 140, 44));
        title->setText(kLibraryTitle);
        title->setFont(Font::boldSystemFont(17));
        title->setTextAlignment(TextAlignment::Center);
        bar->addSubview(title);
        auto cancel = std::make_shared<Button>(Rect(device.width - 70, top, 60, 44));
        cancel->setTitle(kCancel);
        cancel->setTitleColor(Color::rgb(0, 122, 255));
        cancel->addAction(ControlEvent::TouchUpInside,
                          weakCall(this, &ImagePickerLibraryScreen::cancelTapped));
        bar->addSubview(cancel);
        root->addSubview(bar);
    }

    // The library may have changed while the picker was away (a caller keeps one picker for a
    // screen's life), so each showing reads the folder again. The thumbnails of the pictures that
    // did not change are kept; only new or changed ones are decoded.
    void viewWillAppear(bool animated) override {
        ViewController::viewWillAppear(animated);
        auto listing = listFolder();
        std::vector<Entry> entries;
        entries.reserve(listing.size());
        bool unchanged = listing.size() == entries_.size();
        for (std::size_t i = 0; i < listing.size(); ++i) {
            Entry entry{std::move(listing[i]), nullptr, false};
            for (const auto& known : entries_) {
                if (known.file == entry.file) {
                    entry.thumbnail = known.thumbnail;
                    entry.unreadable = known.unreadable;
                }
            }
            unchanged = unchanged && entry.file == entries_[i].file;
            entries.push_back(std::move(entry));
        }
        if (grid_ && unchanged) return;  // the grid keeps its scroll place
        entries_ = std::move(entries);
        showPictures();
        decodeThumbnails();
    }

    ~ImagePickerLibraryScreen() override { stopDecoding(); }

private:
    // What tells one state of the library from another: a picture replaced under the same name
    // counts as a change too.
    struct Listed {
        std::string path;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        bool operator==(const Listed&) const = default;
    };
    struct Entry {
        Listed file;
        std::shared_ptr<Image> thumbnail;  // none until decoded
        bool unreadable = false;           // no picture after all: left off the grid
    };
    static std::vector<Listed> listFolder() {
        std::vector<Listed> listing;
        for (auto& path : PhotoLibrarySimulation::pictures()) {
            std::error_code ec;
            Listed file{path, std::filesystem::file_size(path, ec), {}};
            file.modified = std::filesystem::last_write_time(path, ec);
            listing.push_back(std::move(file));
        }
        return listing;
    }

    // Where the bar starts: below the status bar on systems that draw the screen under it.
    static double barTop(const Device& device) { return device.systemMajor() >= 7 ? 20 : 0; }
    // Four thumbnails a row, 2 points apart.
    static double cellSide(const Device& device) { return (device.width - 2 * 5) / 4; }

    void showPictures() {
        const Device device = Device::current();
        const double top = barTop(device);
        Point offset;
        if (grid_) {
            offset = grid_->contentOffset();
            grid_->removeFromSuperview();
        }
        shown_.clear();
        cells_.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!entries_[i].unreadable) shown_.push_back(i);
        }
        auto grid = std::make_shared<ScrollView>(Rect(0, top + 44, device.width, device.height - top - 44));
        if (shown_.empty()) {
            auto none = std::make_shared<Label>(Rect(0, 120, device.width, 24));
            none->setText(kNoPictures);
            none->setTextColor(Color::gray());
            none->setTextAlignment(TextAlignment::Center);
            grid->addSubview(none);
        }
        const double side = cellSide(device);
        for (std::size_t i = 0; i < shown_.size(); ++i) {
            auto cell = std::make_shared<Button>(
                Rect(2 + (i % 4) * (side + 2), 2 + (i / 4) * (side + 2), side, side));
            cell->setTag(static_cast<int>(i) + 1);
            if (const auto& thumbnail = entries_[shown_[i]].thumbnail) cell->setBackgroundImage(thumbnail);
            cell->setClipsToBounds(true);
            cell->addAction(ControlEvent::TouchUpInside, [weak = weak_from_this(), i] {
                if (auto self = std::dynamic_pointer_cast<ImagePickerLibraryScreen>(weak.lock()))
                    self->choose(i);
            });
            grid->addSubview(cell);
            cells_.push_back(cell);
        }
        grid->setContentSize(Size{device.width, 4 + ((shown_.size() + 3) / 4) * (side + 2)});
        view()->addSubview(grid);
        grid_ = grid;
        if (offset.y > 0) grid_->setContentOffset(offset);
    }

    // Decodes the missing thumbnails on a worker, one after another (so that no more than one
    // picture's worth of memory is taken at once), each shown as it comes. Without a worker to be
    // had, here.
    void decodeThumbnails() {
        stopDecoding();
        std::vector<Listed> missing;
        for (const auto& entry : entries_) {
            if (!entry.thumbnail && !entry.unreadable) missing.push_back(entry.file);
        }
        if (missing.empty()) return;
        const Device device = Device::current();
        const int side = static_cast<int>(std::ceil(cellSide(device) * device.scale));
        const double scale = device.scale;
        auto stopped = std::make_shared<std::atomic<bool>>(false);
        decoding_ = stopped;
        auto weak = std::weak_ptr<ViewController>(weak_from_this());
        auto decodeAll = [weak, missing, side, scale, stopped](bool onMain) {
            for (const auto& file : missing) {
                if (*stopped) return;
                auto bitmap = thumbnailOf(file.path, side);
                std::shared_ptr<Image> thumbnail =
                    bitmap ? Image::fromBitmap(std::move(*bitmap), scale) : nullptr;
                auto arrived = [weak, file, thumbnail] {
                    if (auto self = std::dynamic_pointer_cast<ImagePickerLibraryScreen>(weak.lock()))
                        self->thumbnailDecoded(file, thumbnail);
                };
                if (onMain)
                    arrived();
                else
                    MainQueue::async(std::move(arrived));
            }
        };
        try {
            BackgroundQueue::async([decodeAll] { decodeAll(false); });
        } catch (const std::system_error&) {
            decodeAll(true);
        }
    }
    void stopDecoding() {
        if (decoding_) *decoding_ = true;
        decoding_.reset();
    }

    void thumbnailDecoded(const Listed& file, const std::shared_ptr<Image>& thumbnail) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            auto& entry = entries_[i];
            if (!(entry.file == file) || entry.thumbnail || entry.unreadable) continue;
            if (!thumbnail) {
                Log::write("photo library: " + file.path + " is no picture");
                entry.unreadable = true;
                showPictures();
                return;
            }
            entry.thumbnail = thumbnail;
            const auto at = std::find(shown_.begin(), shown_.end(), i);
            if (at != shown_.end()) cells_[at - shown_.begin()]->setBackgroundImage(thumbnail);
            return;
        }
    }

    static std::shared_ptr<Image> load(const std::string& path) { return Image::fromData(readWhole(path)); }
    // The whole picture is read only now, when it is chosen.
    void choose(std::size_t index) {
        auto* picker = pickerOf(*this);
        if (!picker || index >= shown_.size()) return;
        auto& entry = entries_[shown_[index]];
        if (auto picture = load(entry.file.path)) {
            picker->finishWith(picture);
            return;
        }
        Log::write("photo library: " + entry.file.path + " is no picture");
        entry.unreadable = true;
        showPictures();
    }
    void cancelTapped() {
        if (auto* picker = pickerOf(*this)) picker->cancel();
    }

    std::vector<Entry> entries_;
    std::vector<std::size_t> shown_;  // the entries on the grid: cell i (tag i + 1) shows entries_[shown_[i]]
    std::vector<std::shared_ptr<Button>> cells_;
    std::shared_ptr<ScrollView> grid_;
    std::shared_ptr<std::atomic<bool>> decoding_;  // set: the decoding under way is no longer wanted
};

// --- The picker -------------------------------------------------------------------------------

ImagePickerController::ImagePickerController()
    : NavigationController(std::make_shared<ImagePickerLibraryScreen>()) {
    setNavigationBarHidden(true);
}

bool ImagePickerController::isSourceTypeAvailable(SourceType type) {
    return type == SourceType::PhotoLibrary || CaptureDevice::isAvailable();
}

void ImagePickerController::setSourceType(SourceType type) {
    if (type == sourceType_) return;
    sourceType_ = type;
    rebuild();
}

void ImagePickerController::rebuild() {
    std::shared_ptr<ViewController> root;
    if (sourceType_ == SourceType::Camera)
        root = std::make_shared<ImagePickerCameraScreen>();
    else
        root = std::make_shared<ImagePickerLibraryScreen>();
    setViewControllers({root}, false);
}

void ImagePickerController::setShowsCameraControls(bool shows) {
    showsCameraControls_ = shows;
    if (auto camera = std::dynamic_pointer_cast<ImagePickerCameraScreen>(rootViewController()))
        camera->rebuildControls();
}

void ImagePickerController::setCameraOverlayView(std::shared_ptr<View> overlay) {
    overlay_ = std::move(overlay);
    if (auto camera = std::dynamic_pointer_cast<ImagePickerCameraScreen>(rootViewController()))
        camera->rebuildControls();
}

void ImagePickerController::takePicture() {
    auto camera = std::dynamic_pointer_cast<ImagePickerCameraScreen>(rootViewController());
    if (!camera) return;
    if (auto picture = camera->picture()) finishWith(picture);
}

void ImagePickerController::finishWith(const std::shared_ptr<Image>& picture) {
    ImagePickerInfo info;
    info.originalImage = picture;
    info.editedImage = allowsEditing_ && picture ? centreSquare(*picture) : picture;
    auto self = shared_from_this();  // the delegate usually dismisses the picker
    if (auto delegate = delegate_.lock())
        delegate->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
}

void ImagePickerController::cancel() {
    auto self = shared_from_this();
    if (auto delegate = delegate_.lock()) delegate->imagePickerControllerDidCancel(*this);
}

// --- Photo library folder ---------------------------------------------------------------------

void PhotoLibrarySimulation::setFolder(const std::string& folder) {
    library().folder = folder;
}

std::string PhotoLibrarySimulation::folder() {
    if (library().folder) return *library().folder;
    return Config::shared().text("photoLibraryFolder").value_or("");
}

std::vector<std::string> PhotoLibrarySimulation::pictures() {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    const std::string dir = folder();
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) return files;
    // An entry that cannot be looked at (a link that leads to itself, one whose target is gone or
    // out of reach) is left out, and so is the rest of a folder that cannot be read on.
    for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        std::error_code typeError;
        if ((ext == ".png" || ext == ".jpg" || ext == ".jpeg") && it->is_regular_file(typeError))
            files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void PhotoLibrarySimulation::reset() {
    library().folder.reset();
}

}  // namespace kit
