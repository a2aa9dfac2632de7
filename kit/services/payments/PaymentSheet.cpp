/*
 * Runs the confirmation sheet of a simulated payment. show lays a full-window dimmed view over the
 * key window, and build lays out the bottom panel with its labels and three buttons. Each button
 * routes one Answer through answer, which removes the sheet and calls the stored callback at most
 * once. postPaymentNotify posts a form and calls its done callback whether the request succeeds or
 * fails.
 */
#include "kit/services/payments/PaymentSheet.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/Weak.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/Window.h"

#include <tuple>

namespace kit {

namespace {
constexpr double kPanelHeight = 300;
}

PaymentSheet::PaymentSheet(Rect frame, Details details, std::function<void(Answer)> answered)
    : View(frame), details_(std::move(details)), answered_(std::move(answered)) {}

// A point inside the sheet that no subview takes is claimed by the sheet itself, so taps on the
// dimmed area never reach the app beneath.
View* PaymentSheet::hitTest(Point p) {
    View* hit = View::hitTest(p);
    return hit ? hit : (pointInside(p) ? this : nullptr);
}

void PaymentSheet::build() {
    const double w = bounds().width(), h = bounds().height();
    setBackgroundColor(Color::black().withAlpha(0.4));
    setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);

    // Sized from the bounds at build time; the autoresizing masks keep the panel pinned to the
    // bottom when the window resizes.
    auto panel = std::make_shared<View>(Rect(0, h - kPanelHeight, w, kPanelHeight));
    panel->setBackgroundColor(Color::whiteColor());
    panel->setAutoresizingMask(kFlexibleWidth | kFlexibleTopMargin);
    addSubview(panel);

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

    auto button = [&](Rect frame, const char* text, Answer answer) {
        auto b = std::make_shared<Button>(frame);
        b->setTitle(text);
        b->setCornerRadius(5);
        // The button holds the sheet weakly, so the sheet and its buttons do not keep one another
        // alive.
        b->addAction(ControlEvent::TouchUpInside, [weak = weakOf(this), answer] {
            if (auto self = weak.lock()) self->answer(answer);
        });
        panel->addSubview(b);
        return b;
    };
    auto pay = button(Rect(20, 170, w - 40, 44), "确认付款", Answer::Paid);
    pay->setTitleColor(Color::whiteColor());
    pay->setBackgroundColor(Color::rgb(16, 142, 233));
    // Both others are answers a user may give; they look alike and as live as the pay button.
    const double half = (w - 50) / 2;
    for (auto [frame, text, answer] : {std::tuple{Rect(20, 226, half, 40), "取消", Answer::Cancelled},
                                       std::tuple{Rect(30 + half, 226, half, 40), "模拟失败", Answer::Failed}}) {
        auto b = button(frame, text, answer);
        b->setTitleColor(Color::darkGray());
        b->setBorderColor(Color::gray());
        b->setBorderWidth(1);
    }
}

void PaymentSheet::answer(Answer answer) {
    // Moving the callback out first turns any later tap into a no-op, even one that arrives while
    // the callback runs.
    auto answered = std::move(answered_);
    answered_ = nullptr;
    if (!answered) return;  // one answer per sheet
    // Removal may drop the last reference to the sheet, so keep holds it alive until the callback
    // returns.
    auto keep = shared_from_this();
    removeFromSuperview();
    answered(answer);
}

std::shared_ptr<PaymentSheet> PaymentSheet::show(Details details, std::function<void(Answer)> answered) {
    Window* window = Window::keyWindow();
    if (!window) return nullptr;
    auto sheet = std::make_shared<PaymentSheet>(window->bounds(), std::move(details), std::move(answered));
    sheet->build();  // its buttons hold the sheet weakly, which needs it shared first
    window->addSubview(sheet);
    return sheet;
}

void postPaymentNotify(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                       std::function<void()> done) {
    auto request = HttpRequest::create(url);
    for (const auto& [name, value] : fields) request->setField(name, value);
    // Both outcomes log and call done, so the payment flow continues whether or not the merchant
    // was reached.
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
