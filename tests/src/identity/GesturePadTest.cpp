#include "identity/GesturePasswordView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "IdentityFixture.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Weak.h"
#include "kit/render/RenderSurface.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/ViewController.h"

namespace {

using identity_test::IdentityFixture;

// A screen holding a bare pad that records what it reports and answers as told.
class PadHost : public kit::ViewController, public VerificationDelegate, public ResetDelegate {
public:
    explicit PadHost(long style) : style_(style) {}
    void viewDidLoad() override {
        const auto device = kit::Device::current();
        pad = GesturePasswordView::create(kit::Rect(0, 0, device.width, device.height));
        pad->tentacleView()->setStyle(style_);
        pad->tentacleView()->setRerificationDelegate(kit::weakOf(this));
        pad->tentacleView()->setResetDelegate(kit::weakOf(this));
        view()->addSubview(pad);
    }
    bool verification(const std::string& pattern) override {
        verified.push_back(pattern);
        return answer;
    }
    bool resetPassword(const std::string& pattern) override {
        reset.push_back(pattern);
        return answer;
    }

    std::shared_ptr<GesturePasswordView> pad;
    std::vector<std::string> verified, reset;
    bool answer = true;

private:
    long style_;
};

class GesturePadTest : public IdentityFixture {
protected:
    std::shared_ptr<PadHost> openPad(long style = TentacleView::kStyleVerify) {
        return open(std::make_shared<PadHost>(style));
    }
    kit::Point dot(PadHost& host, int index) { return dotCentre(*host.pad, index); }
    // A point in the 36-point gap right of dot `index` (between it and the next dot of its row).
    kit::Point gapRightOf(PadHost& host, int index) {
        kit::Point p = dot(host, index);
        return {p.x + 35 + 18, p.y};
    }
    std::vector<bool> selectedDots(PadHost& host) {
        std::vector<bool> selected;
        for (const auto& button : host.pad->buttonArray()) selected.push_back(button->selected());
        return selected;
    }
};

}  // namespace

TEST_F(GesturePadTest, ReportsTheDotsTakenInTheOrderTheFingerReachedThem) {
    auto host = openPad();
    constexpr int gapAfter = 100;  // gapAfter + i: the gap right of dot i
    struct Case {
        const char* name;
        std::vector<int> path;
        std::string pattern;
    } cases[] = {
        {"a touch that ends where it began on a dot", {4}, ""},
        {"from between the dots across three dots", {gapAfter + 4, 5, 8, 7}, "587"},
        {"a dot crossed a second time adds nothing", {0, 3, 0, 1}, "031"},
        {"a straight drag along the top row takes the middle dot", {0, 2}, "012"},
        {"a drag through the gaps only takes nothing", {gapAfter + 0, gapAfter + 6}, ""},
        {"all nine dots", {0, 2, 5, 3, 6, 8}, "012543678"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<kit::Point> points;
        for (int p : c.path)
            points.push_back(p >= gapAfter ? gapRightOf(*host, p - gapAfter) : dot(*host, p));
        host->verified.clear();
        drag(points);
        ASSERT_EQ(host->verified.size(), 1u);
        EXPECT_EQ(host->verified[0], c.pattern);
    }
}

TEST_F(GesturePadTest, SetUpStyleReportsToResetPassword) {
    auto host = openPad(TentacleView::kStyleReset);
    drag({dot(*host, 6), dot(*host, 7), dot(*host, 4), dot(*host, 1)});
    EXPECT_TRUE(host->verified.empty());
    EXPECT_EQ(host->reset, std::vector<std::string>{"6741"});
}

TEST_F(GesturePadTest, AWrongAnswerColoursTheDrawingRedUntilTheNextTouch) {
    auto host = openPad();
    host->answer = false;
    host->pad->state()->setText("请输入手势密码");
    drag({dot(*host, 0), dot(*host, 4), dot(*host, 8)});
    const auto& dots = host->pad->buttonArray();
    for (int i : {0, 4, 8}) {
        EXPECT_TRUE(dots[i]->selected()) << i;
        EXPECT_FALSE(dots[i]->success()) << i;
    }
    EXPECT_FALSE(host->pad->tentacleView()->success());

    // The next touch starts clean: nothing selected, every dot back to the right colour, and the
    // status line emptied.
    sim_->window()->sendTouch(kit::TouchPhase::Began, dot(*host, 2));
    EXPECT_EQ(selectedDots(*host), std::vector<bool>(9, false));
    for (const auto& d : dots) EXPECT_TRUE(d->success());
    EXPECT_TRUE(host->pad->tentacleView()->success());
    EXPECT_EQ(host->pad->state()->text(), "");
    sim_->window()->sendTouch(kit::TouchPhase::Ended, dot(*host, 2));
}

TEST_F(GesturePadTest, ClearingDuringTheAnswerLeavesAnEmptyPad) {
    // The lock clears the pad from inside its answer when it keeps a first set-up entry.
    struct Clearing : PadHost {
        using PadHost::PadHost;
        bool verification(const std::string& pattern) override {
            pad->tentacleView()->enterArgin();
            return PadHost::verification(pattern);
        }
    };
    auto clearing = open(std::make_shared<Clearing>(TentacleView::kStyleVerify));
    drag({dotCentre(*clearing->pad, 1), dotCentre(*clearing->pad, 4), dotCentre(*clearing->pad, 7)});
    EXPECT_EQ(clearing->verified, std::vector<std::string>{"147"});
    for (const auto& d : clearing->pad->buttonArray()) {
        EXPECT_FALSE(d->selected());
        EXPECT_TRUE(d->success());
    }
}

// A plain dot lays its ring on from a picture drawn once: at each scale a phone draws at, and
// wherever it lands, the dot looks as its ring stroked in place does (within one level of a
// channel, where the two ways of blending an edge pixel round apart); a dot that lands between
// pixels, and a selected one, are stroked in place.
TEST(GesturePadRing, APlainDotLooksAsItsStrokedRing) {
    struct StrokedRing : kit::View {
        using kit::View::View;
        void draw(kit::GraphicsContext& context, const kit::Rect&) override {
            context.setStrokeColor(kit::Color::whiteColor());
            context.setLineWidth(2);
            context.strokeEllipse(kit::Rect(2, 2, bounds().width() - 3, bounds().height() - 3));
        }
    };
    auto pixels = [](const std::shared_ptr<kit::View>& dot, double scale) {
        auto ground = std::make_shared<kit::View>(kit::Rect(0, 0, 100, 100));
        ground->setBackgroundColor(kit::Color::rgb(20, 40, 80));
        ground->addSubview(dot);
        kit::RenderSurface surface({100, 100}, scale);
        surface.draw(*ground);
        return surface.bitmap();
    };
    for (const double scale : {1.0, 2.0, 3.0}) {
        for (const kit::Point at : {kit::Point{17, 0}, kit::Point{10.25, 5.5}}) {
            SCOPED_TRACE(::testing::Message() << scale << "x at " << at.x << ", " << at.y);
            const kit::Rect frame(at.x, at.y, 68, 68);
            const kit::Bitmap laid = pixels(std::make_shared<GesturePasswordButton>(frame), scale);
            const kit::Bitmap stroked = pixels(std::make_shared<StrokedRing>(frame), scale);
            ASSERT_EQ(laid.rgba.size(), stroked.rgba.size());
            int most = 0, ringPixels = 0;
            for (std::size_t i = 0; i < laid.rgba.size(); ++i) {
                most = std::max(most, std::abs(laid.rgba[i] - stroked.rgba[i]));
                ringPixels += i % 4 == 0 && stroked.rgba[i] > 200;
            }
            EXPECT_LE(most, 1);
            EXPECT_GT(ringPixels, 100 * scale);  // a ring was drawn at all
        }
    }
    // Selected, the dot is no plain ring.
    auto selected = std::make_shared<GesturePasswordButton>(kit::Rect(17, 0, 68, 68));
    selected->setSelected(true);
    const kit::Bitmap withDot = pixels(selected, 2);
    const kit::Bitmap plain = pixels(std::make_shared<StrokedRing>(kit::Rect(17, 0, 68, 68)), 2);
    EXPECT_NE(withDot.rgba, plain.rgba);
}
