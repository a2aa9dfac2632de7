#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/ui/ViewController.h"

namespace kit::testsupport {

// A screen that writes its life into a shared journal ("A load", "A willAppear", ...), so tests
// can assert the order across several screens.
class RecordingController : public ViewController {
public:
    RecordingController(std::string name, std::shared_ptr<std::vector<std::string>> journal)
        : name_(std::move(name)), journal_(std::move(journal)) {}
    std::string className() const override { return "Recording" + name_; }
    void viewDidLoad() override { note("load"); }
    void viewWillAppear(bool animated) override { note(animated ? "willAppear*" : "willAppear"); }
    void viewDidAppear(bool animated) override { note(animated ? "didAppear*" : "didAppear"); }
    void viewWillDisappear(bool animated) override { note(animated ? "willDisappear*" : "willDisappear"); }
    void viewDidDisappear(bool animated) override { note(animated ? "didDisappear*" : "didDisappear"); }
    void didReceiveMemoryWarning() override { note("memoryWarning"); }

    const std::string& name() const { return name_; }

private:
    void note(const std::string& what) { journal_->push_back(name_ + " " + what); }
    std::string name_;
    std::shared_ptr<std::vector<std::string>> journal_;
};

}  // namespace kit::testsupport
