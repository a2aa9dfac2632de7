#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/services/camera/Camera.h"
#include "kit/ui/Image.h"
#include "kit/ui/NavigationController.h"

namespace kit {

class ImagePickerController;

// What the picker hands back: the picture as taken or chosen, and the edited one (when editing
// is allowed, the centre square of the picture; otherwise the same picture).
struct ImagePickerInfo {
    std::shared_ptr<Image> originalImage;
    std::shared_ptr<Image> editedImage;
};

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                                    const ImagePickerInfo& info) = 0;
    // The user cancelled. The picker stays on show: the delegate dismisses it.
    virtual void imagePickerControllerDidCancel(ImagePickerController& picker) = 0;
};

// Takes a picture with the camera or chooses one from the photo library. Presented modally; it
// is a navigation stack of its own, so a caller may push further steps (a crop editor) onto it.
// The delegate dismisses it.
//
// Camera: the live picture of the camera scene (CameraSimulation.h), with the overlay view on top
// and, when camera controls are shown, a bar with "取消" and the shutter "拍照".
// Photo library: the pictures of the library folder (PhotoLibrarySimulation) as a grid; a tap
// chooses one. "取消" in the bar cancels.
class ImagePickerController : public NavigationController {
public:
    enum class SourceType { PhotoLibrary, Camera };

    ImagePickerController();
    std::string className() const override { return "ImagePickerController"; }

    static bool isSourceTypeAvailable(SourceType type);

    SourceType sourceType() const { return sourceType_; }
    // Set before the picker is shown.
    void setSourceType(SourceType type);
    void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool allows) { allowsEditing_ = allows; }
    CaptureDevice::Position cameraDevice() const { return cameraDevice_; }
    void setCameraDevice(CaptureDevice::Position position) { cameraDevice_ = position; }
    bool showsCameraControls() const { return showsCameraControls_; }
    void setShowsCameraControls(bool shows);
    // Laid over the live picture (camera source only).
    const std::shared_ptr<View>& cameraOverlayView() const { return overlay_; }
    void setCameraOverlayView(std::shared_ptr<View> overlay);

    // Takes the picture in view now (camera source), as the shutter does; nothing without a camera
    // (isSourceTypeAvailable says whether there is one).
    void takePicture();

    // The picker's own steps call these.
    void finishWith(const std::shared_ptr<Image>& picture);
    void cancel();

private:
    void rebuild();

    SourceType sourceType_ = SourceType::PhotoLibrary;
    std::weak_ptr<ImagePickerControllerDelegate> delegate_;
    bool allowsEditing_ = false;
    CaptureDevice::Position cameraDevice_ = CaptureDevice::Position::Back;
    bool showsCameraControls_ = true;
    std::shared_ptr<View> overlay_;
};

}  // namespace kit
