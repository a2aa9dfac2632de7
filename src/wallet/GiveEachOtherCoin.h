#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/QQViewController.h"
#include "kit/foundation/Value.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/TextField.h"

class QQButton;
class QQField;

// Giving coins to another ID-card holder ("赠送好友"): the friend's ID number and the count,
// checked and kept in the settings store, then the pay password (WalletPassWordViewController),
// which opens a second instance with isPassGivePW that posts the kept gift as it loads.
class GiveEachOtherCoin : public QQViewController,
                          public kit::TextFieldDelegate,
                          public kit::HttpRequestDelegate {
public:
    static constexpr int kTagGift = 100;
    static constexpr int kTagPayPassword = 200;

    GiveEachOtherCoin() = default;
    std::string className() const override { return "GiveEachOtherCoin"; }

    bool isPassGivePW = false;  // YES: the pay password was checked, post the kept gift as the screen loads

    void viewDidLoad() override;
    bool shouldChangeCharactersInRange(kit::TextField& field, std::size_t location, std::size_t length,
                                       const std::string& replacement) override;
    void sendCoinToFriend();
    void GetPassWordWithIdCard(const std::optional<std::string>& idcard);
    void GiveFriendCoinWithCoinType(const std::optional<std::string>& toIdcard,
                                    const std::optional<std::string>& fromIdcard,
                                    const std::optional<std::string>& quantity, const std::string& type);

    void requestFinished(kit::HttpRequest& request) override;
    void requestFailed(kit::HttpRequest& request) override;

    const std::shared_ptr<QQField>& FriendIDField() const { return FriendIDField_; }
    const std::shared_ptr<QQField>& CionField() const { return CionField_; }
    const std::shared_ptr<QQButton>& GiveBtn() const { return GiveBtn_; }

private:
    void back();
    void payPasswordReply(const std::optional<kit::Value>& reply);
    void giftReply(const std::optional<kit::Value>& reply);

    std::shared_ptr<QQField> FriendIDField_;
    std::shared_ptr<QQField> CionField_;
    std::shared_ptr<QQButton> GiveBtn_;
};
