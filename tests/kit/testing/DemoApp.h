/*
 * Builds a small demo app out of kit's UI pieces for the simulator tests to drive. On launch,
 * DemoDelegate sizes a window to the current device and puts a ListViewController at the root of a
 * NavigationController whose bar is hidden. The list lays out one row button per entry of kFruits,
 * and tapping a row pushes a DetailViewController for that fruit. The detail screen keeps one note
 * per fruit in Settings under "note." plus the fruit name. It saves the note after a one-second
 * delay behind the HUD, and removes it once its own delegate alert is confirmed. Every button
 * action wraps this controller in kit::weakBlock or kit::weakCall.
 */
#pragma once

// A small app made only of kit, to prove the pieces together: a list of fruits on a navigation
// stack, a detail screen with a note field, a block alert, a delegate alert, the HUD and a push.

#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/Device.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Application.h"
#include "kit/ui/BlockAlert.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/TextField.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace demo {

// The order here is the row order from top to bottom. Each entry is also a tap target in the tests
// and a suffix of a settings key, so renaming one changes both.
inline const std::vector<std::string> kFruits = {"苹果", "香蕉", "Cherry", "Durian"};

// Takes its width from the parent's bounds at call time, so the parent must already have its final
// size. Content placed below it starts at y 64.
inline std::shared_ptr<kit::Label> makeTitleBar(kit::View& parent, const std::string& title) {
    auto bar = std::make_shared<kit::Label>(kit::Rect(0, 0, parent.bounds().width(), 64));
    bar->setBackgroundColor(kit::Color::rgb(40, 40, 48));
    bar->setTextColor(kit::Color::whiteColor());
    bar->setTextAlignment(kit::TextAlignment::Center);
    bar->setFont(kit::Font::boldSystemFont(18));
    bar->setText(title);
    parent.addSubview(bar);
    return bar;
}

// Is its own alert delegate and passes weak_from_this() to AlertView::show. That needs the
// controller to be owned by a shared_ptr, which the make_shared push from ListViewController gives
// it.
class DetailViewController : public kit::ViewController, public kit::AlertViewDelegate {
public:
    // alertView reacts only to alerts carrying this tag, so another alert sent to this delegate
    // leaves the note alone.
    static constexpr int kDeleteAlertTag = 300;
    explicit DetailViewController(std::string fruit) : fruit_(std::move(fruit)) { setTitle(fruit_); }
    std::string className() const override { return "DetailViewController"; }

    // The back button at (0,20) sits on top of the 64-point title bar. The field, the save button
    // and the delete button follow at y 100, 160 and 220, each inset 20 points on both sides
    // (width minus 40).
    void viewDidLoad() override {
        auto& root = *view();
        makeTitleBar(root, fruit_);
        auto back = std::make_shared<kit::Button>(kit::Rect(0, 20, 60, 44));
        back->setTitle("返回");
        back->setTitleColor(kit::Color::whiteColor());
        back->addAction(kit::ControlEvent::TouchUpInside,
                        kit::weakBlock(this, [](DetailViewController& self) {
                            // Pops with animation when the controller is on a navigation stack,
                            // and does nothing otherwise.
                            if (auto nav = self.navigationController()) nav->pop(true);
                        }));
        root.addSubview(back);

        note_ = std::make_shared<kit::TextField>(kit::Rect(20, 100, root.bounds().width() - 40, 40));
        note_->setPlaceholder("写点备注");
        // Shows the stored note, or an empty field when no key exists for this fruit.
        note_->setText(kit::Settings::standard().text("note." + fruit_).value_or(""));
        root.addSubview(note_);

        auto save = std::make_shared<kit::Button>(kit::Rect(20, 160, root.bounds().width() - 40, 44));
        save->setTitle("保存");
        save->setBackgroundColor(kit::Color::rgb(25, 145, 255));
        save->addAction(kit::ControlEvent::TouchUpInside, kit::weakCall(this, &DetailViewController::save));
        root.addSubview(save);

        auto remove = std::make_shared<kit::Button>(kit::Rect(20, 220, root.bounds().width() - 40, 44));
        remove->setTitle("删除");
        remove->setTitleColor(kit::Color::red());
        remove->addAction(kit::ControlEvent::TouchUpInside,
                          kit::weakBlock(this, [](DetailViewController& self) {
                              // The button titles get indices in order, so "取消" is 0 and "确定" is
                              // 1. Only index 1 deletes.
                              kit::AlertView::show("温馨提示", "删除" + self.fruit_ + "的备注？",
                                                   {"取消", "确定"}, self.weak_from_this(), kDeleteAlertTag);
                          }));
        root.addSubview(remove);
    }

    // An empty field gets a block alert and nothing else: no HUD and no write. Otherwise the HUD
    // stays up for one second. The text is read when the timer fires, not at the tap. The success
    // HUD then shows for 1.5 seconds while the screen pops, so at 0.5 s the detail screen is still
    // on top, at 1.0 s the list is, and at 2.5 s the HUD is gone.
    void save() {
        if (note_->text().empty()) {
            kit::BlockAlert::show("温馨提示", "备注不能为空", "确定");
            return;
        }
        kit::ProgressHUD::show("保存中", this);
        kit::MainQueue::after(1, kit::weakBlock(this, [](DetailViewController& self) {
                                  kit::Settings::standard().set("note." + self.fruit_, self.note_->text());
                                  kit::ProgressHUD::dismiss(&self);
                                  kit::ProgressHUD::showSuccess("已保存", 1.5);
                                  if (auto nav = self.navigationController()) nav->pop(true);
                              }));
    }

    // Button 0 ("取消") falls through and keeps both the stored note and the field text.
    void alertView(kit::AlertView& alert, int buttonIndex) override {
        if (alert.tag() == kDeleteAlertTag && buttonIndex == 1) {
            kit::Settings::standard().remove("note." + fruit_);
            note_->setText("");
        }
    }

private:
    // Serves both as the screen title and as the suffix of the settings key.
    std::string fruit_;
    // Created in viewDidLoad; save and alertView dereference it, so they rely on the view having
    // loaded first.
    std::shared_ptr<kit::TextField> note_;
};

class ListViewController : public kit::ViewController {
public:
    std::string className() const override { return "ListViewController"; }
    void viewDidLoad() override {
        auto& root = *view();
        makeTitleBar(root, "水果");
        // Rows start under the 64-point title bar, each 44 points tall. Row i sits at 64 + 44·i,
        // so "Cherry" (index 2) is at y 152.
        double y = 64;
        for (const auto& fruit : kFruits) {
            auto row = std::make_shared<kit::Button>(kit::Rect(0, y, root.bounds().width(), 44));
            row->setTitle(fruit);
            row->setTitleColor(kit::Color::black());
            row->setBorderWidth(0.5);
            row->setBorderColor(kit::Color::lightGray());
            row->addAction(kit::ControlEvent::TouchUpInside,
                           kit::weakBlock(this, [fruit](ListViewController& self) {
                               if (auto nav = self.navigationController())
                                   nav->push(std::make_shared<DetailViewController>(fruit), true);
                           }));
            root.addSubview(row);
            y += 44;
        }
    }
    // Counts every viewWillAppear call, returns from a detail screen included. It is public so
    // tests can read it.
    void viewWillAppear(bool) override { appearances++; }
    int appearances = 0;
};

class DemoDelegate : public kit::ApplicationDelegate {
public:
    // Ignores the launch options and always returns true. The window takes its size from the
    // current device, which the simulator's device option sets.
    bool didFinishLaunching(const kit::Value&) override {
        auto device = kit::Device::current();
        window = std::make_shared<kit::Window>(kit::Rect(0, 0, device.width, device.height));
        window->setBackgroundColor(kit::Color::black());
        list = std::make_shared<ListViewController>();
        auto nav = kit::NavigationController::make(list);
        nav->setNavigationBarHidden(true);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        return true;
    }
    // The delegate holds shared ownership of both the window and the root list.
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<ListViewController> list;
};

}  // namespace demo
