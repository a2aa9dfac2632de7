/*
 * Runs the simulated liveness capture. The manager shows a LiveDetectViewController modally or
 * pushed, and the controller's repeating timer steps through the simulation's actions. The
 * controller then calls finish with an ending mapped from the simulation's outcome, and finish
 * turns that into exactly one of the stored callbacks. The simulation's settings and the start
 * count live in one file-local State. LiveDetectSimulation::reset clears the manager first and
 * then replaces that State, so a test starts from the defaults with nothing on show.
 */
#include "kit/services/liveness/LiveDetectViewManager.h"

#include "kit/services/liveness/LiveDetectSimulation.h"

#include <fstream>
#include <iterator>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ViewController.h"

namespace kit {

namespace {
constexpr double kFaceJpegQuality = 0.9;
constexpr const char* kPreparePrompt = "请将脸部移入框内";
constexpr const char* kDonePrompt = "检测完成";
constexpr const char* kUserFailureReason = "检测失败，请按提示完成动作";
constexpr const char* kNoPictureReason = "检测图像无法读取";

// Holds everything a reset puts back: replacing the whole struct restores the simulation's
// defaults and sets the start count to zero.
struct State {
    LiveDetectSimulation simulation;
    int starts = 0;
};
State& state() {
    static State s;
    return s;
}
}  // namespace

// The simulated camera screen: a face frame, the prompt of the current action and its number,
// a cancel button and a button that makes the capture fail.
class LiveDetectViewController : public ViewController {
public:
    std::string className() const override { return "LiveDetectViewController"; }

    // Lays out a fixed screen from the device size; showStep at the end puts up the preparation
    // prompt, since stepIndex_ is still 0.
    void viewDidLoad() override {
        const Device device = Device::current();
        const double w = device.width, h = device.height;
        auto root = view();
        root->setBackgroundColor(Color::black());

        auto title = std::make_shared<Label>(Rect(60, 20, w - 120, 44));
        title->setText("活体检测");
        title->setTextColor(Color::whiteColor());
        title->setFont(Font::boldSystemFont(17));
        title->setTextAlignment(TextAlignment::Center);
        root->addSubview(title);

        auto cancel = std::make_shared<Button>(Rect(0, 20, 60, 44));
        cancel->setTitle("取消");
        cancel->setTitleColor(Color::whiteColor());
        cancel->addAction(ControlEvent::TouchUpInside,
                          weakCall(this, &LiveDetectViewController::userCancelled));
        root->addSubview(cancel);

        const double frameW = 220, frameH = 270;
        auto frame = std::make_shared<View>(Rect((w - frameW) / 2, 90, frameW, frameH));
        frame->setBackgroundColor(Color::white(0.18));
        frame->setCornerRadius(frameW / 2);
        frame->setBorderWidth(3);
        frame->setBorderColor(Color::rgb(2, 174, 240));
        root->addSubview(frame);

        // The prompt and step labels sit 30 and 64 points below the face frame, which starts at
        // 90.
        prompt_ = std::make_shared<Label>(Rect(0, 90 + frameH + 30, w, 30));
        prompt_->setTextColor(Color::whiteColor());
        prompt_->setFont(Font::systemFont(20));
        prompt_->setTextAlignment(TextAlignment::Center);
        root->addSubview(prompt_);

        step_ = std::make_shared<Label>(Rect(0, 90 + frameH + 64, w, 20));
        step_->setTextColor(Color::lightGray());
        step_->setFont(Font::systemFont(14));
        step_->setTextAlignment(TextAlignment::Center);
        root->addSubview(step_);

        failButton_ = std::make_shared<Button>(Rect((w - 120) / 2, h - 80, 120, 36));
        failButton_->setTitle("模拟失败");
        failButton_->setTitleColor(Color::lightGray());
        failButton_->setBorderColor(Color::lightGray());
        failButton_->setBorderWidth(1);
        failButton_->setCornerRadius(5);
        failButton_->addAction(ControlEvent::TouchUpInside,
                               weakCall(this, &LiveDetectViewController::userFailed));
        root->addSubview(failButton_);

        showStep();
    }

    // Starts the guided actions on the main loop's clock.
    void begin() {
        // With the default three actions and 1.0 seconds, ticks 1 to 3 show the actions and tick 4
        // finishes, so a capture lasts 4 seconds including the preparation prompt.
        const double seconds = state().simulation.secondsPerAction;
        // A zero or negative setting becomes 0.001 seconds, so the repeating timer always gets a
        // positive interval.
        ticker_ =
            Timer::repeating(seconds > 0 ? seconds : 0.001, weakCall(this, &LiveDetectViewController::tick));
    }

    void stop() {
        if (ticker_) ticker_->invalidate();
        ticker_.reset();
    }

private:
    // Reads the simulation at each tick, so a test that changes the actions or the outcome during
    // a capture changes what this capture does.
    void tick() {
        ++stepIndex_;
        if (stepIndex_ <= state().simulation.actions.size()) {
            showStep();
            return;
        }
        // Stops the timer before finishing, so no further tick can call finish a second time.
        stop();
        prompt_->setText(kDonePrompt);
        step_->setText("");
        failButton_->setHidden(true);
        const auto& sim = state().simulation;
        // Maps the three outcomes one to one onto the manager's endings.
        const auto ending =
            sim.outcome == LiveDetectSimulation::Outcome::Capture  ? LiveDetectViewManager::Ending::Capture
            : sim.outcome == LiveDetectSimulation::Outcome::Cancel ? LiveDetectViewManager::Ending::Cancel
                                                                   : LiveDetectViewManager::Ending::Fail;
        LiveDetectViewManager::sharedManagerInstance().finish(ending, sim.failureReason);
    }

    void showStep() {
        const auto& actions = state().simulation.actions;
        // Index 0 is the preparation step, and anything past the end also shows it, so
        // actions[stepIndex_ - 1] is only read when it is in range.
        if (stepIndex_ == 0 || stepIndex_ > actions.size()) {
            prompt_->setText(kPreparePrompt);
            step_->setText("");
        } else {
            prompt_->setText(actions[stepIndex_ - 1]);
            // The count is 1-based: the first action reads as 1 of the total.
            step_->setText("动作 " + std::to_string(stepIndex_) + "/" + std::to_string(actions.size()));
        }
    }

    // Cancel hands no reason; the manager then calls the cancel callback and never the failed one.
    void userCancelled() {
        stop();
        LiveDetectViewManager::sharedManagerInstance().finish(LiveDetectViewManager::Ending::Cancel,
                                                              std::nullopt);
    }

    void userFailed() {
        stop();
        LiveDetectViewManager::sharedManagerInstance().finish(LiveDetectViewManager::Ending::Fail,
                                                              std::string(kUserFailureReason));
    }

    std::shared_ptr<Label> prompt_, step_;
    std::shared_ptr<Button> failButton_;
    std::shared_ptr<Timer> ticker_;
    std::size_t stepIndex_ = 0;
};

LiveDetectViewManager& LiveDetectViewManager::sharedManagerInstance() {
    // Created on first use and never deleted, so it is still usable during static teardown.
    static LiveDetectViewManager* manager = new LiveDetectViewManager();
    return *manager;
}

LiveDetectViewManager& LiveDetectViewManager::sharedManager(
    const std::shared_ptr<ViewController>& presenter) {
    auto& manager = sharedManagerInstance();
    // Only the weak presenter changes; a screen already on show and its callbacks are kept.
    manager.presenter_ = presenter;
    return manager;
}

bool LiveDetectViewManager::isCapturing() const {
    return screen_ != nullptr;
}

void LiveDetectViewManager::startDetect(Completion completion, Cancel cancel, Failed failed) {
    // Ignores the new start completely: its callbacks are neither stored nor called.
    if (screen_) {
        Log::write("活体检测: a capture is already on show");
        return;
    }
    auto presenter = presenter_.lock();
    auto screen = std::make_shared<LiveDetectViewController>();
    bool shown = false;
    // Modal is tried only with a presenter; Push needs the presenter to have a navigation
    // controller, otherwise nothing is shown.
    if (presenter && presentation_ == Presentation::Modal) {
        presenter->presentViewController(screen, true);
        // Counts as shown only if the screen really became the presented or top controller.
        shown = presenter->presentedViewController() == screen;
    } else if (presenter) {
        if (auto nav = presenter->navigationController()) {
            nav->push(screen, true);
            shown = nav->topViewController() == screen;
        }
    }
    // Counted even when the screen could not be shown, so startCount tells attempts, not
    // successful captures.
    ++state().starts;
    if (!shown) {
        Log::write("活体检测: no screen to show the capture on");
        // The failure is reported right here, before returning, and none of the callbacks are
        // stored.
        if (failed) failed(std::string("无法启动检测"));
        return;
    }
    screen_ = screen;
    completion_ = std::move(completion);
    cancel_ = std::move(cancel);
    failed_ = std::move(failed);
    screen->begin();
}

void LiveDetectViewManager::closeDetectView() {
    // Clears screen_ before any dismissal, so isCapturing is already false during the pop or
    // dismiss.
    auto screen = std::move(screen_);
    screen_.reset();
    if (!screen) return;
    if (auto capture = std::dynamic_pointer_cast<LiveDetectViewController>(screen)) capture->stop();
    // Pops only when the screen is on top of its stack; otherwise it dismisses a modal
    // presentation.
    if (auto nav = screen->navigationController(); nav && nav->topViewController() == screen) {
        nav->pop(true);
    } else if (screen->presentingViewController()) {
        screen->dismissViewController(true);
    }
}

void LiveDetectViewManager::finish(Ending ending, std::optional<std::string> reason) {
    // Each capture answers once: take the callbacks out before calling any of them.
    auto completion = std::move(completion_);
    auto cancel = std::move(cancel_);
    auto failed = std::move(failed_);
    // A moved-from std::function has an unspecified state, so each member is emptied explicitly.
    completion_ = {};
    cancel_ = {};
    failed_ = {};

    if (ending == Ending::Capture) {
        const auto& sim = state().simulation;
        const std::string path =
            sim.imagePath.empty() ? LiveDetectSimulation::defaultImagePath() : sim.imagePath;
        if (auto jpeg = LiveDetectSimulation::facePicture(path)) {
            if (completion) completion(*jpeg);
            // A capture leaves the screen on show; the caller closes it with closeDetectView.
            return;
        }
        Log::write("活体检测: the face image file is no picture: " + path);
        // An unreadable picture turns the capture into a failure with its own reason, which also
        // closes the screen.
        ending = Ending::Fail;
        reason = std::string(kNoPictureReason);
    }
    // Closes before calling back, so a callback that starts a new capture finds nothing on show.
    closeDetectView();
    if (ending == Ending::Cancel) {
        if (cancel) cancel();
    } else if (failed) {
        failed(reason);
    }
}

void LiveDetectViewManager::clear() {
    closeDetectView();
    presenter_.reset();
    // Puts the presentation back to Modal, the default.
    presentation_ = Presentation::Modal;
    completion_ = {};
    cancel_ = {};
    failed_ = {};
}

// --- The simulation's controls ----------------------------------------------------------------

LiveDetectSimulation& LiveDetectSimulation::shared() {
    return state().simulation;
}

int LiveDetectSimulation::startCount() {
    return state().starts;
}

void LiveDetectSimulation::reset() {
    LiveDetectViewManager::sharedManagerInstance().clear();
    state() = State{};
}

std::string LiveDetectSimulation::defaultImagePath() {
    // An empty configured value counts as unset.
    if (auto configured = Config::shared().text("livenessFaceImage"); configured && !configured->empty())
        return *configured;
    // When the sample resource is missing the result is "", and facePicture then yields nothing.
    return Bundle::main().pathForResource("sample_face", "png").value_or("");
}

std::optional<Data> LiveDetectSimulation::facePicture(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Reads the whole file, then decodes and re-encodes it, so any format ImageCodec decodes comes
    // back as JPEG at quality 0.9.
    Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto bitmap = ImageCodec::decode(bytes);
    if (!bitmap) return std::nullopt;
    return ImageCodec::encodeJpeg(*bitmap, kFaceJpegQuality);
}

}  // namespace kit
