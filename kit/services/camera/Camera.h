#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/Result.h"
#include "kit/services/camera/BarcodeScanner.h"
#include "kit/ui/ImageView.h"

namespace kit {

class Timer;

// The camera as the scanners and the picture taker use it: a capture session fed by the default
// video device, with outputs for recognised codes and a live preview.
//
// The frames come from the camera scene (CameraSimulation.h): image files, a folder of them, a
// file dropped onto the window, or frames set by tests. Codes in a frame are read with ZBar.

inline constexpr const char* kMetadataObjectTypeQRCode = "org.iso.QRCode";

// A capture device. There is at most one, the default video device.
class CaptureDevice {
public:
    enum class Position { Back, Front };
    enum class TorchMode { Off, On, Auto };

    // The default video device, or nothing when the phone has no camera.
    static std::shared_ptr<CaptureDevice> defaultVideoDevice();
    // Whether there is a camera to take pictures with (the picker's "is this source available"):
    // the device, and a picture in view standing in for what it sees (a frame, a picture file or
    // a folder of them). An empty scene is no camera.
    static bool isAvailable();

    // No device here has a torch; the switch is still recorded.
    bool hasTorch() const { return false; }
    TorchMode torchMode() const { return torchMode_; }
    void setTorchMode(TorchMode mode) { torchMode_ = mode; }

private:
    TorchMode torchMode_ = TorchMode::Off;
};

// The input for a device. Making it fails when there is no device or no permission to use it;
// the failed result's reason is a text for the user (as the platform's localized description).
class CaptureDeviceInput {
public:
    static Result<std::shared_ptr<CaptureDeviceInput>> deviceInput(
        const std::shared_ptr<CaptureDevice>& device);
    const std::shared_ptr<CaptureDevice>& device() const { return device_; }

private:
    std::shared_ptr<CaptureDevice> device_;
};

// One recognised code of a frame.
struct MetadataObject {
    std::string type;  // kMetadataObjectTypeQRCode …
    std::optional<std::string> stringValue;
};

class CaptureMetadataOutput;

class CaptureMetadataOutputObjectsDelegate {
public:
    virtual ~CaptureMetadataOutputObjectsDelegate() = default;
    // On the main loop, for every frame of a running session in which codes of the wanted types
    // were recognised.
    virtual void captureOutput(CaptureMetadataOutput& output, const std::vector<MetadataObject>& objects) = 0;
};

// Recognises codes in the frames. Delivers nothing until the wanted types are set (which the
// platform allows only once the output is in a session).
class CaptureMetadataOutput {
public:
    // The delegate is held weakly; its callbacks run on the main loop.
    void setMetadataObjectsDelegate(std::weak_ptr<CaptureMetadataOutputObjectsDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::vector<std::string> availableMetadataObjectTypes() const;
    void setMetadataObjectTypes(std::vector<std::string> types) { types_ = std::move(types); }
    const std::vector<std::string>& metadataObjectTypes() const { return types_; }

private:
    friend class CaptureSession;
    void deliver(const std::vector<BarcodeSymbol>& symbols);

    std::weak_ptr<CaptureMetadataOutputObjectsDelegate> delegate_;
    std::vector<std::string> types_;
    bool inSession_ = false;
};

// Hands every new frame of a running session to its handler, on the main loop.
class CaptureVideoDataOutput {
public:
    using Handler = std::function<void(const Bitmap& frame)>;
    void setFrameHandler(Handler handler) { handler_ = std::move(handler); }

private:
    friend class CaptureSession;
    Handler handler_;
};

class CaptureSession;

// The live picture of a session, filling its frame (aspect fill: the picture is scaled to cover
// the whole frame, the overflow cut off). Black while no frame has come.
class CaptureVideoPreviewLayer : public ImageView {
public:
    static std::shared_ptr<CaptureVideoPreviewLayer> layerWithSession(const std::shared_ptr<CaptureSession>& session);
    CaptureVideoPreviewLayer();
    std::string className() const override { return "CaptureVideoPreviewLayer"; }
    std::shared_ptr<CaptureSession> session() const { return session_.lock(); }

private:
    std::weak_ptr<CaptureSession> session_;
};

// Runs the device's frames through its outputs while running. Frames are taken from the scene
// every CameraSimulation::frameInterval() seconds of the main loop's clock.
class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
public:
    CaptureSession();
    ~CaptureSession();
    // A session fed by the default camera; without one (none, no permission) the session stays
    // black and the reason goes to the log under `who`.
    static std::shared_ptr<CaptureSession> withDefaultCamera(const std::string& who);
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const;
    void addInput(const std::shared_ptr<CaptureDeviceInput>& input);
    void addOutput(const std::shared_ptr<CaptureMetadataOutput>& output);
    void addOutput(const std::shared_ptr<CaptureVideoDataOutput>& output);

    void startRunning();
    void stopRunning();
    bool isRunning() const { return timer_ != nullptr; }

    // The last frame the session took, if any.
    const std::optional<Bitmap>& currentFrame() const { return frame_; }

    // Sessions running now, in any screen (tests and the window use it).
    static int runningCount();

private:
    friend class CaptureVideoPreviewLayer;
    void tick();

    std::shared_ptr<CaptureDeviceInput> input_;
    std::vector<std::shared_ptr<CaptureMetadataOutput>> outputs_;
    std::vector<std::shared_ptr<CaptureVideoDataOutput>> videoOutputs_;
    std::vector<std::weak_ptr<CaptureVideoPreviewLayer>> previews_;
    std::shared_ptr<Timer> timer_;
    std::optional<Bitmap> frame_;
    std::uint64_t frameNumber_ = 0;  // the scene's number of the frame held
    std::vector<BarcodeSymbol> symbols_;
};

}  // namespace kit
