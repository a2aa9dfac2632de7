#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/QQViewController.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Value.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/TableView.h"

class NetBarTableView;

// A drop-down bar button: the title fills the button, the arrow sits near its right edge.
class MyDropButton : public kit::Button {
public:
    MyDropButton() = default;
    std::string className() const override { return "MyDropButton"; }
    kit::Rect titleRectForContentRect(const kit::Rect& contentRect) const override;
    kit::Rect imageRectForContentRect(const kit::Rect& contentRect) const override;
};

// A row of a drop-down box: three labels over the whole row, left, centred and right aligned.
class DropListTableViewCell : public kit::TableViewCell {
public:
    explicit DropListTableViewCell(kit::TableViewCellStyle style = kit::TableViewCellStyle::Subtitle);
    std::string className() const override { return "DropListTableViewCell"; }
    const std::shared_ptr<kit::Label>& leftLabel() const { return leftLabel_; }
    const std::shared_ptr<kit::Label>& centerLabel() const { return centerLabel_; }
    const std::shared_ptr<kit::Label>& rightLabel() const { return rightLabel_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<kit::Label> leftLabel_, centerLabel_, rightLabel_;
};

// The net-bar list ("网吧列表"): three drop-down buttons (district, recommendation, activity) over
// the venues of the current city, the first key of the city history. In the located city the
// district box starts with "附近" and the list waits for the phone's position; elsewhere it starts
// with "商圈" and the list is queried at once. Every choice makes a new NetBarTableView.
class NetBarViewController : public QQViewController,
                             public kit::TableViewDataSource,
                             public kit::TableViewDelegate {
public:
    static constexpr int kNoBox = 100;
    static constexpr double kRowHeight = 40;
    static constexpr double kMaxBoxHeight = 350;
    static constexpr double kSwitchDelay = 0.3;

    NetBarViewController() = default;
    std::string className() const override { return "NetBarViewController"; }

    void viewDidLoad() override;

    std::optional<std::string> getcurrentCityId() const;
    bool isCorrdEqualChoose() const;
    void getcountys();
    void LoadNetbarList(const std::string& city, const std::string& location, const std::string& recommend,
                        const std::string& activity, const std::string& lat, const std::string& lng);
    void GetMylocatonNotice();
    void droOrpup(MyDropButton& button);
    void UpDropBox();
    void reload();
    static std::string recommendindex(const std::string& title);
    static std::string actindex(const std::string& title);
    void SearchClicked();

    // What the user sees and tests read.
    const std::vector<std::string>& nearList() const { return nearList_; }
    const std::vector<std::string>& showlist() const { return showlist_; }
    bool b_showList() const { return b_showList_; }
    int repeatTag() const { return repeatTag_; }
    // 100 (no button) for the screen's life.
    int reButtonTag() const { return reButtonTag_; }
    const std::shared_ptr<MyDropButton>& nearButton() const { return nearButton_; }
    const std::shared_ptr<MyDropButton>& recommendButton() const { return recommendButton_; }
    const std::shared_ptr<MyDropButton>& actButton() const { return actButton_; }
    const std::shared_ptr<kit::View>& titleView() const { return titleView_; }
    const std::shared_ptr<kit::TableView>& droptableView() const { return droptableView_; }
    const std::shared_ptr<kit::View>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<kit::View>& line() const { return line_; }
    // The search's tap area and the icon in it.
    const std::shared_ptr<kit::View>& SearchView() const { return SearchView_; }
    const std::shared_ptr<kit::ImageView>& SearchimageView() const { return SearchimageView_; }
    std::shared_ptr<NetBarTableView> currentDisplayController() const { return current_.lock(); }

    // The box.
    int numberOfRowsInSection(kit::TableView&, int) override { return static_cast<int>(showlist_.size()); }
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) override { return kRowHeight; }
    std::optional<double> heightForHeaderInSection(kit::TableView&, int) override { return 1; }
    std::shared_ptr<kit::View> viewForHeaderInSection(kit::TableView&, int) override;
    void didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;

private:
    std::shared_ptr<MyDropButton> makeDropButton(int index, const std::string& title);
    void colourButtons(const MyDropButton* active);
    // Heights of the box and of the title bar and the line's y: closed when `rows` is nullopt.
    void layoutBox(std::optional<double> boxHeight);
    void startLocating();

    std::shared_ptr<MyDropButton> nearButton_, recommendButton_, actButton_;
    std::weak_ptr<MyDropButton> tagButton_;
    std::vector<std::string> nearList_, showlist_;
    const std::vector<std::string> recommendList_{"推荐", "默认"};
    const std::vector<std::string> actList_{"默认", "活动", "最惠"};
    std::optional<kit::Value::Array> CountysListArry_;
    std::string listcity_, listlocation_, listrecommend_, listactivity_;
    // A query is waiting for the phone's position; a choice made meanwhile takes its place.
    bool waitingForPosition_ = false;
    bool b_showList_ = false;
    int repeatTag_ = kNoBox;
    int reButtonTag_ = kNoBox;
    double tabheight_ = 0;

    std::shared_ptr<kit::View> titleView_, backgroundView_, line_, SearchView_;
    std::shared_ptr<kit::ImageView> SearchimageView_;
    std::shared_ptr<kit::TableView> droptableView_;
    std::weak_ptr<NetBarTableView> current_;
    std::vector<kit::NotificationCenter::Observation> observers_;
};
