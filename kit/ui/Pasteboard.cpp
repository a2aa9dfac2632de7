/*
 * Routes reads and writes of the general pasteboard to a swappable backend, with a private
 * in-memory store as the fallback; the one shared board starts on that store.
 */
#include "kit/ui/Pasteboard.h"

namespace kit {

namespace {

class MemoryPasteboard final : public PasteboardBackend {
public:
    std::optional<std::string> text() override { return text_; }
    void setText(const std::string& text) override { text_ = text; }

private:
    std::optional<std::string> text_;
};

}  // namespace

Pasteboard::Pasteboard() : backend_(std::make_shared<MemoryPasteboard>()) {}

Pasteboard& Pasteboard::general() {
    static Pasteboard board;
    return board;
}

std::optional<std::string> Pasteboard::string() const {
    return backend_->text();
}

void Pasteboard::setString(const std::string& text) {
    backend_->setText(text);
}

void Pasteboard::setBackend(std::shared_ptr<PasteboardBackend> backend) {
    // An empty pointer installs a fresh MemoryPasteboard, so text read afterwards is empty until
    // set again.
    backend_ = backend ? std::move(backend) : std::make_shared<MemoryPasteboard>();
}

}  // namespace kit
