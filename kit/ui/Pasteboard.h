#pragma once

#include <memory>
#include <optional>
#include <string>

namespace kit {

// Where the pasteboard's text really lives. The desktop shell installs the system clipboard;
// without one the text stays in memory (tests).
class PasteboardBackend {
public:
    virtual ~PasteboardBackend() = default;
    virtual std::optional<std::string> text() = 0;
    virtual void setText(const std::string& text) = 0;
};

// The general pasteboard: the text the user copied, for any app to paste.
class Pasteboard {
public:
    static Pasteboard& general();

    // Nothing when nothing (or no text) has been copied.
    std::optional<std::string> string() const;
    void setString(const std::string& text);

    // Main thread only; nullptr goes back to the in-memory store (emptied).
    void setBackend(std::shared_ptr<PasteboardBackend> backend);

private:
    Pasteboard();
    std::shared_ptr<PasteboardBackend> backend_;
};

}  // namespace kit
