#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/services/camera/Camera.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/ViewController.h"

namespace kit {
class Timer;
}

// The venue-code scanner: its own translucent bar, the framed scan area with a moving line, and
// the live camera picture behind them. The first QR code read ends the scan and opens the check-in
// result screen: a venue code ("QZVCODE…") to be checked with the server, anything else as a
// failure page.
class TwoCodeViewController : public kit::ViewController, public kit::CaptureMetadataOutputObjectsDelegate {
public:
    TwoCodeViewController();
    ~TwoCodeViewController() override;
    std::string className() const override { return "TwoCodeViewController"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void addNavBar();
    void animation1();
    void readQRcode();
    void captureOutput(kit::CaptureMetadataOutput& output, const std::vector<kit::MetadataObject>& objects) override;
    void backButtonClick();
    // A bottom bar of three buttons (photo, flash, own code), tags 10 to 12. Nothing adds it yet,
    // and its buttons do nothing.
    void addToolBar();
    void btnClicked(kit::Button& sender);

    const std::shared_ptr<kit::ImageView>& line() const { return line_; }
    void setLine(std::shared_ptr<kit::ImageView> line) { line_ = std::move(line); }
    const std::shared_ptr<kit::CaptureSession>& session() const { return session_; }
    void setSession(std::shared_ptr<kit::CaptureSession> session) { session_ = std::move(session); }
    const std::shared_ptr<kit::CaptureVideoPreviewLayer>& previewLayer() const { return previewLayer_; }
    void setPreviewLayer(std::shared_ptr<kit::CaptureVideoPreviewLayer> layer) { previewLayer_ = std::move(layer); }

    int num() const { return num_; }
    const std::optional<std::string>& strverifyCode() const { return strverifyCode_; }

private:
    void stopCamera();

    int num_ = 0;
    bool upOrdown_ = false;
    std::shared_ptr<kit::Timer> timer_;
    std::optional<std::string> strverifyCode_;
    double offsetH_ = 0;
    double lineOriginY_ = 0;
    std::shared_ptr<kit::ImageView> line_;
    std::shared_ptr<kit::CaptureSession> session_;
    std::shared_ptr<kit::CaptureMetadataOutput> output_;
    std::shared_ptr<kit::CaptureVideoPreviewLayer> previewLayer_;
    // A code is on its way to the result screen: later deliveries of the same scan are ignored.
    bool handling_ = false;
};
