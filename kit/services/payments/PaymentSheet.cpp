#include "kit/services/payments/PaymentSheet.h"

#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Weak.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {
constexpr double kPanelHeight = 300;
}

PaymentSheet::PaymentSheet(Details details, std::function<void(Answer)> answered)
    : details_(std::move(details)), answered_(std::move(answered)) {}

void PaymentSheet::viewDidLoad() {
    const Device device = Device::current();
    const double w = device.width, h = device.height;
    auto root = view();
    // A presented screen covers its presenter here, so the sheet stands on a plain page.
    root->setBackgroundColor(Color::white(0.93));

    auto panel = std::make_shared<View>(Rect(0, h - kPanelHeight, w, kPanelHeight));
    panel->setBackgroundColor(Color::whiteColor());
    root->addSubview(panel);

    auto title = std::make_shared<Label>(Rect(0, 12, w, 24));
    title->setText(details_.service);
    title->setFont(Font::boldSystemFont(17));
    title->setTextAlignment(TextAlignment::Center);
    panel->addSubview(title);

    auto amount = std::make_shared<Label>(Rect(0, 48, w, 40));
    amount->setText("¥" + details_.amount);
    amount->setFont(Font::boldSystemFont(30));
    amount->setTextAlignment(TextAlignment::Center);
    panel->addSubview(amount);

    const std::pair<const char*, std::string> rows[] = {{"收款方", details_.merchant},
                                                        {"商品", details_.product}};
    double y = 100;
    for (const auto& [name, value] : rows) {
        auto left = std::make_shared<Label>(Rect(20, y, 70, 24));
        left->setText(name);
        left->setFont(Font::systemFont(14));
        left->setTextColor(Color::gray());
        panel->addSubview(left);
        auto right = std::make_shared<Label>(Rect(90, y, w - 110, 24));
        right->setText(value);
        right->setFont(Font::systemFont(14));
        right->setTextAlignment(TextAlignment::Right);
        panel->addSubview(right);
        y += 30;
    }

    auto pay = std::make_shared<Button>(Rect(20, 170, w - 40, 44));
    pay->setTitle("确认付款");
    pay->setTitleColor(Color::whiteColor());
    pay->setBackgroundColor(Color::rgb(16, 142, 233));
    pay->setCornerRadius(5);
    pay->addAction(ControlEvent::TouchUpInside, [weak = weakOf(this)] {
        if (auto self = weak.lock()) self->answer(Answer::Paid);
    });
    panel->addSubview(pay);

    auto cancel = std::make_shared<Button>(Rect(20, 226, (w - 50) / 2, 40));
    cancel->setTitle("取消");
    cancel->setTitleColor(Color::darkGray());
    cancel->setBorderColor(Color::lightGray());
    cancel->setBorderWidth(1);
    cancel->setCornerRadius(5);
    cancel->addAction(ControlEvent::TouchUpInside, [weak = weakOf(this)] {
        if (auto self = weak.lock()) self->answer(Answer::Cancelled);
    });
    panel->addSubview(cancel);

    auto fail = std::make_shared<Button>(Rect(30 + (w - 50) / 2, 226, (w - 50) / 2, 40));
    fail->setTitle("模拟失败");
    fail->setTitleColor(Color::lightGray());
    fail->setBorderColor(Color::lightGray());
    fail->setBorderWidth(1);
    fail->setCornerRadius(5);
    fail->addAction(ControlEvent::TouchUpInside, [weak = weakOf(this)] {
        if (auto self = weak.lock()) self->answer(Answer::Failed);
    });
    panel->addSubview(fail);
}

void PaymentSheet::answer(Answer answer) {
    auto answered = std::move(answered_);
    answered_ = nullptr;
    if (!answered) return;  // one answer per sheet
    dismissViewController(true, [answered, answer] { answered(answer); });
}

std::shared_ptr<PaymentSheet> PaymentSheet::show(Details details, std::function<void(Answer)> answered) {
    Window* window = Window::keyWindow();
    std::shared_ptr<ViewController> top = window ? window->rootViewController() : nullptr;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    if (!top) return nullptr;
    auto sheet = std::make_shared<PaymentSheet>(std::move(details), std::move(answered));
    top->presentViewController(sheet, true);
    if (top->presentedViewController() != sheet) return nullptr;
    return sheet;
}

void postPaymentNotify(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                       std::function<void()> done) {
    auto request = HttpRequest::create(url);
    for (const auto& [name, value] : fields) request->setField(name, value);
    auto finish = [done](HttpRequest& r) {
        Log::write("支付通知已送达商户: HTTP " + std::to_string(r.responseStatus()));
        if (done) done();
    };
    auto failed = [done](HttpRequest&) {
        Log::write("支付通知未能送达商户");
        if (done) done();
    };
    request->setCompletion(finish, failed);
    request->startAsynchronous();
}

}  // namespace kit
