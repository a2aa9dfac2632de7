/*
 * Adapts AlertView to a completion-based API. make builds the alert and, when a completion is
 * given, installs a click handler that passes on only the pressed index. show builds through make,
 * then displays the alert, and returns it in both cases.
 */
#include "kit/ui/BlockAlert.h"

namespace kit {

std::shared_ptr<AlertView> BlockAlert::make(const std::string& title, const std::string& message,
                                            Completion completion, const std::string& cancelButtonTitle,
                                            std::vector<std::string> otherButtonTitles) {
    auto alert = AlertView::make(title, message, cancelButtonTitle, std::move(otherButtonTitles));
    // With an empty completion no click handler is installed at all.
    if (completion) {
        alert->setClickHandler(
            [completion = std::move(completion)](AlertView&, int index) { completion(index); });
    }
    return alert;
}

std::shared_ptr<AlertView> BlockAlert::show(const std::string& title, const std::string& message,
                                            const std::string& cancelButtonTitle,
                                            std::vector<std::string> otherButtonTitles,
                                            Completion completion) {
    auto alert = make(title, message, std::move(completion), cancelButtonTitle, std::move(otherButtonTitles));
    alert->show();
    return alert;
}

}  // namespace kit
