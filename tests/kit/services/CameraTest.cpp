// The camera: codes read with ZBar from the frames of the camera scene, the capture session and
// its outputs on the main loop's clock, the code reader screen, and the picture taker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/Device.h"
#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TextEncoding.h"
#include "kit/services/camera/BarcodeReaderViewController.h"
#include "kit/services/camera/BarcodeScanner.h"
#include "kit/services/camera/Camera.h"
#include "kit/services/camera/CameraSimulation.h"
#include "kit/services/camera/ImagePickerController.h"
#include "kit/testing/Simulator.h"
#include "kit/ui/Application.h"
#include "kit/ui/Button.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Window.h"
#include "sandbox/operator/PictureMaker.h"
#include "support/BlankApp.h"

namespace {

namespace fs = std::filesystem;

// Renders `text` as a QR code PNG and decodes it into a bitmap; `scale` is passed straight to the
// maker. If either step fails, the EXPECT marks the test failed and an empty bitmap is returned,
// so the case still runs on an empty picture.
kit::Bitmap qrBitmap(const std::string& text, int scale = 6) {
    auto png = sandbox::PictureMaker::qrCode(text, scale);
    EXPECT_TRUE(png);
    auto bitmap = kit::ImageCodec::decode(kit::Data(png->begin(), png->end()));
    EXPECT_TRUE(bitmap);
    return bitmap ? *bitmap : kit::Bitmap{};
}

// Every byte is 255, so each pixel is opaque white. The size is widened to std::size_t before
// multiplying, so w * h * 4 is not computed in int.
kit::Bitmap blank(int w, int h) {
    kit::Bitmap b;
    b.width = w;
    b.height = h;
    b.rgba.assign(static_cast<std::size_t>(w) * h * 4, 255);
    return b;
}

// A code drawn into the right half of a wider white picture.
kit::Bitmap codeOnTheRight(const std::string& text) {
    // The wide picture is twice the code's width. Each code row lands `code.width` pixels into its
    // row. For example, a 100-pixel code fills columns 100 to 199 of a 200-pixel picture, which is
    // exactly what a crop starting at x = 0.5 covers.
    kit::Bitmap code = qrBitmap(text);
    kit::Bitmap wide = blank(code.width * 2, code.height);
    // Copied row by row because the two rows differ in length (wide.width * 4 bytes against
    // code.width * 4 bytes). The long casts keep the iterator offsets out of int arithmetic.
    for (int y = 0; y < code.height; ++y)
        std::copy_n(code.rgba.begin() + static_cast<long>(y) * code.width * 4, code.width * 4,
                    wide.rgba.begin() + (static_cast<long>(y) * wide.width + code.width) * 4);
    return wide;
}

// The crop is given as fractions of the picture: (0.5, 0, 0.5, 1) is the right half and (0, 0,
// 0.5, 1) the left. A code that lies wholly outside the crop is not found.
TEST(BarcodeScanner, ReadsQrCodesWithinTheCropAndTheEnabledSymbologies) {
    // Mixes ASCII with CJK characters, so the decoded data must come back as the same UTF-8 bytes.
    const std::string chinese = "QZVCODE网吧一号";
    struct Case {
        const char* what;
        kit::Bitmap picture;
        kit::Rect crop;
        bool qrEnabled;
        std::vector<std::string> expected;
    } cases[] = {
        {"ascii venue code", qrBitmap("QZVCODE0001"), kit::Rect(0, 0, 1, 1), true, {"QZVCODE0001"}},
        {"UTF-8 text", qrBitmap(chinese), kit::Rect(0, 0, 1, 1), true, {chinese}},
        {"white paper", blank(200, 200), kit::Rect(0, 0, 1, 1), true, {}},
        {"code outside the crop", codeOnTheRight("X1"), kit::Rect(0, 0, 0.5, 1), true, {}},
        {"code inside the crop", codeOnTheRight("X1"), kit::Rect(0.5, 0, 0.5, 1), true, {"X1"}},
        {"QR switched off", qrBitmap("X2"), kit::Rect(0, 0, 1, 1), false, {}},
        {"empty picture", kit::Bitmap{}, kit::Rect(0, 0, 1, 1), true, {}},
    };
    // A new scanner for each case, so switching QR off in one case does not carry into the next.
    for (const auto& c : cases) {
        kit::BarcodeScanner scanner;
        scanner.setEnabled(kit::Symbology::QRCode, c.qrEnabled);
        std::vector<std::string> found;
        // Every symbol found must be reported as QR. Their data is collected in the order scan()
        // returns them and compared with the expected list, so an empty expectation also checks
        // that nothing was found.
        for (const auto& symbol : scanner.scan(c.picture, c.crop)) {
            EXPECT_EQ(symbol.type, kit::Symbology::QRCode) << c.what;
            found.push_back(symbol.data);
        }
        EXPECT_EQ(found, c.expected) << c.what;
    }
}

// encodeText gives the bytes in the named character set, or nullopt when a character has no
// mapping, the input is not UTF-8, or the set's name is unknown. ASCII passes through unchanged.
TEST(TextEncoding, ShiftJisBytesOrNothing) {
    EXPECT_EQ(kit::encodeText("QZVCODE01", "Shift_JIS"), "QZVCODE01");
    EXPECT_EQ(kit::encodeText("カ", "Shift_JIS"), "\x83\x4a");
    EXPECT_EQ(kit::encodeText("한", "Shift_JIS"), std::nullopt);  // no Hangul in the set
    // 0xFF never occurs in UTF-8, so this input cannot be read and yields nullopt rather than a
    // partial result.
    EXPECT_EQ(kit::encodeText("\xff\xfe", "Shift_JIS"), std::nullopt);
    EXPECT_EQ(kit::encodeText("a", "no-such-charset"), std::nullopt);
    EXPECT_TRUE(kit::isValidUtf8("网吧"));
    // The two-byte Shift_JIS result from above is not valid UTF-8.
    EXPECT_FALSE(kit::isValidUtf8("\x83\x4a"));
}

// A delegate that records what the camera recognised.
struct Recorder : kit::CaptureMetadataOutputObjectsDelegate {
    // One entry per delegate call, each holding every object recognised in that frame.
    std::vector<std::vector<kit::MetadataObject>> deliveries;
    // An optional hook run after each delivery is recorded. It lets a test act from inside the
    // delegate, for example by stopping the session or reading the newest value.
    std::function<void()> onDelivery;
    void captureOutput(kit::CaptureMetadataOutput&,
                       const std::vector<kit::MetadataObject>& objects) override {
        deliveries.push_back(objects);
        if (onDelivery) onDelivery();
    }
};

// Shared fixture. The camera simulation and the main loop are process-wide, so every test starts
// from a reset scene on a virtual clock and puts both back afterwards.
class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Uses a virtual clock at time 0, so frames arrive only when a test calls advance(). This
        // makes delivery counts exact.
        kit::RunLoop::main().useVirtualClock(0);
        kit::CameraSimulation::reset();
        // The folder name carries the process id and the test name, so concurrent runs and
        // separate tests never share pictures.
        folder_ =
            fs::temp_directory_path() / ("camera-test-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    // Resets the camera and the photo library simulations, deletes the folder, and returns the
    // loop to the real clock, so no later test inherits a scene or the virtual time.
    void TearDown() override {
        kit::CameraSimulation::reset();
        kit::PhotoLibrarySimulation::reset();
        fs::remove_all(folder_);
        kit::RunLoop::main().useRealClock();
    }
    // Encodes `bitmap` as a PNG in the test folder and returns its path, ready for the
    // simulation's file or folder scenes.
    std::string writePng(const std::string& name, const kit::Bitmap& bitmap) {
        const auto path = (folder_ / name).string();
        auto png = kit::ImageCodec::encodePng(bitmap);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
        return path;
    }
    // A running session whose QR output reports to `recorder`.
    std::shared_ptr<kit::CaptureSession> startSession(const std::shared_ptr<Recorder>& recorder) {
        // Takes the default video device as input. On failure the EXPECT prints the reason, and
        // valueOr(nullptr) still lets a session be built.
        auto input = kit::CaptureDeviceInput::deviceInput(kit::CaptureDevice::defaultVideoDevice());
        EXPECT_TRUE(input) << input.error();
        auto session = std::make_shared<kit::CaptureSession>();
        session->addInput(input.valueOr(nullptr));
        auto output = std::make_shared<kit::CaptureMetadataOutput>();
        // The delegate is set and the output added before the wanted types are limited to QR
        // codes.
        output->setMetadataObjectsDelegate(recorder);
        session->addOutput(output);
        output->setMetadataObjectTypes({kit::kMetadataObjectTypeQRCode});
        // Keeps each output alive and reachable after this returns; a test can change the wanted
        // types later through outputs_.back().
        outputs_.push_back(output);
        session->startRunning();
        return session;
    }
    fs::path folder_;
    std::vector<std::shared_ptr<kit::CaptureMetadataOutput>> outputs_;
};

// The camera source is there only while a picture stands in for what a camera sees.
TEST_F(CameraTest, TheCameraSourceIsAvailableOnlyWithAPictureInView) {
    using Source = kit::ImagePickerController::SourceType;
    // A 2 x 2 picture with every byte 200. It is also written to disk, so the folder case has a
    // picture to use.
    const kit::Bitmap frame{2, 2, std::vector<std::uint8_t>(16, 200)};
    const std::string picture = writePng("face.png", frame);
    // Cases run in order on one scene with no reset between them. Each `set` only changes what it
    // names, so "nothing again" must clear the folder scene from the case before it.
    const struct {
        const char* scene;
        std::function<void()> set;
        bool available;
    } cases[] = {
        {"nothing in view", [] { kit::CameraSimulation::clear(); }, false},
        {"a frame", [&] { kit::CameraSimulation::showFrame(frame); }, true},
        {"a picture file", [&] { ASSERT_TRUE(kit::CameraSimulation::showImageFile(picture)); }, true},
        {"a folder of pictures",
         [&] { ASSERT_TRUE(kit::CameraSimulation::useImageFolder(folder_.string())); }, true},
        {"nothing again", [] { kit::CameraSimulation::clear(); }, false},
        {"a picture but no camera",
         [&] {
             // A picture is in view but the camera is reported absent. The camera source must then
             // be unavailable, however the scene looks.
             kit::CameraSimulation::showFrame(frame);
             kit::CameraSimulation::setCameraPresent(false);
         },
         false},
    };
    // In every case the photo library stays available, whatever the camera scene is.
    for (const auto& c : cases) {
        c.set();
        EXPECT_EQ(kit::ImagePickerController::isSourceTypeAvailable(Source::Camera), c.available) << c.scene;
        EXPECT_TRUE(kit::ImagePickerController::isSourceTypeAvailable(Source::PhotoLibrary)) << c.scene;
    }
}

// Covers three ways of getting no input: permission refused with a camera present, then no camera
// at all, then asking for input from a null device. Each failing input carries a non-empty reason.
TEST_F(CameraTest, NoDeviceOrNoPermissionGivesNoInputWithAReason) {
    kit::CameraSimulation::setPermissionGranted(false);
    auto refused = kit::CaptureDeviceInput::deviceInput(kit::CaptureDevice::defaultVideoDevice());
    EXPECT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());
    kit::CameraSimulation::setCameraPresent(false);
    EXPECT_FALSE(kit::CaptureDevice::defaultVideoDevice());
    EXPECT_FALSE(
        kit::ImagePickerController::isSourceTypeAvailable(kit::ImagePickerController::SourceType::Camera));
    EXPECT_TRUE(kit::ImagePickerController::isSourceTypeAvailable(
        kit::ImagePickerController::SourceType::PhotoLibrary));
    auto missing = kit::CaptureDeviceInput::deviceInput(nullptr);
    EXPECT_FALSE(missing);
    EXPECT_FALSE(missing.error().empty());
}

TEST_F(CameraTest, SessionDeliversWantedCodesOnTheLoopUntilStoppedAndFeedsThePreview) {
    auto recorder = std::make_shared<Recorder>();
    auto session = startSession(recorder);
    auto preview = kit::CaptureVideoPreviewLayer::layerWithSession(session);
    // runningCount counts the started sessions across the process. It is 1 here and must fall back
    // to 0 once the session stops.
    EXPECT_EQ(kit::CaptureSession::runningCount(), 1);

    // Half a second with nothing in view brings no delivery, and the preview has no picture yet.
    kit::RunLoop::main().advance(0.5);
    EXPECT_TRUE(recorder->deliveries.empty());  // nothing in view
    EXPECT_FALSE(preview->image());

    // Showing a frame does not deliver anything by itself; recognition waits for the next frame on
    // the clock.
    kit::CameraSimulation::showFrame(qrBitmap("QZVCODE42"));
    EXPECT_TRUE(recorder->deliveries.empty());  // only at the next frame
    // 0.1 s later there is exactly one delivery, holding one QR object with the code's text, and
    // the preview now shows the frame.
    kit::RunLoop::main().advance(0.1);
    ASSERT_EQ(recorder->deliveries.size(), 1u);
    ASSERT_EQ(recorder->deliveries[0].size(), 1u);
    EXPECT_EQ(recorder->deliveries[0][0].type, kit::kMetadataObjectTypeQRCode);
    EXPECT_EQ(recorder->deliveries[0][0].stringValue, "QZVCODE42");
    ASSERT_TRUE(preview->image());
    // The preview fills its layer and keeps the picture's proportions.
    EXPECT_EQ(preview->contentMode(), kit::ContentMode::ScaleAspectFill);

    // The code stays in view: every frame recognises it again, until the session stops.
    kit::RunLoop::main().advance(0.2);
    // A further 0.2 s brings two more deliveries, one per 0.1 s frame: 1 + 2 = 3.
    EXPECT_EQ(recorder->deliveries.size(), 3u);
    // Stopping from inside the delegate means that, of a whole second more, only the first frame
    // is delivered: 3 + 1 = 4. No session is left running.
    recorder->onDelivery = [&] { session->stopRunning(); };
    kit::RunLoop::main().advance(1);
    EXPECT_EQ(recorder->deliveries.size(), 4u);
    EXPECT_EQ(kit::CaptureSession::runningCount(), 0);
}

TEST_F(CameraTest, OutputWithoutWantedTypesDeliversNothing) {
    auto recorder = std::make_shared<Recorder>();
    auto session = startSession(recorder);
    // Clearing the wanted types after the session started is enough to stop deliveries, even with
    // a code in view for 0.5 s.
    outputs_.back()->setMetadataObjectTypes({});
    kit::CameraSimulation::showFrame(qrBitmap("QZVCODE42"));
    kit::RunLoop::main().advance(0.5);
    EXPECT_TRUE(recorder->deliveries.empty());
}

// The second argument is the time each folder picture stays in view. The text file must be
// skipped. Pictures are shown in name order and wrap around after the last.
TEST_F(CameraTest, FolderSceneShowsItsPicturesInTurnAndRefusesAFolderWithoutPictures) {
    writePng("a.png", qrBitmap("FIRST"));
    writePng("b.png", qrBitmap("SECOND"));
    std::ofstream(folder_ / "notes.txt") << "not a picture";
    auto used = kit::CameraSimulation::useImageFolder(folder_.string(), 2);
    ASSERT_TRUE(used) << used.error();
    auto recorder = std::make_shared<Recorder>();
    auto session = startSession(recorder);
    std::vector<std::string> seen;
    // Records the text of the first object of each delivery. stringValue is dereferenced, so every
    // QR delivery here must carry a value.
    recorder->onDelivery = [&] { seen.push_back(*recorder->deliveries.back()[0].stringValue); };
    // Three 2-second steps. After each, trailing repeats of the same reading are dropped, because
    // every frame recognises the shown code again. This leaves FIRST, SECOND and then FIRST again
    // after the wrap.
    for (int i = 0; i < 3; ++i) {
        kit::RunLoop::main().advance(2);
        while (!seen.empty() && seen.size() > 1 && seen.back() == seen[seen.size() - 2]) seen.pop_back();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"FIRST", "SECOND", "FIRST"}));

    // A folder with no pictures is refused, and so is a single file that is not a picture, with a
    // reason given.
    const auto empty = folder_ / "empty";
    fs::create_directories(empty);
    EXPECT_FALSE(kit::CameraSimulation::useImageFolder(empty.string(), 2));
    auto shown = kit::CameraSimulation::showImageFile((folder_ / "notes.txt").string());
    EXPECT_FALSE(shown);
    EXPECT_FALSE(shown.error().empty());
}

// --- Screens: the reader and the picture taker, in a window -------------------------------------

using testsupport::BlankApp;

// Implements both the reader's and the picker's delegate. The picker callbacks dismiss the picker,
// while the reader callbacks only record. `cancels` counts cancels from either screen.
struct ReaderRecorder : kit::BarcodeReaderDelegate, kit::ImagePickerControllerDelegate {
    std::vector<kit::BarcodeReaderInfo> readings;
    std::vector<kit::ImagePickerInfo> pictures;
    int cancels = 0;
    void imagePickerControllerDidFinishPickingMediaWithInfo(kit::BarcodeReaderViewController&,
                                                            const kit::BarcodeReaderInfo& info) override {
        readings.push_back(info);
    }
    void imagePickerControllerDidCancel(kit::BarcodeReaderViewController&) override { ++cancels; }
    void imagePickerControllerDidFinishPickingMediaWithInfo(kit::ImagePickerController& picker,
                                                            const kit::ImagePickerInfo& info) override {
        pictures.push_back(info);
        picker.dismissViewController(false);
    }
    void imagePickerControllerDidCancel(kit::ImagePickerController& picker) override {
        ++cancels;
        picker.dismissViewController(false);
    }
};

// Builds on the camera fixture's reset scene and virtual clock, then launches a blank app in the
// simulator. A failed launch ends the test before its body runs.
class CameraScreenTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        app_ = std::make_shared<BlankApp>();
        ASSERT_TRUE(sim_.launch(app_));
    }
    // The library picker's cells in order, each with the size of the picture it shows (0 x 0 while
    // its thumbnail is still being made).
    std::vector<std::pair<int, int>> cells() {
        std::vector<std::pair<int, int>> sizes;
        for (int tag = 1; auto* cell = dynamic_cast<kit::Button*>(sim_.driver().findTag(tag)); ++tag) {
            const auto picture = cell->backgroundImage();
            sizes.emplace_back(picture ? picture->bitmap().width : 0, picture ? picture->bitmap().height : 0);
        }
        return sizes;
    }
    // Waits until every cell shows its thumbnail.
    std::vector<std::pair<int, int>> settledCells() {
        // Waits until no cell reports width 0, then reads the cells again. An empty grid counts as
        // settled, since none_of holds on an empty list.
        EXPECT_TRUE(sim_.driver().waitFor([&] {
            auto sizes = cells();
            return std::none_of(sizes.begin(), sizes.end(), [](auto size) { return size.first == 0; });
        }));
        return cells();
    }
    // Writes a JPEG at quality 0.8 and returns its path, so the library holds a picture that is
    // not a PNG.
    std::string writeJpeg(const std::string& name, const kit::Bitmap& bitmap) {
        const auto path = (folder_ / name).string();
        auto jpeg = kit::ImageCodec::encodeJpeg(bitmap, 0.8);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg->data()), static_cast<std::streamsize>(jpeg->size()));
        return path;
    }

    kit::testing::Simulator sim_;
    std::shared_ptr<BlankApp> app_;
    std::shared_ptr<ReaderRecorder> recorder_ = std::make_shared<ReaderRecorder>();
};

// The reader scans only the right half and hides its controls. Presenting it starts scanning at
// once.
TEST_F(CameraScreenTest, ReaderReportsTheFirstFrameWithACodeInsideItsCropOnce) {
    auto reader = std::make_shared<kit::BarcodeReaderViewController>();
    reader->setReaderDelegate(recorder_);
    reader->setShowsReaderControls(false);
    reader->setScanCrop(kit::Rect(0.5, 0, 0.5, 1));
    app_->root->presentViewController(reader, false);
    EXPECT_TRUE(reader->isScanning());

    // 0.3 s with nothing in view gives no reading.
    sim_.driver().advance(0.3);
    EXPECT_TRUE(recorder_->readings.empty());
    kit::CameraSimulation::showFrame(codeOnTheRight("QZVCODE7"));
    sim_.driver().advance(0.3);
    // One reading for the code in the crop. The image handed back is the whole frame, as wide as
    // the picture shown, not the cropped half.
    ASSERT_EQ(recorder_->readings.size(), 1u);
    EXPECT_EQ(recorder_->readings[0].symbols.at(0).data, "QZVCODE7");
    ASSERT_TRUE(recorder_->readings[0].image);
    EXPECT_EQ(recorder_->readings[0].image->bitmap().width, codeOnTheRight("QZVCODE7").width);
    // A different code shown afterwards brings no second reading, because the reader reports only
    // once.
    kit::CameraSimulation::showFrame(codeOnTheRight("QZVCODE8"));
    sim_.driver().advance(0.3);
    EXPECT_EQ(recorder_->readings.size(), 1u);

    // Setting the flash mode to On switches the default device's torch on. Dismissing the reader
    // stops scanning.
    reader->setCameraFlashMode(kit::BarcodeReaderViewController::FlashMode::On);
    EXPECT_EQ(kit::CaptureDevice::defaultVideoDevice()->torchMode(), kit::CaptureDevice::TorchMode::On);
    reader->dismissViewController(false);
    EXPECT_FALSE(reader->isScanning());
}

// With editing allowed, the picker hands back the original 64 x 48 frame and a centre square whose
// side is the shorter side, 48. The delegate's dismissal leaves nothing presented and no session
// running.
TEST_F(CameraScreenTest, CameraPickerTakesThePictureInViewAndCancels) {
    auto picker = std::make_shared<kit::ImagePickerController>();
    picker->setSourceType(kit::ImagePickerController::SourceType::Camera);
    picker->setAllowsEditing(true);
    picker->setDelegate(recorder_);
    kit::CameraSimulation::showFrame(blank(64, 48));
    app_->root->presentViewController(picker, false);
    sim_.driver().advance(0.2);
    EXPECT_TRUE(sim_.driver().sees("拍照"));
    ASSERT_TRUE(sim_.driver().tap("拍照")) << sim_.driver().lastError();
    ASSERT_EQ(recorder_->pictures.size(), 1u);
    EXPECT_EQ(recorder_->pictures[0].originalImage->bitmap().width, 64);
    EXPECT_EQ(recorder_->pictures[0].editedImage->bitmap().width, 48);  // the centre square
    EXPECT_EQ(recorder_->pictures[0].editedImage->bitmap().height, 48);
    EXPECT_FALSE(app_->root->presentedViewController());
    EXPECT_EQ(kit::CaptureSession::runningCount(), 0);

    // A second picker without editing is cancelled with the button instead, which counts exactly
    // one cancel.
    auto again = std::make_shared<kit::ImagePickerController>();
    again->setSourceType(kit::ImagePickerController::SourceType::Camera);
    again->setDelegate(recorder_);
    app_->root->presentViewController(again, false);
    ASSERT_TRUE(sim_.driver().tap("取消"));
    EXPECT_EQ(recorder_->cancels, 1);
}

// Without a camera the shutter takes nothing: no dark frame goes back as if it were a picture.
TEST_F(CameraScreenTest, CameraPickerWithoutACameraHandsBackNothing) {
    // Covers nothing in view, and a frame in view with no camera present. In neither case may a
    // picture reach the delegate.
    const struct {
        const char* scene;
        std::function<void()> set;
    } cases[] = {
        {"nothing in view", [] { kit::CameraSimulation::clear(); }},
        {"no camera",
         [&] {
             kit::CameraSimulation::showFrame(blank(64, 48));
             kit::CameraSimulation::setCameraPresent(false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        c.set();
        auto picker = std::make_shared<kit::ImagePickerController>();
        picker->setSourceType(kit::ImagePickerController::SourceType::Camera);
        picker->setDelegate(recorder_);
        app_->root->presentViewController(picker, false);
        sim_.driver().advance(0.2);
        // Takes a picture both through the API and, if the shutter button is on screen, by tapping
        // it. Neither way may produce a picture.
        picker->takePicture();
        if (sim_.driver().sees("拍照")) {
            EXPECT_TRUE(sim_.driver().tap("拍照")) << sim_.driver().lastError();
        }
        EXPECT_TRUE(recorder_->pictures.empty());
        picker->dismissViewController(false);
        // The scene is reset after each case, because `set` only adds to the scene and the next
        // case must start clean.
        kit::CameraSimulation::reset();
    }
}

// Cells follow file-name order, so tag 2 is 2.png and the chosen picture is 40 wide.
TEST_F(CameraScreenTest, LibraryPickerOffersTheFolderPicturesAndHandsBackTheChosenOne) {
    writePng("1.png", blank(30, 20));
    writePng("2.png", blank(40, 10));

    kit::PhotoLibrarySimulation::setFolder(folder_.string());
    auto picker = std::make_shared<kit::ImagePickerController>();
    picker->setDelegate(recorder_);
    app_->root->presentViewController(picker, false);
    ASSERT_TRUE(sim_.driver().tapTag(2)) << sim_.driver().lastError();
    ASSERT_EQ(recorder_->pictures.size(), 1u);
    EXPECT_EQ(recorder_->pictures[0].originalImage->bitmap().width, 40);

    // Points the library at a folder that was never created. The picker then shows its
    // empty-library message instead of cells.
    kit::PhotoLibrarySimulation::setFolder((folder_ / "none").string());
    auto empty = std::make_shared<kit::ImagePickerController>();
    empty->setDelegate(recorder_);
    app_->root->presentViewController(empty, false);
    EXPECT_TRUE(sim_.driver().sees("没有照片"));
}

// A caller may keep one picker and show it again and again: each showing offers the library as it
// is then, pictures added, replaced or taken away meanwhile included.
TEST_F(CameraScreenTest, AKeptLibraryPickerShowsTheLibraryAsItIsEachTime) {
    // The same picker object is presented again each time. Every showing must read the folder
    // afresh.
    writePng("1.png", blank(30, 20));
    kit::PhotoLibrarySimulation::setFolder(folder_.string());
    auto picker = std::make_shared<kit::ImagePickerController>();
    picker->setDelegate(recorder_);
    auto show = [&] {
        app_->root->presentViewController(picker, false);
        sim_.driver().advance(0.1);
    };
    show();
    EXPECT_EQ(settledCells().size(), 1u);
    // Kept so the next showing can be compared by object identity, proving that an unchanged
    // picture keeps its thumbnail.
    const auto firstThumbnail = dynamic_cast<kit::Button*>(sim_.driver().findTag(1))->backgroundImage();
    ASSERT_TRUE(firstThumbnail);
    ASSERT_TRUE(sim_.driver().tap("取消")) << sim_.driver().lastError();
    ASSERT_EQ(recorder_->cancels, 1);

    writePng("2.png", blank(40, 10));
    show();
    EXPECT_EQ(settledCells().size(), 2u);
    EXPECT_EQ(dynamic_cast<kit::Button*>(sim_.driver().findTag(1))->backgroundImage(), firstThumbnail)
        << "a picture that did not change is not decoded again";
    ASSERT_TRUE(sim_.driver().tapTag(2)) << sim_.driver().lastError();
    ASSERT_EQ(recorder_->pictures.size(), 1u);
    EXPECT_EQ(recorder_->pictures[0].originalImage->bitmap().width, 40);

    // Same file name, new content. Choosing it must hand back the new 50-wide picture, not a
    // cached one.
    writePng("2.png", blank(50, 10));  // the same name, another picture
    show();
    ASSERT_TRUE(sim_.driver().tapTag(2)) << sim_.driver().lastError();
    ASSERT_EQ(recorder_->pictures.size(), 2u);
    EXPECT_EQ(recorder_->pictures[1].originalImage->bitmap().width, 50);

    // With both files gone, no cell is left and the empty-library message appears.
    fs::remove(folder_ / "1.png");
    fs::remove(folder_ / "2.png");
    show();
    EXPECT_FALSE(sim_.driver().findTag(1));
    EXPECT_TRUE(sim_.driver().sees("没有照片"));
}

// A phone's photos are far larger than their cells: each cell keeps a thumbnail no larger than it
// needs (its shorter side the cell's width in pixels), and only the chosen picture is read whole.
TEST_F(CameraScreenTest, LibraryPickerKeepsSmallThumbnailsAndReadsOnlyTheChosenPictureWhole) {
    writeJpeg("1.jpg", blank(1600, 1200));
    writePng("2.png", blank(900, 1200));
    writePng("3.png", blank(30, 20));  // smaller than a cell: as it is
    kit::PhotoLibrarySimulation::setFolder(folder_.string());
    auto picker = std::make_shared<kit::ImagePickerController>();
    picker->setDelegate(recorder_);
    app_->root->presentViewController(picker, false);

    const auto device = kit::Device::current();
    // Side of a cell in device pixels. For example, a width of 390 points at scale 3 gives
    // ceil(380 / 4 * 3) = 285.
    const int side = static_cast<int>(std::ceil((device.width - 10) / 4 * device.scale));
    // The shorter side is scaled to `side` and the longer side follows the 4:3 proportion, so 1600
    // x 1200 becomes about 380 x 285 at that size. 30 x 20 is smaller than a cell and stays as it
    // is.
    const std::vector<std::pair<int, int>> thumbnails{{side * 4 / 3, side}, {side, side * 4 / 3}, {30, 20}};
    const auto shown = settledCells();
    ASSERT_EQ(shown.size(), thumbnails.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // A pixel either way is allowed for rounding of the scaled sides.
        EXPECT_NEAR(shown[i].first, thumbnails[i].first, 1) << i;
        EXPECT_NEAR(shown[i].second, thumbnails[i].second, 1) << i;
    }
    ASSERT_TRUE(sim_.driver().tapTag(1)) << sim_.driver().lastError();
    ASSERT_EQ(recorder_->pictures.size(), 1u);
    // The chosen picture comes back at its full 1600-pixel width, not as its thumbnail.
    EXPECT_EQ(recorder_->pictures[0].originalImage->bitmap().width, 1600);
}

// What cannot be read, or is no picture, is not offered: a link that leads to itself, a link to
// nothing, a text under a picture's name. The pictures around them are offered as ever.
TEST_F(CameraScreenTest, LibraryPickerLeavesOutWhatIsNoPicture) {
    // The text file named .jpg, the link to itself and the link to a missing file are all left
    // out. Tags count only the offered pictures, so tag 2 is 5.png, which is 40 wide.
    writePng("1.png", blank(30, 20));
    std::ofstream(folder_ / "2.jpg") << "not a picture";
    fs::create_symlink("3.jpg", folder_ / "3.jpg");
    fs::create_symlink("gone.png", folder_ / "4.png");
    writePng("5.png", blank(40, 10));
    kit::PhotoLibrarySimulation::setFolder(folder_.string());
    auto picker = std::make_shared<kit::ImagePickerController>();
    picker->setDelegate(recorder_);
    app_->root->presentViewController(picker, false);

    EXPECT_EQ(settledCells(), (std::vector<std::pair<int, int>>{{30, 20}, {40, 10}}));
    ASSERT_TRUE(sim_.driver().tapTag(2)) << sim_.driver().lastError();
    ASSERT_EQ(recorder_->pictures.size(), 1u);
    EXPECT_EQ(recorder_->pictures[0].originalImage->bitmap().width, 40);
}

// A phone may hold thousands of photos: the grid keeps cells and thumbnails for what is on the
// screen and near it, not for the whole library, and scrolling on shows the pictures further
// down, each chosen as itself.
TEST_F(CameraScreenTest, ALargeLibraryKeepsCellsAndThumbnailsForTheScreenOnly) {
    // 400 pictures named 000 to 399, so name order is number order. Widths cycle through 8 to 39,
    // so each can be told by size.
    constexpr int kPictures = 400;
    for (int i = 0; i < kPictures; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.png", i);
        writePng(name, blank(8 + i % 32, 6));
    }
    kit::PhotoLibrarySimulation::setFolder(folder_.string());
    auto picker = std::make_shared<kit::ImagePickerController>();
    picker->setDelegate(recorder_);
    app_->root->presentViewController(picker, false);

    auto* grid = dynamic_cast<kit::ScrollView*>(sim_.driver().topScrollView());
    ASSERT_TRUE(grid);
    // The cells on show (tags 1 to kPictures), once each shows its thumbnail.
    std::vector<std::weak_ptr<kit::Image>> thumbnailsSeen;
    // Collects the cells currently in the grid, waiting until each one has a thumbnail and at
    // least one exists. Each new thumbnail is remembered weakly by identity, so holding it does
    // not keep it alive.
    auto settledOnScreen = [&] {
        std::vector<kit::Button*> cells;
        EXPECT_TRUE(sim_.driver().waitFor([&] {
            cells.clear();
            for (int tag = 1; tag <= kPictures; ++tag) {
                auto* cell = dynamic_cast<kit::Button*>(grid->viewWithTag(tag).get());
                if (!cell) continue;
                if (!cell->backgroundImage()) return false;
                cells.push_back(cell);
            }
            return !cells.empty();
        }));
        for (auto* cell : cells) {
            const auto thumbnail = cell->backgroundImage();
            if (std::none_of(thumbnailsSeen.begin(), thumbnailsSeen.end(),
                             [&](const auto& seen) { return seen.lock() == thumbnail; }))
                thumbnailsSeen.push_back(thumbnail);
        }
        return cells.size();
    };
    const auto firstScreen = settledOnScreen();
    // One screen holds between 20 and 60 cells, far fewer than 400.
    EXPECT_GT(firstScreen, 20u);
    EXPECT_LT(firstScreen, 60u) << "a cell for each picture of the library";

    // Scrolls down a screen's height at a time until the largest offset is reached. After each
    // step, fewer than 60 cells may exist.
    while (grid->contentOffset().y < grid->maximumContentOffset().y) {
        ASSERT_TRUE(sim_.driver().scroll(kit::testing::Driver::Direction::Down, grid->bounds().height()))
            << sim_.driver().lastError();
        EXPECT_LT(settledOnScreen(), 60u);
    }
    // Counts the weak pointers still alive. Fewer than half of the 400 thumbnails may survive
    // after scrolling to the bottom.
    const auto alive = std::count_if(thumbnailsSeen.begin(), thumbnailsSeen.end(),
                                     [](const auto& thumbnail) { return !thumbnail.expired(); });
    EXPECT_LT(alive, kPictures / 2) << "the thumbnails of the whole library are kept";

    // The last picture is reachable after scrolling, and choosing it returns its own width: 8 +
    // 399 % 32 = 8 + 15 = 23.
    ASSERT_TRUE(sim_.driver().tapTag(kPictures)) << sim_.driver().lastError();
    ASSERT_EQ(recorder_->pictures.size(), 1u);
    EXPECT_EQ(recorder_->pictures[0].originalImage->bitmap().width, 8 + (kPictures - 1) % 32);
}

}  // namespace
