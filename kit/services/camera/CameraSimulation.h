#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/Result.h"

namespace kit {

// What the camera sees, set by tests, the window (--camera DIR, a file dropped onto it) and
// scripts. One scene for the whole process; the camera's sessions and the picker read it.
//
// The scene is one of: nothing (a dark picture without codes), a frame set directly, or a
// sequence of image files, each in view for `secondsPerImage` of the main loop's clock and then
// the next, round and round.
class CameraSimulation {
public:
    // Camera present and allowed, nothing in view, a frame every 0.1 s.
    static void reset();

    static void setCameraPresent(bool present);
    static bool cameraPresent();
    // The user's answer to the camera permission (granted by default).
    static void setPermissionGranted(bool granted);
    static bool permissionGranted();

    // Puts this picture in view until the scene changes again.
    static void showFrame(Bitmap frame);
    // Puts the picture of a PNG or JPEG file in view. Fails, saying why, when the file cannot be
    // read or is no picture, and then the scene stays as it was.
    static Result<void> showImageFile(const std::string& path);
    // The image files of a folder (PNG and JPEG, by name) or a single file, in turn. Fails when
    // there is no such picture, and then the scene stays as it was.
    static Result<void> useImageFolder(const std::string& folderOrFile, double secondsPerImage = 3);
    static void useImageFiles(std::vector<std::string> paths, double secondsPerImage = 3);
    // Nothing in view.
    static void clear();

    static double frameInterval();
    static void setFrameInterval(double seconds);

    // The frame in view now with its number (a new number whenever the picture changes), or
    // nothing when the scene is empty.
    struct Frame {
        std::uint64_t number = 0;
        const Bitmap* bitmap = nullptr;
    };
    static std::optional<Frame> frameNow();
};

// The photo library: the PNG and JPEG files of one folder, by name. Unset, it is the folder of
// the configuration's "photoLibraryFolder", else empty.
class PhotoLibrarySimulation {
public:
    static void setFolder(const std::string& folder);
    static std::string folder();
    static std::vector<std::string> pictures();
    static void reset();
};

}  // namespace kit
