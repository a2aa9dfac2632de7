/*
 * Simulates the camera stack. A process-wide Scene holds what the camera sees, either one frame or
 * a timed cycle through picture files, along with presence, permission and frame interval, all set
 * through CameraSimulation. A started CaptureSession runs a repeating timer. Each tick asks
 * frameNow for the current frame; when its number changes, the session scans it with
 * BarcodeScanner, updates every live preview and calls the video outputs. It hands the found codes
 * to the metadata outputs on every tick. Scene.running counts sessions started across all screens,
 * kept balanced by start, stop and the destructor.
 */
#include "kit/services/camera/Camera.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Weak.h"
#include "kit/services/camera/CameraSimulation.h"
#include "kit/ui/Color.h"

namespace kit {

// --- The scene ------------------------------------------------------------------------------------

namespace {
// generation changes with each new scene, so frame numbers differ even when a file index repeats.
// filesSince is the main loop time at which the sequence began. decoded also caches failures as
// nothing, so a bad file is read and logged once.
struct Scene {
    bool present = true;
    bool granted = true;
    double frameInterval = 0.1;
    std::uint64_t generation = 0;  // bumped whenever the scene is set anew
    std::optional<Bitmap> frame;   // a frame set directly
    std::vector<std::string> files;
    double secondsPerImage = 3;
    double filesSince = 0;
    // Decoded files of the sequence, by index (nothing: the file is no picture).
    std::map<std::size_t, std::optional<Bitmap>> decoded;
    int running = 0;
};

// The Scene is never destroyed, so it stays valid for a session destroyed during program exit.
Scene& scene() {
    static Scene* s = new Scene();
    return *s;
}

// Reads the whole file, then decodes it. Both failures name the path.
Result<Bitmap> decodeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot read " + path);
    Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto bitmap = ImageCodec::decode(bytes);
    if (!bitmap) return fail(path + " is not a PNG or JPEG picture");
    return std::move(*bitmap);
}

// The extension is compared case-insensitively, so "A.JPG" counts as a picture.
bool isPictureFile(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}
}  // namespace

// running is carried over because sessions that are still live decrement it when they stop.
void CameraSimulation::reset() {
    Scene& s = scene();
    const int running = s.running;
    s = Scene();
    s.running = running;
}

void CameraSimulation::setCameraPresent(bool present) {
    scene().present = present;
}
bool CameraSimulation::cameraPresent() {
    return scene().present;
}
void CameraSimulation::setPermissionGranted(bool granted) {
    scene().granted = granted;
}
bool CameraSimulation::permissionGranted() {
    return scene().granted;
}

// Bumping generation gives the frame a new number even after an earlier direct frame, so running
// sessions pick it up.
void CameraSimulation::showFrame(Bitmap frame) {
    Scene& s = scene();
    s.files.clear();
    s.decoded.clear();
    s.frame = std::move(frame);
    ++s.generation;
}

Result<void> CameraSimulation::showImageFile(const std::string& path) {
    auto bitmap = decodeFile(path);
    if (!bitmap) return fail(bitmap.error());
    showFrame(std::move(bitmap).value());
    return {};
}

// A folder yields its regular picture files, sorted by path, without recursion. A single file is
// taken whatever its extension. Filesystem errors leave the list empty, which is reported as a
// failure. Decoding waits until frameNow needs each file.
Result<void> CameraSimulation::useImageFolder(const std::string& folderOrFile, double secondsPerImage) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> files;
    if (fs::is_directory(folderOrFile, ec)) {
        for (const auto& entry : fs::directory_iterator(folderOrFile, ec))
            if (entry.is_regular_file() && isPictureFile(entry.path())) files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
    } else if (fs::is_regular_file(folderOrFile, ec)) {
        files.push_back(folderOrFile);
    }
    if (files.empty()) return fail(folderOrFile + " holds no PNG or JPEG picture");
    useImageFiles(std::move(files), secondsPerImage);
    return {};
}

// Timing restarts now, so the first file is shown first. A non-positive duration becomes 3
// seconds.
void CameraSimulation::useImageFiles(std::vector<std::string> paths, double secondsPerImage) {
    Scene& s = scene();
    s.frame.reset();
    s.decoded.clear();
    s.files = std::move(paths);
    s.secondsPerImage = secondsPerImage > 0 ? secondsPerImage : 3;
    s.filesSince = RunLoop::main().now();
    ++s.generation;
}

void CameraSimulation::clear() {
    Scene& s = scene();
    s.frame.reset();
    s.files.clear();
    s.decoded.clear();
    ++s.generation;
}

double CameraSimulation::frameInterval() {
    return scene().frameInterval;
}
// A non-positive interval becomes 0.1 seconds. Only sessions started afterwards use the new value,
// because startRunning reads it when it creates the timer.
void CameraSimulation::setFrameInterval(double seconds) {
    scene().frameInterval = seconds > 0 ? seconds : 0.1;
}

// A direct frame has index bits 0, and a sequence frame has index+1, so the two never share a
// number within one generation. With generation 2, 3 seconds per image, 2 files and 7.5 seconds
// elapsed, the index is floor(2.5) % 2 = 0 and the number is (2<<20)|1. The returned pointer
// points into the scene and is valid until the scene changes.
std::optional<CameraSimulation::Frame> CameraSimulation::frameNow() {
    Scene& s = scene();
    // Frame numbers: the generation in the high bits, the sequence's index in the low ones.
    if (s.frame) return Frame{s.generation << 20, &*s.frame};
    if (s.files.empty()) return std::nullopt;
    const double elapsed = std::max(0.0, RunLoop::main().now() - s.filesSince);
    const std::size_t index =
        static_cast<std::size_t>(std::floor(elapsed / s.secondsPerImage)) % s.files.size();
    auto it = s.decoded.find(index);
    if (it == s.decoded.end()) {
        std::optional<Bitmap> picture;
        if (auto bitmap = decodeFile(s.files[index]))
            picture = std::move(bitmap).value();
        else
            Log::write("camera: " + bitmap.error());
        it = s.decoded.emplace(index, std::move(picture)).first;
    }
    if (!it->second) return std::nullopt;
    return Frame{(s.generation << 20) | (index + 1), &*it->second};
}

// --- Device and input -----------------------------------------------------------------------------

std::shared_ptr<CaptureDevice> CaptureDevice::defaultVideoDevice() {
    // One device is shared for the whole process. It is returned only while the scene says a
    // camera is present, and nullptr is returned otherwise.
    static auto& device = *new std::shared_ptr<CaptureDevice>(std::make_shared<CaptureDevice>());  // never destroyed
    return scene().present ? device : nullptr;
}

bool CaptureDevice::isAvailable() {
    // Here pictures stand in for what a camera sees; with none in view there is no camera to take
    // a picture with (the desktop without --camera), only the dark of an empty scene.
    const Scene& s = scene();
    return s.present && (s.frame || !s.files.empty());
}

Result<std::shared_ptr<CaptureDeviceInput>> CaptureDeviceInput::deviceInput(
    const std::shared_ptr<CaptureDevice>& device) {
    // The missing device is checked before the permission. Both messages are meant for the user.
    if (!device) return fail("无法使用摄像头");
    if (!scene().granted) return fail("无权访问摄像头");
    auto input = std::shared_ptr<CaptureDeviceInput>(new CaptureDeviceInput());
    input->device_ = device;
    return input;
}

// --- Outputs --------------------------------------------------------------------------------------

std::vector<std::string> CaptureMetadataOutput::availableMetadataObjectTypes() const {
    // Empty until the output is added to a session. Five types are listed, and the scanner's
    // Interleaved 2 of 5 is not among them.
    if (!inSession_) return {};
    return {kMetadataObjectTypeQRCode, symbologyName(Symbology::EAN13), symbologyName(Symbology::EAN8),
            symbologyName(Symbology::Code128), symbologyName(Symbology::Code39)};
}

// Keeps only codes of the wanted types. Nothing is delivered when none match, which includes the
// case where no types have been set. It is also dropped when the delegate is gone.
void CaptureMetadataOutput::deliver(const std::vector<BarcodeSymbol>& symbols) {
    std::vector<MetadataObject> objects;
    for (const auto& symbol : symbols) {
        const std::string type = symbologyName(symbol.type);
        if (std::find(types_.begin(), types_.end(), type) == types_.end()) continue;
        objects.push_back({type, symbol.data});
    }
    if (objects.empty()) return;
    if (auto delegate = delegate_.lock()) delegate->captureOutput(*this, objects);
}

CaptureVideoPreviewLayer::CaptureVideoPreviewLayer() {
    setContentMode(ContentMode::ScaleAspectFill);
    setClipsToBounds(true);
    setBackgroundColor(Color::black());
}

// Expired previews are pruned before the new layer is registered. The session's last frame is
// shown at once, so a layer made for a running session is not black until the next change.
std::shared_ptr<CaptureVideoPreviewLayer> CaptureVideoPreviewLayer::layerWithSession(
    const std::shared_ptr<CaptureSession>& session) {
    auto layer = std::make_shared<CaptureVideoPreviewLayer>();
    layer->session_ = session;
    if (session) {
        auto& previews = session->previews_;
        previews.erase(std::remove_if(previews.begin(), previews.end(), [](const auto& weak) { return weak.expired(); }),
                       previews.end());
        previews.push_back(layer);
        if (session->frame_) layer->setImage(Image::fromBitmap(*session->frame_));
    }
    return layer;
}

// --- Session --------------------------------------------------------------------------------------

CaptureSession::CaptureSession() = default;

// A session is always returned. Without an input, startRunning later does nothing.
std::shared_ptr<CaptureSession> CaptureSession::withDefaultCamera(const std::string& who) {
    auto session = std::make_shared<CaptureSession>();
    if (auto input = CaptureDeviceInput::deviceInput(CaptureDevice::defaultVideoDevice()))
        session->addInput(*input);
    else
        Log::write(who + ": " + input.error());
    return session;
}

// A session destroyed while running still takes itself off the running count.
CaptureSession::~CaptureSession() {
    if (timer_) {
        timer_->invalidate();
        --scene().running;
    }
}

int CaptureSession::runningCount() {
    return scene().running;
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const {
    // A session takes one input only.
    return input && !input_;
}

void CaptureSession::addInput(const std::shared_ptr<CaptureDeviceInput>& input) {
    if (canAddInput(input)) input_ = input;
}

void CaptureSession::addOutput(const std::shared_ptr<CaptureMetadataOutput>& output) {
    // Duplicate outputs are ignored. Adding an output marks it as in a session, which makes
    // availableMetadataObjectTypes non-empty.
    if (!output || std::find(outputs_.begin(), outputs_.end(), output) != outputs_.end()) return;
    output->inSession_ = true;
    outputs_.push_back(output);
}

void CaptureSession::addOutput(const std::shared_ptr<CaptureVideoDataOutput>& output) {
    if (output && std::find(videoOutputs_.begin(), videoOutputs_.end(), output) == videoOutputs_.end())
        videoOutputs_.push_back(output);
}

// Calling this while running, or without an input, does nothing. Resetting frameNumber_ makes the
// first tick after a restart deliver the current frame again, for example to a reader that
// reappears.
void CaptureSession::startRunning() {
    if (timer_ || !input_) return;
    ++scene().running;
    frameNumber_ = 0;
    timer_ = Timer::repeating(CameraSimulation::frameInterval(), weakCall(this, &CaptureSession::tick));
}

void CaptureSession::stopRunning() {
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
    --scene().running;
}

// A frame counts as new when its number changes, or when there is a frame but none is held yet. A
// new frame is copied out of the scene and scanned once with a default scanner (all symbologies,
// the whole picture). The output lists are copied and isRunning is checked before each call, so a
// handler that adds outputs or stops the session stops further delivery safely.
void CaptureSession::tick() {
    auto self = shared_from_this();  // a delegate may drop the last other owner
    const auto frame = CameraSimulation::frameNow();
    const std::uint64_t number = frame ? frame->number : 0;
    if (number != frameNumber_ || (frame && !frame_)) {
        frameNumber_ = number;
        if (frame) {
            frame_ = *frame->bitmap;
            symbols_ = BarcodeScanner().scan(*frame_);
        } else {
            frame_.reset();
            symbols_.clear();
        }
        auto picture = frame_ ? Image::fromBitmap(*frame_) : nullptr;
        for (const auto& weak : previews_)
            if (auto preview = weak.lock()) preview->setImage(picture);
        if (frame_) {
            const auto videoOutputs = videoOutputs_;
            for (const auto& output : videoOutputs) {
                if (!isRunning()) return;
                if (output->handler_) output->handler_(*frame_);
            }
        }
    }
    // A code in view is recognised again in every frame, as a camera would.
    if (symbols_.empty()) return;
    const auto outputs = outputs_;
    for (const auto& output : outputs) {
        if (!isRunning()) return;
        output->deliver(symbols_);
    }
}

}  // namespace kit
