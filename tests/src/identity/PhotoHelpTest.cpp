// The photo guide: its texts stacked on tall and small phones, and where "我知道了" leads in each of
// its two modes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "IdentityFixture.h"
#include "identity/PhotoHelpViewController.h"
#include "kit/foundation/NotificationCenter.h"
#include "ui/QQButton.h"

namespace {

using identity_test::IdentityFixture;

class PhotoHelpTest : public IdentityFixture {
protected:
    void SetUp() override {
        IdentityFixture::SetUp();
        intoCamera_ = kit::NotificationCenter::defaultCenter().observe(
            "k_IntoCameraControlVC", [this](const kit::Notification& notification) {
                ++cameraCalls_;
                cameraValue_ = notification.userInfo;
            });
    }
    kit::NotificationCenter::Observation intoCamera_;
    int cameraCalls_ = 0;
    kit::Value cameraValue_;
};

}  // namespace

TEST_F(PhotoHelpTest, FromTheAboutTabItGoesBackWithoutAHandOver) {
    auto help = open<PhotoHelpViewController>();
    EXPECT_EQ(help->titleLabel()->text(), "拍照说明");
    EXPECT_TRUE(help->block());  // a back button
    EXPECT_TRUE(driver().sees("为提高照片认证率，请您按如下要求进行拍照："));
    EXPECT_TRUE(driver().sees("合格照片示例："));
    tap("我知道了");
    EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");
    EXPECT_EQ(cameraCalls_, 0);
}

TEST_F(PhotoHelpTest, TheTextsStackFromTheTopOfEachPhone) {
    struct Case {
        const char* device;
        double firstY;
        double fontSize;  // measured with
    } cases[] = {
        {"320x480", 64, 15},
        {"375x667", 84, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        useDevice(c.device);
        auto help = open<PhotoHelpViewController>();
        const auto& labels = help->textLabels();
        ASSERT_EQ(labels.size(), 6u);
        EXPECT_DOUBLE_EQ(labels.front()->frame().y(), c.firstY);
        const double width = help->view()->bounds().width() - 30;
        const kit::Font font = kit::Font::systemFont(c.fontSize);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const double h = font.sizeOfText(labels[i]->text(), width).height;
            EXPECT_DOUBLE_EQ(labels[i]->frame().height(), h + 10);
            EXPECT_DOUBLE_EQ(labels[i]->frame().x(), 15);
            EXPECT_EQ(labels[i]->font(), font);  // drawn as measured, so no line is cut off
            if (i > 0) {
                EXPECT_DOUBLE_EQ(labels[i]->frame().y(), labels[i - 1]->frame().maxY());
            }
        }
        EXPECT_DOUBLE_EQ(help->samplePicture()->frame().y(), labels.back()->frame().maxY() + 5);
        EXPECT_DOUBLE_EQ(help->closeBtn()->frame().y(), help->view()->bounds().height() - 40);
        expectShotDraws(std::string("photo_help_") + c.device);
    }
}

TEST_F(PhotoHelpTest, ShownByThePhotoScreenItClosesAndHandsOverToTheCapture) {
    launch();
    auto help = std::make_shared<PhotoHelpViewController>();
    help->isFromPhotoVC = true;
    rootStack()->presentViewController(help, true);
    driver().runUntilIdle();
    EXPECT_FALSE(help->block());  // no back button
    tap("我知道了");
    EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");
    EXPECT_EQ(cameraCalls_, 1);
    EXPECT_EQ(cameraValue_, kit::Value(true));
}
