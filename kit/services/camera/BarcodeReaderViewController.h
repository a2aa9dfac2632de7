#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/services/camera/BarcodeScanner.h"
#include "kit/services/camera/Camera.h"
#include "kit/ui/Image.h"
#include "kit/ui/ViewController.h"

namespace kit {

class BarcodeReaderViewController;

// A reading: the codes found and the picture they were found in.
struct BarcodeReaderInfo {
    std::vector<BarcodeSymbol> symbols;
    std::shared_ptr<Image> image;
};

class BarcodeReaderDelegate {
public:
    virtual ~BarcodeReaderDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(BarcodeReaderViewController& reader,
                                                                    const BarcodeReaderInfo& info) = 0;
    virtual void imagePickerControllerDidCancel(BarcodeReaderViewController& reader) = 0;
};

// ZBar's camera reader: a full-screen live picture in which every new frame is searched for codes
// (inside the scan crop, with the scanner's symbologies); the first frame with a code ends in the
// delegate's finish callback, once. The caller's overlay lies over the picture; with the reader's
// own controls a bar with "取消" is shown at the bottom. The delegate dismisses the reader.
class BarcodeReaderViewController : public ViewController {
public:
    enum class FlashMode { Off = -1, Auto = 0, On = 1 };

    std::string className() const override { return "BarcodeReaderViewController"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void setReaderDelegate(std::weak_ptr<BarcodeReaderDelegate> delegate) { delegate_ = std::move(delegate); }
    BarcodeScanner& scanner() { return scanner_; }
    // The part of the picture searched, in unit coordinates of the reader's view.
    Rect scanCrop() const { return scanCrop_; }
    void setScanCrop(Rect crop) { scanCrop_ = crop; }
    FlashMode cameraFlashMode() const { return flashMode_; }
    void setCameraFlashMode(FlashMode mode);
    void setCameraOverlayView(std::shared_ptr<View> overlay);
    const std::shared_ptr<View>& cameraOverlayView() const { return overlay_; }
    bool showsReaderControls() const { return showsControls_; }
    void setShowsReaderControls(bool shows) { showsControls_ = shows; }
    // Settings kept as given (the reader here has no help screen and turns with nothing).
    bool showsHelpOnFail = true;
    bool showsCameraControls = false;
    bool portraitOnly = false;

    // The view holding the live picture (the reader's whole view).
    std::shared_ptr<View> readerView() { return view(); }
    bool isScanning() const { return session_ && session_->isRunning(); }

private:
    void frame(const Bitmap& picture);
    void cancelTapped();

    std::weak_ptr<BarcodeReaderDelegate> delegate_;
    BarcodeScanner scanner_;
    Rect scanCrop_ = Rect(0, 0, 1, 1);
    FlashMode flashMode_ = FlashMode::Auto;
    bool showsControls_ = true;
    bool delivered_ = false;
    std::shared_ptr<View> overlay_;
    std::shared_ptr<CaptureSession> session_;
    std::shared_ptr<CaptureVideoDataOutput> frames_;
    std::shared_ptr<CaptureVideoPreviewLayer> preview_;
};

}  // namespace kit
