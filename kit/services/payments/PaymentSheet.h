#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/ui/ViewController.h"

namespace kit {

class Button;

// The confirmation sheet a simulated payment service shows in the app's window: the service's
// name, the merchant, the product and the amount, with "确认付款", "取消" and "模拟失败" (the
// service turning the payment down). Internal to kit/services.
class PaymentSheet : public ViewController {
public:
    enum class Answer { Paid, Cancelled, Failed };
    struct Details {
        std::string service;  // "支付宝", "微信支付"
        std::string merchant;
        std::string product;
        std::string amount;  // yuan, as the order states it
    };

    PaymentSheet(Details details, std::function<void(Answer)> answered);
    std::string className() const override { return "PaymentSheet"; }
    void viewDidLoad() override;

    // Presents a sheet over the top screen of the key window; nothing when there is no window.
    static std::shared_ptr<PaymentSheet> show(Details details, std::function<void(Answer)> answered);

private:
    void answer(Answer answer);
    Details details_;
    std::function<void(Answer)> answered_;
};

// Posts a payment service's notify form to the merchant's notify address; `done` follows on the
// main loop whatever the answer.
void postPaymentNotify(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                       std::function<void()> done);

}  // namespace kit
