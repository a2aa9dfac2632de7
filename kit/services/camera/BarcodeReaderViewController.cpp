/*
 * A full-screen live barcode reader. viewDidLoad builds a camera session whose video output passes
 * each frame to frame(), then lays out the preview, the optional overlay and a cancel bar.
 * Appearing starts the session and re-arms delivery, and disappearing stops it. frame() searches
 * scanCrop_ and reports to the delegate at most once per appearance, while cancelTapped reports a
 * cancel.
 */
#include "kit/services/camera/BarcodeReaderViewController.h"

#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/Button.h"

namespace kit {

// The stacking order comes from the order of addSubview: the preview first, the overlay above it,
// and the 54-point bar at the bottom on top of both.
void BarcodeReaderViewController::viewDidLoad() {
    const Device device = Device::current();
    auto root = view();
    root->setBackgroundColor(Color::black());
    session_ = CaptureSession::withDefaultCamera("code reader");
    frames_ = std::make_shared<CaptureVideoDataOutput>();
    frames_->setFrameHandler(weakCall(this, &BarcodeReaderViewController::frame));
    session_->addOutput(frames_);
    preview_ = CaptureVideoPreviewLayer::layerWithSession(session_);
    preview_->setFrame(Rect(0, 0, device.width, device.height));
    root->addSubview(preview_);
    if (overlay_) root->addSubview(overlay_);
    if (showsControls_) {
        auto bar = std::make_shared<View>(Rect(0, device.height - 54, device.width, 54));
        bar->setBackgroundColor(Color::white(0, 0.6));
        auto cancel = std::make_shared<Button>(Rect(10, 5, 60, 44));
        cancel->setTitle("取消");
        cancel->setTitleColor(Color::whiteColor());
        cancel->addAction(ControlEvent::TouchUpInside, weakCall(this, &BarcodeReaderViewController::cancelTapped));
        bar->addSubview(cancel);
        root->addSubview(bar);
    }
}

// Clearing delivered_ lets a reader that is shown again report a new code.
void BarcodeReaderViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    delivered_ = false;
    session_->startRunning();
}

void BarcodeReaderViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    session_->stopRunning();
}

// The mode is recorded even when there is no device. Off, On and Auto map one to one onto the
// torch modes.
void BarcodeReaderViewController::setCameraFlashMode(FlashMode mode) {
    flashMode_ = mode;
    if (auto device = CaptureDevice::defaultVideoDevice())
        device->setTorchMode(mode == FlashMode::On ? CaptureDevice::TorchMode::On
                                                   : mode == FlashMode::Off ? CaptureDevice::TorchMode::Off
                                                                            : CaptureDevice::TorchMode::Auto);
}

// Before the view loads, the overlay is only stored, and viewDidLoad adds it later. After load,
// the old overlay is taken out of the view and the new one is put in.
void BarcodeReaderViewController::setCameraOverlayView(std::shared_ptr<View> overlay) {
    if (overlay_ && isViewLoaded()) overlay_->removeFromSuperview();
    overlay_ = std::move(overlay);
    if (overlay_ && isViewLoaded()) view()->addSubview(overlay_);
}

// delivered_ is set before the delegate runs, so frames arriving while the delegate dismisses the
// reader are ignored. `self` keeps the controller alive if the delegate drops the last other
// reference during the call.
void BarcodeReaderViewController::frame(const Bitmap& picture) {
    if (delivered_) return;
    auto symbols = scanner_.scan(picture, scanCrop_);
    if (symbols.empty()) return;
    delivered_ = true;
    BarcodeReaderInfo info{std::move(symbols), Image::fromBitmap(picture)};
    auto self = shared_from_this();
    if (auto delegate = delegate_.lock()) delegate->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
}

// `self` keeps the controller alive while the delegate dismisses it.
void BarcodeReaderViewController::cancelTapped() {
    auto self = shared_from_this();
    if (auto delegate = delegate_.lock()) delegate->imagePickerControllerDidCancel(*this);
}

}  // namespace kit
