#pragma once

#include <array>
#include <memory>
#include <string>

#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableViewCell.h"

// One of the wallet's six buttons: its picture centred above its title.
class MyWalletButton : public kit::Button {
public:
    MyWalletButton(kit::Rect frame, const std::string& title, const std::string& image, int tag);
    std::string className() const override { return "MyWalletButton"; }
    void layoutSubviews() override;
};

// A row of the wallet: it carries the balance label and all six buttons, every one of them hidden;
// showRow() uncovers what its row shows (row 0 the balance, row 1 buttons 1 to 3, row 2 buttons
// 4 to 6).
class NewWalletTableViewCell : public kit::TableViewCell {
public:
    explicit NewWalletTableViewCell(double width);
    std::string className() const override { return "NewWalletTableViewCell"; }

    void showRow(int row);

    const std::shared_ptr<kit::Label>& balanceLabel() const { return balanceLabel_; }
    const std::shared_ptr<MyWalletButton>& rechargeBtn() const { return buttons_[0]; }
    const std::shared_ptr<MyWalletButton>& recordBtn() const { return buttons_[1]; }
    const std::shared_ptr<MyWalletButton>& consumeBtn() const { return buttons_[2]; }
    const std::shared_ptr<MyWalletButton>& GiveBtn() const { return buttons_[3]; }
    const std::shared_ptr<MyWalletButton>& GiverecordBtn() const { return buttons_[4]; }
    const std::shared_ptr<MyWalletButton>& safeBtn() const { return buttons_[5]; }
    // By tag, 1 to 6.
    const std::shared_ptr<MyWalletButton>& button(int tag) const { return buttons_.at(static_cast<std::size_t>(tag - 1)); }

    // The title of the button with this tag; empty for any other tag.
    static std::string titleOf(int tag);

private:
    std::shared_ptr<kit::Label> balanceLabel_;
    std::array<std::shared_ptr<MyWalletButton>, 6> buttons_;
};
