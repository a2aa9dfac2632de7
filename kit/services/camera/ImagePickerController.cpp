#include "kit/services/camera/ImagePickerController.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kit/foundation/Config.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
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
        cancel->addAction(ControlEvent::TouchUpInside, weakCall(this, &ImagePickerCameraScreen::cancelTapped));
        bar_->addSubview(cancel);
        auto shutter = barButton(kShutter, Rect((device.width - 64) / 2, (kBarHeight - 64) / 2, 64, 64));
        shutter->setBorderColor(Color::whiteColor());
        shutter->setBorderWidth(4);
        shutter->setCornerRadius(32);
        shutter->addAction(ControlEvent::TouchUpInside, weakCall(this, &ImagePickerCameraScreen::shutterTapped));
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
        cancel->addAction(ControlEvent::TouchUpInside, weakCall(this, &ImagePickerLibraryScreen::cancelTapped));
        bar->addSubview(cancel);
        root->addSubview(bar);
    }

    // The library may have changed while the picker was away (a caller keeps one picker for a
    // screen's life), so each showing reads the folder again.
    void viewWillAppear(bool animated) override {
        ViewController::viewWillAppear(animated);
        auto listing = listFolder();
        if (grid_ && listing == listing_) return;  // unchanged: the grid keeps its scroll place
        listing_ = std::move(listing);
        showPictures();
    }

private:
    // What tells one state of the library from another: a picture replaced under the same name
    // counts as a change too.
    struct Listed {
        std::string path;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        bool operator==(const Listed&) const = default;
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

    void showPictures() {
        const Device device = Device::current();
        const double top = barTop(device);
        if (grid_) grid_->removeFromSuperview();
        auto grid = std::make_shared<ScrollView>(Rect(0, top + 44, device.width, device.height - top - 44));
        if (listing_.empty()) {
            auto none = std::make_shared<Label>(Rect(0, 120, device.width, 24));
            none->setText(kNoPictures);
            none->setTextColor(Color::gray());
            none->setTextAlignment(TextAlignment::Center);
            grid->addSubview(none);
        }
        // Four thumbnails a row, 2 points apart.
        const double side = (device.width - 2 * 5) / 4;
        for (std::size_t i = 0; i < listing_.size(); ++i) {
            auto cell = std::make_shared<Button>(
                Rect(2 + (i % 4) * (side + 2), 2 + (i / 4) * (side + 2), side, side));
            cell->setTag(static_cast<int>(i) + 1);
            if (auto picture = load(listing_[i].path)) cell->setBackgroundImage(picture);
            cell->setClipsToBounds(true);
            cell->addAction(ControlEvent::TouchUpInside, [weak = weak_from_this(), i] {
                if (auto self = std::dynamic_pointer_cast<ImagePickerLibraryScreen>(weak.lock())) self->choose(i);
            });
            grid->addSubview(cell);
        }
        grid->setContentSize(Size{device.width, 4 + ((listing_.size() + 3) / 4) * (side + 2)});
        view()->addSubview(grid);
        grid_ = grid;
    }

    static std::shared_ptr<Image> load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return Image::fromData(bytes);
    }
    void choose(std::size_t index) {
        auto* picker = pickerOf(*this);
        if (!picker || index >= listing_.size()) return;
        if (auto picture = load(listing_[index].path))
            picker->finishWith(picture);
        else
            Log::write("photo library: " + listing_[index].path + " is no picture");
    }
    void cancelTapped() {
        if (auto* picker = pickerOf(*this)) picker->cancel();
    }

    std::vector<Listed> listing_;
    std::shared_ptr<ScrollView> grid_;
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
    if (auto delegate = delegate_.lock()) delegate->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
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
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && (ext == ".png" || ext == ".jpg" || ext == ".jpeg"))
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void PhotoLibrarySimulation::reset() {
    library().folder.reset();
}

}  // namespace kit
