/*
 * Builds the picker's camera screen and the picker's own behaviour, and lists the photo library
 * folder. The picker is a navigation stack whose root is either the camera screen or the library
 * screen, rebuilt whenever the source type changes. Both screens find their picker through
 * pickerOf and end by calling its finishWith or cancel, which report to the delegate. The camera
 * screen reads the picker's overlay and controls settings each time it rebuilds its controls, so
 * the setters push changes into a live camera screen. PhotoLibrarySimulation keeps its folder in
 * one process-wide record and falls back to the configuration.
 */
#include "kit/services/camera/ImagePickerController.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "kit/foundation/Config.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Weak.h"
#include "kit/services/camera/CameraSimulation.h"
#include "kit/services/camera/ImagePickerLibraryScreen.h"
#include "kit/ui/Button.h"

namespace kit {

// Null when the screen is not inside an ImagePickerController's stack; every caller checks for
// that.
ImagePickerController* pickerOf(const ViewController& screen) {
    return dynamic_cast<ImagePickerController*>(screen.navigationController().get());
}

namespace {
constexpr const char* kShutter = "拍照";
constexpr double kBarHeight = 96;

struct Library {
    std::optional<std::string> folder;
};
Library& library() {
    // Allocated once and never freed, so the record stays usable even while static objects are
    // being destroyed.
    static Library* l = new Library();
    return *l;
}

// The centre square of a picture.
std::shared_ptr<Image> centreSquare(const Image& picture) {
    const Bitmap& source = picture.bitmap();
    // For 640×480 the side is 480, so x0 = 80 and y0 = 0: columns 80 to 559 of every row are kept.
    const int side = std::min(source.width, source.height);
    // An empty picture has no square, and finishWith then hands the delegate a null edited image.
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
    // The source's scale is kept, so the square's size in points matches the original's.
    return Image::fromBitmap(std::move(square), picture.scale());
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
        // The preview fills the whole screen; the overlay and the bar are added after it, so they
        // lie on top.
        preview_->setFrame(Rect(0, 0, device.width, device.height));
        root->addSubview(preview_);
        // Settings made before the view loaded are applied here, because rebuildControls does
        // nothing until then.
        rebuildControls();
    }

    void viewWillAppear(bool animated) override {
        ViewController::viewWillAppear(animated);
        // The session runs only while the screen is on show, starting on each appearance and
        // stopping on each disappearance.
        session_->startRunning();
    }
    void viewWillDisappear(bool animated) override {
        ViewController::viewWillDisappear(animated);
        session_->stopRunning();
    }

    // The overlay and the bar as the picker's settings say.
    void rebuildControls() {
        // Without this, an early setter call would load the view as a side effect.
        if (!isViewLoaded()) return;
        auto* picker = pickerOf(*this);
        // Old overlay and bar are removed first, so repeated calls never stack copies.
        if (overlay_) overlay_->removeFromSuperview();
        if (bar_) bar_->removeFromSuperview();
        overlay_ = picker ? picker->cameraOverlayView() : nullptr;
        if (overlay_) view()->addSubview(overlay_);
        // With controls hidden the bar just removed is not added again; a screen outside a picker
        // always gets the bar.
        if (picker && !picker->showsCameraControls()) return;
        const Device device = Device::current();
        bar_ = std::make_shared<View>(Rect(0, device.height - kBarHeight, device.width, kBarHeight));
        bar_->setBackgroundColor(Color::white(0, 0.6));
        // The 44-point button is centred in the 96-point bar at y = 26; the 64-point shutter sits
        // at y = 16, and its 32-point radius makes it round.
        auto cancel = barButton(kPickerCancel, Rect(10, (kBarHeight - 44) / 2, 60, 44));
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
        // A real camera frame wins; the simulated scene comes next, and a black 640×480 picture
        // stands for an empty scene.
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

// --- The picker -------------------------------------------------------------------------------

ImagePickerController::ImagePickerController()
    : NavigationController(std::make_shared<ImagePickerLibraryScreen>()) {
    // The screens draw their own bars, so the navigation bar would only be a second one.
    setNavigationBarHidden(true);
}

bool ImagePickerController::isSourceTypeAvailable(SourceType type) {
    // The library is always available; the camera only when a capture device is.
    return type == SourceType::PhotoLibrary || CaptureDevice::isAvailable();
}

void ImagePickerController::setSourceType(SourceType type) {
    // Setting the current type again keeps the stack, and anything pushed onto it, as it is.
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
    // The whole stack is replaced, without animation, so any steps pushed onto it are dropped.
    setViewControllers({root}, false);
}

void ImagePickerController::setShowsCameraControls(bool shows) {
    showsCameraControls_ = shows;
    // Only a camera screen at the root is updated; otherwise the value is read when a camera
    // screen loads.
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
    // With the library at the root there is no camera picture, so nothing is reported.
    if (!camera) return;
    // A null picture, when there is no camera, reports nothing to the delegate.
    if (auto picture = camera->picture()) finishWith(picture);
}

void ImagePickerController::finishWith(const std::shared_ptr<Image>& picture) {
    ImagePickerInfo info;
    info.originalImage = picture;
    info.editedImage = allowsEditing_ && picture ? centreSquare(*picture) : picture;
    // Holding a strong reference keeps the picker alive until the call returns, even if the
    // delegate drops its last one; the picker must be owned by a shared_ptr for this to work.
    auto self = shared_from_this();  // the delegate usually dismisses the picker
    if (auto delegate = delegate_.lock())
        delegate->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
}

void ImagePickerController::cancel() {
    // Kept for the same reason as in finishWith: the delegate may release the picker during the
    // call.
    auto self = shared_from_this();
    if (auto delegate = delegate_.lock()) delegate->imagePickerControllerDidCancel(*this);
}

// --- Photo library folder ---------------------------------------------------------------------

void PhotoLibrarySimulation::setFolder(const std::string& folder) {
    // An explicit folder, even an empty string, overrides the configuration until reset.
    library().folder = folder;
}

std::string PhotoLibrarySimulation::folder() {
    if (library().folder) return *library().folder;
    // No configured folder gives an empty string, for which pictures returns nothing.
    return Config::shared().text("photoLibraryFolder").value_or("");
}

std::vector<std::string> PhotoLibrarySimulation::pictures() {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    const std::string dir = folder();
    std::error_code ec;
    // The error-code overloads keep a missing or unreadable folder from throwing; it just yields
    // no pictures.
    if (dir.empty() || !fs::is_directory(dir, ec)) return files;
    // An entry that cannot be looked at (a link that leads to itself, one whose target is gone or
    // out of reach) is left out, and so is the rest of a folder that cannot be read on.
    for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        // Lower-casing the extension lets ".JPG" and ".Png" count as well.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        std::error_code typeError;
        // A failed type check reports false through typeError, so such an entry is simply skipped.
        if ((ext == ".png" || ext == ".jpg" || ext == ".jpeg") && it->is_regular_file(typeError))
            files.push_back(it->path().string());
    }
    // Sorted by full path in plain byte order, so capital letters come before lower-case ones.
    std::sort(files.begin(), files.end());
    return files;
}

void PhotoLibrarySimulation::reset() {
    // Clearing the override falls back to the configured folder again.
    library().folder.reset();
}

}  // namespace kit
