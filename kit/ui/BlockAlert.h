#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/AlertView.h"

namespace kit {

// The alert that answers through a completion instead of a delegate. With a cancel title the
// cancel button is index 0 and the other titles follow from 1; without one (empty title) the
// other titles are 0, 1, .... The completion runs at most once, on the first press, before the
// alert goes away, and is released right after.
class BlockAlert {
public:
    using Completion = std::function<void(int buttonIndex)>;

    // Builds the alert without showing it (call show() on the result).
    static std::shared_ptr<AlertView> make(const std::string& title, const std::string& message,
                                           Completion completion, const std::string& cancelButtonTitle,
                                           std::vector<std::string> otherButtonTitles = {});
    // Builds and shows it.
    static std::shared_ptr<AlertView> show(const std::string& title, const std::string& message,
                                           const std::string& cancelButtonTitle,
                                           std::vector<std::string> otherButtonTitles = {},
                                           Completion completion = {});
};

}  // namespace kit
