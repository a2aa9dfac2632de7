#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/ui/View.h"

namespace kit {

// The confirmation sheet a simulated payment service shows over the app: the app stays in sight
// beneath a dimmed layer, and a panel at the bottom shows the service's name, the amount, the
// merchant and the product, with "确认付款", "取消" and "模拟失败" (the service turning the payment
// down). The dimmed layer keeps touches away from the app. Internal to kit/services.
class PaymentSheet : public View {
public:
    enum class Answer { Paid, Cancelled, Failed };
    struct Details {
        std::string service;  // "支付宝", "微信支付"
        std::string merchant;
        std::string product;
        std::string amount;  // yuan, as the order states it
    };

    PaymentSheet(Rect frame, Details details, std::function<void(Answer)> answered);
    std::string className() const override { return "PaymentSheet"; }
    View* hitTest(Point p) override;

    // Puts a sheet over everything in the key window; nothing when there is no window.
    static std::shared_ptr<PaymentSheet> show(Details details, std::function<void(Answer)> answered);

private:
    void build();
    void answer(Answer answer);
    Details details_;
    std::function<void(Answer)> answered_;
};

// Posts a payment service's notify form to the merchant's notify address; `done` follows on the
// main loop whatever the answer.
void postPaymentNotify(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                       std::function<void()> done);

}  // namespace kit
