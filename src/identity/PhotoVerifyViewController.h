#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/QQViewController.h"
#include "identity/LumoCropViewController.h"
#include "kit/services/camera/ImagePickerController.h"
#include "kit/ui/ScrollView.h"
#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"

class QQButton;

// "照片验证", the last step of the real-name verification: a live face photo from the liveness
// capture, scaled to 360 x 441 and compressed to a JPEG of at most 40,960 bytes, is uploaded with
// the phone number, ID number and name ("Appapi/CheckPersonInfoNew", tag 100). The server accepts it
// at once (the identity is stored and the gesture lock opens), or puts it under review: then the
// address it names is polled 5 s after each answer (tag 200) until the verdict, which goes to the
// application delegate as "NOTIFICATION_PHOTO" or "NOTIFICATION_FAIL".
class PhotoVerifyViewController : public QQViewController,
                                  public kit::HttpRequestDelegate,
                                  public kit::ImagePickerControllerDelegate,
                                  public LumoCropViewControllerDelegate,
                                  public kit::ScrollViewDelegate {
public:
    static constexpr std::size_t kMaxPhotoBytes = 40960;
    static constexpr int kPhotoWidth = 360;
    static constexpr int kPhotoHeight = 441;
    static constexpr int kTagUpload = 100;
    static constexpr int kTagPoll = 200;
    static constexpr double kPollSeconds = 5.0;

    using JpegEncoder = std::function<std::optional<kit::Data>(const kit::Bitmap& image, double quality)>;
    // JPEG at quality 1.0 when that fits `maxBytes`, else at 0.8, 0.6, 0.4, 0.2 and a last quality
    // of practically 0 until one fits; nothing when none does.
    static std::optional<kit::Data> compressImage(const kit::Bitmap& image, std::size_t maxBytes);
    // Replaces libjpeg in compressImage (tests; none: libjpeg). Set it while no compression runs:
    // the upload reads it on the background queue.
    static void setCompressionEncoder(JpegEncoder encoder);
    // The picture drawn into a 360 x 441 bitmap, stretched to fill it.
    static kit::Bitmap photoBitmap(const std::shared_ptr<kit::Image>& image);

    std::string className() const override { return "PhotoVerifyViewController"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Starts the liveness capture (circular button, "开始检测", retries, "k_IntoCameraControlVC").
    void photoBtnClicked();
    void enterBtnClicked();
    // Takes a captured picture as the new photo.
    void takePhoto(const std::shared_ptr<kit::Image>& image);
    void backToCardVC();
    // Arms the one-shot poll, and its firing.
    void goTimer();
    void TheTimer(const std::string& address);

    void requestFinished(kit::HttpRequest& request) override;
    void requestFailed(kit::HttpRequest& request) override;

    const std::shared_ptr<QQButton>& enterBtn() const { return enterBtn_; }
    const std::shared_ptr<kit::ImageView>& centerPhotoImageView() const { return centerPhotoImageView_; }
    const std::shared_ptr<kit::Image>& photoImage() const { return photoImage_; }
    const std::string& strid() const { return strid_; }
    const std::string& beaturl() const { return beaturl_; }
    bool isPollArmed() const { return myTimer_ != nullptr; }

    // The camera picker of the older phones, its guide overlay and the crop step.
    void imagePickerControllerDidFinishPickingMediaWithInfo(kit::ImagePickerController& picker,
                                                            const kit::ImagePickerInfo& info) override;
    void imagePickerControllerDidCancel(kit::ImagePickerController& picker) override;
    void cropViewController(LumoCropViewController& controller, std::shared_ptr<kit::Image> croppedImage) override;
    void cropViewControllerDidCancle(LumoCropViewController& controller) override;
    void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override;
    const std::shared_ptr<kit::ImagePickerController>& imagePicker() const { return imagePicker_; }

private:
    std::shared_ptr<kit::View> makeCameraOverlay();
    void closeCameraOverlay();
    void createUI();
    void back();
    void sendUpload(const std::optional<std::string>& photo, const std::optional<std::string>& tel,
                    const std::optional<std::string>& idcard, const std::optional<std::string>& name);
    void uploadFinished(const std::optional<kit::Value>& reply);
    void pollFinished(const std::optional<kit::Value>& reply);
    void uploadFailed();
    void reviewPending(const kit::Value& reply);
    void acceptedAtOnce();
    void openGestureLock();
    void stopTimer();
    // Polling ends without a verdict: no review is under way any more.
    void reviewEnded();
    std::optional<kit::Data> recompressed() const;

    std::shared_ptr<QQButton> enterBtn_;
    std::shared_ptr<kit::ImageView> centerPhotoImageView_;
    std::shared_ptr<kit::Image> photoImage_;
    kit::Bitmap photoBitmap_;
    std::string strid_;
    std::string beaturl_;
    std::shared_ptr<kit::Timer> myTimer_;
    kit::NotificationCenter::Observation cameraObserver_;
    std::shared_ptr<kit::ImagePickerController> imagePicker_;
    std::shared_ptr<kit::View> cameraOverlay_;
    std::shared_ptr<kit::ScrollView> scrollView_;
};
