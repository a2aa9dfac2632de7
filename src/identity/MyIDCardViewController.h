#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/QQViewController.h"
#include "kit/foundation/Value.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/ActivityIndicator.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"

// "我的电子身份证": the verified identity as a card — photo, name, ID-card number, phone and
// universal account from the settings store — with the user's QR image below, which the server
// renders for the ID-card number ("Appapi/GetQrcode"). The image is fetched on every opening and
// kept under kUserIdTwoCode, so that the card still shows it while the network is away.
class MyIDCardViewController : public QQViewController, public kit::HttpRequestDelegate {
public:
    MyIDCardViewController() = default;
    std::string className() const override { return "MyIDCardViewController"; }

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    void addUserInfoView();
    void setUserInfoViewWithUserModel();
    void sendNotifySuccessPostRequestWithIDCard(const std::optional<std::string>& idcard);

    // The answer is read as it arrives: its pieces are collected, and the whole of them is read
    // once the answer is complete (a piece alone is no JSON when the answer comes split).
    bool receivesDataPieces() const override { return true; }
    void didReceiveData(kit::HttpRequest& request, const kit::Data& piece) override;
    void requestFinished(kit::HttpRequest& request) override;
    void requestFailed(kit::HttpRequest& request) override;

    const std::shared_ptr<kit::ImageView>& userPhotoView() const { return userPhotoView_; }
    const std::shared_ptr<kit::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<kit::Label>& IDCodeLabel() const { return IDCodeLabel_; }
    const std::shared_ptr<kit::Label>& phoneLabel() const { return phoneLabel_; }
    const std::shared_ptr<kit::Label>& loginLabel() const { return loginLabel_; }
    const std::shared_ptr<kit::ActivityIndicator>& activity() const { return activity_; }
    // The image view of the QR area; null until an image (fresh or kept) is shown there.
    const std::shared_ptr<kit::ImageView>& qrImageView() const { return qrImageView_; }
    // The "qrcode" text of the last answer.
    const std::optional<std::string>& qrcode() const { return qrcode_; }

    // The kept QR image of `idcard`: only an image fetched for that same number counts, so a card
    // never shows the code of an identity the user has since replaced.
    static std::optional<kit::Data> keptQrImage(const std::string& idcard);

private:
    void showQrImage(const std::shared_ptr<kit::Image>& image);

    std::shared_ptr<kit::ImageView> userPhotoView_;
    std::shared_ptr<kit::Label> nameLabel_;
    std::shared_ptr<kit::Label> IDCodeLabel_;
    std::shared_ptr<kit::Label> phoneLabel_;
    std::shared_ptr<kit::Label> loginLabel_;
    std::shared_ptr<kit::ActivityIndicator> activity_;
    std::shared_ptr<kit::ImageView> qrImageView_;
    std::optional<std::string> qrcode_;
    kit::Data received_;  // the pieces of the answer so far
    kit::Value dic_;
};
