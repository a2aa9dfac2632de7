/*
 * Runs the venue list screen: a bar of three drop-down buttons under the navigation bar, a box
 * that opens below them, and beneath both a NetBarTableView child holding the current query's
 * venues. The controller is the box table's data source and delegate; a button press points
 * showlist_ at that button's entries and records the button in tagButton_, and picking a row
 * writes the entry into its title. The three titles are the query: each pick reads them back and
 * either loads a new list at once or, for 附近, waits for the position notification.
 */
#include "directory/NetBarViewController.h"

#include <algorithm>

#include "base/SettingsKeys.h"
#include "city/CityHistory.h"
#include "city/CityNotifications.h"
#include "city/CityTable.h"
#include "directory/GetMyLocation.h"
#include "directory/NetBarTableView.h"
#include "directory/SearchViewController.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/NavigationController.h"

namespace {

// Top of the title bar and of the dimming view, just below the navigation bar; kTitleHeight is the
// closed bar's height and each button's height.
constexpr double kBarHeight = 64;
constexpr double kTitleHeight = 35;
constexpr double kAnimation = 0.2;
// Head entries of the district box: 附近 asks for a positioned query, 商圈 for one without position.
constexpr const char* kNearby = "附近";
constexpr const char* kAllDistricts = "商圈";
const kit::Color kActiveTitle{0, 0.5, 0.2, 0.6};

}  // namespace

// --- MyDropButton and DropListTableViewCell -------------------------------------------------------

kit::Rect MyDropButton::titleRectForContentRect(const kit::Rect& contentRect) const {
    return contentRect;
}

// For a 125×35 content rectangle the arrow sits at (101, 14), 10 points square.
kit::Rect MyDropButton::imageRectForContentRect(const kit::Rect& contentRect) const {
    // In the button's own coordinates: the content rectangle's origin is not added.
    return {contentRect.width() - 24, contentRect.height() * 2 / 5, 10, 10};
}

DropListTableViewCell::DropListTableViewCell(kit::TableViewCellStyle style) : kit::TableViewCell(style) {
    const kit::TextAlignment alignments[] = {kit::TextAlignment::Left, kit::TextAlignment::Center,
                                              kit::TextAlignment::Right};
    // Pointers to the members, so the loop fills the fields themselves; index i pairs each label
    // with alignments[i].
    std::shared_ptr<kit::Label>* labels[] = {&leftLabel_, &centerLabel_, &rightLabel_};
    for (int i = 0; i < 3; ++i) {
        *labels[i] = std::make_shared<kit::Label>();
        (*labels[i])->setTextAlignment(alignments[i]);
        (*labels[i])->setFont(kit::Font::systemFont(14));
        contentView()->addSubview(*labels[i]);
    }
}

void DropListTableViewCell::layoutSubviews() {
    kit::TableViewCell::layoutSubviews();
    // Every label spans the full device-wide row, so only their alignment keeps the three texts
    // apart.
    kit::Rect row{0, 0, kit::Device::current().width, bounds().height()};
    for (auto* label : {&leftLabel_, &centerLabel_, &rightLabel_}) (*label)->setFrame(row);
}

// --- Set-up ------------------------------------------------------------------------------------

std::shared_ptr<MyDropButton> NetBarViewController::makeDropButton(int index, const std::string& title) {
    const double S = kit::Device::current().width;
    auto button = std::make_shared<MyDropButton>();
    // Button i takes the i-th third of the bar; on a 375-point screen the middle one spans x 125
    // to 250.
    button->setFrame({index * S / 3, 0, S / 3, kTitleHeight});
    button->setTitle(title);
    button->titleLabel()->setFont(kit::Font::systemFont(14));
    button->titleLabel()->setTextAlignment(kit::TextAlignment::Center);
    button->setTitleColor(kit::Color::black());
    button->setBackgroundColor(kit::Color::whiteColor());
    button->setBorderWidth(0.5);
    button->setBorderColor(kit::Color::gray());
    button->setImage(kit::Image::named("droparrow30down"));
    // Tags 1, 2 and 3 mark district, recommendation and activity; droOrpup and the box's row code
    // choose lists and styles by them.
    button->setTag(index + 1);
    // The action holds only a weak reference to its own button, so a press does nothing once the
    // button is gone.
    std::weak_ptr<MyDropButton> weakButton = button;
    button->addAction(kit::ControlEvent::TouchUpInside,
                      kit::weakBlock(this, [weakButton](NetBarViewController& self) {
                          if (auto b = weakButton.lock()) self.droOrpup(*b);
                      }));
    // Needs titleView_, so viewDidLoad creates the bar before the buttons.
    titleView_->addSubview(button);
    return button;
}

void NetBarViewController::viewDidLoad() {
    addNavBarWithTitle("网吧列表", true, false, true, kit::weakBlock(this, [](NetBarViewController& self) {
                           if (auto nav = self.navigationController()) nav->pop(true);
                           kit::NotificationCenter::defaultCenter().post(kBackChangeCityLocation);
                       }));
    showlist_.clear();
    repeatTag_ = kNoBox;
    auto& root = *view();
    auto& center = kit::NotificationCenter::defaultCenter();
    const auto device = kit::Device::current();
    const double S = device.width;

    SearchView_ = std::make_shared<kit::View>(kit::Rect(260, 22, 60, 40));
    SearchimageView_ = std::make_shared<kit::ImageView>(kit::Rect(22, 7, 30, 30));
    SearchimageView_->setImage(kit::Image::named("search"));
    SearchView_->addSubview(SearchimageView_);
    SearchView_->addGestureRecognizer(kit::TapGestureRecognizer::make(
        kit::weakBlock<kit::TapGestureRecognizer&>(
            this, [](NetBarViewController& self, kit::TapGestureRecognizer&) { self.SearchClicked(); })));
    root.addSubview(SearchView_);

    // Starts 0 high and clips, so the full-screen button inside catches no taps until droOrpup
    // grows it to the screen height; a tap then closes the box.
    backgroundView_ = std::make_shared<kit::View>(kit::Rect(0, kBarHeight, S, 0));
    backgroundView_->setBackgroundColor(kit::Color::white(0.1, 0.1));
    auto closer = std::make_shared<kit::Button>(kit::Rect(0, 0, S, device.height));
    closer->addAction(kit::ControlEvent::TouchUpInside, kit::weakCall(this, &NetBarViewController::UpDropBox));
    backgroundView_->addSubview(closer);
    backgroundView_->setClipsToBounds(true);
    root.addSubview(backgroundView_);
    // Other screens close the box by posting kUpdropCountysList.
    observers_.push_back(center.observe(kUpdropCountysList, kit::weakBlock<const kit::Notification&>(
                                                                this, [](NetBarViewController& self,
                                                                         const kit::Notification&) { self.UpDropBox(); })));

    titleView_ = std::make_shared<kit::View>(kit::Rect(0, kBarHeight, S, kTitleHeight));
    titleView_->setBackgroundColor(kit::Color::whiteColor());
    titleView_->setBorderWidth(0.3);
    titleView_->setBorderColor({0.1, 0, 0, 0.2});
    root.addSubview(titleView_);

    line_ = std::make_shared<kit::Label>(kit::Rect(0, 10, S, 0.5));
    line_->setBackgroundColor(kit::Color::white(0.1, 0.2));
    titleView_->addSubview(line_);

    // The box: 1 point high at y 29 inside the bar, grown and shrunk by layoutBox.
    droptableView_ = std::make_shared<kit::TableView>(kit::Rect(0, 29, S, 1), kit::TableViewStyle::Grouped);
    droptableView_->setBackgroundColor(kit::Color::clear());
    droptableView_->setDataSource(std::weak_ptr<kit::TableViewDataSource>(kit::weakOf(this)));
    droptableView_->setDelegate(std::weak_ptr<kit::TableViewDelegate>(kit::weakOf(this)));
    titleView_->addSubview(droptableView_);

    nearButton_ = makeDropButton(0, kAllDistricts);
    recommendButton_ = makeDropButton(1, "推荐");
    actButton_ = makeDropButton(2, "默认");

    b_showList_ = false;
    reButtonTag_ = kNoBox;
    // Registered before getcountys, which may start locating, so the position notification has a
    // listener.
    observers_.push_back(center.observe(
        kGetMyCurrentLocation,
        kit::weakBlock<const kit::Notification&>(
            this, [](NetBarViewController& self, const kit::Notification&) { self.GetMylocatonNotice(); })));
    // Runs after the buttons exist, since it sets their titles.
    getcountys();
    // A city change rebuilds the district list and restarts the query from the defaults.
    observers_.push_back(center.observe(
        kChangeCityUpdateCountysList,
        kit::weakBlock<const kit::Notification&>(
            this, [](NetBarViewController& self, const kit::Notification&) { self.getcountys(); })));
}

// --- City and queries ----------------------------------------------------------------------------

std::optional<std::string> NetBarViewController::getcurrentCityId() const {
    auto history = CityHistory::stored();
    // The first entry of the stored history is the current city; an empty history gives no city.
    if (history.empty()) return std::nullopt;
    return history.front();
}

bool NetBarViewController::isCorrdEqualChoose() const {
    auto current = getcurrentCityId();
    auto located = kit::Settings::standard().text(kUserCityloction);
    // False when either city is unknown; the located city's name is mapped to an id through
    // CityTable before comparing.
    if (!current || !located) return false;
    auto key = CityTable::main()->CityId(*located);
    return key && *key == *current;
}

void NetBarViewController::startLocating() {
    // Set before asking, so GetMylocatonNotice takes the position that follows.
    waitingForPosition_ = true;
    GetMyLocation::getlocation();
}

void NetBarViewController::getcountys() {
    auto city = getcurrentCityId();
    // No current city leaves no counties, and the district list then holds only its head entry.
    CountysListArry_ = city ? CityTable::main()->GetCountysList(*city) : std::nullopt;
    nearList_.clear();
    if (CountysListArry_)
        for (const auto& county : *CountysListArry_) nearList_.push_back(county["county_name"].textOr());
    std::string head;
    // In the located city the query parts are stored and the list loads when the position arrives;
    // elsewhere it loads now without position.
    if (isCorrdEqualChoose()) {
        head = kNearby;
        listcity_ = city.value_or("");
        listlocation_ = "";
        listrecommend_ = "1";
        listactivity_ = "0";
        startLocating();
    } else {
        head = kAllDistricts;
        // With no current city the empty id makes LoadNetbarList ask for a city by hand instead.
        LoadNetbarList(city.value_or(""), "", "1", "0", "", "");
    }
    // The head goes first: counties A and B in the located city give 附近, A, B.
    nearList_.insert(nearList_.begin(), head);
    nearButton_->setTitle(head);
    // The other two boxes return to their defaults, matching the 1 and 0 sent above.
    recommendButton_->setTitle("推荐");
    actButton_->setTitle("默认");
}

void NetBarViewController::LoadNetbarList(const std::string& city, const std::string& location,
                                          const std::string& recommend, const std::string& activity,
                                          const std::string& lat, const std::string& lng) {
    // Any direct load cancels a pending positioned one, so a late position cannot replace it.
    waitingForPosition_ = false;
    // Without a city the current list stays and the app is told to ask for a city.
    if (city.empty()) {
        kit::NotificationCenter::defaultCenter().post(kGetLocationByHand);
        return;
    }
    // The previous list leaves in container order: notice, view removed, child removed.
    if (auto shown = current_.lock()) {
        shown->willMoveToParentViewController(nullptr);
        shown->view()->removeFromSuperview();
        shown->removeFromParentViewController();
    }
    auto list = std::make_shared<NetBarTableView>();
    list->setCity(city);
    list->setLocation(location);
    list->setRecommend(recommend);
    list->setActivity(activity);
    list->setLat(lat);
    list->setLng(lng);
    kit::Log::write(kit::format("发送数据:城市id=%@,区县id=%@,推荐=%@,活动=%@,纬度=%@,经度=%@", city, location, recommend,
                                activity, lat, lng));
    // At index 0 the list lies under the search area, the bar and the dimming view added in
    // viewDidLoad.
    view()->insertSubview(list->view(), 0);
    addChildViewController(list);
    current_ = list;
}

void NetBarViewController::GetMylocatonNotice() {
    // Only a query that waits for the position runs: a choice made since has taken its place.
    if (!waitingForPosition_) return;
    // The position must be an array of at least two entries, latitude then longitude; otherwise
    // the flag stays set so a later notification can still run the query.
    auto coord = kit::Settings::standard().get(kUserMyCurrentCoord);
    const auto* entries = coord ? coord->array() : nullptr;
    if (!entries || entries->size() < 2) return;
    LoadNetbarList(listcity_, listlocation_, listrecommend_, listactivity_, entries->at(0).description(),
                   entries->at(1).description());
}

std::string NetBarViewController::recommendindex(const std::string& title) {
    // Any title but 默认, 推荐 included, sends 1.
    return title == "默认" ? "0" : "1";
}

std::string NetBarViewController::actindex(const std::string& title) {
    // 默认 gives 0, 活动 1, anything else (最惠) 2.
    if (title == "默认") return "0";
    if (title == "活动") return "1";
    return "2";
}

// --- The box -------------------------------------------------------------------------------------

void NetBarViewController::colourButtons(const MyDropButton* active) {
    // The button whose box is open gets the green title and arrow, the others black with the down
    // arrow; nullptr resets all three.
    for (auto* button : {nearButton_.get(), recommendButton_.get(), actButton_.get()}) {
        bool on = button == active;
        button->setTitleColor(on ? kActiveTitle : kit::Color::black());
        button->setImage(kit::Image::named(on ? "droparrow30green" : "droparrow30down"));
    }
}

void NetBarViewController::layoutBox(std::optional<double> boxHeight) {
    auto setHeight = [](kit::View& v, double h) {
        auto f = v.frame();
        f.size.height = h;
        v.setFrame(f);
    };
    auto f = line_->frame();
    // Open with height h: box h+5 from y 29, line at h+35 just below its end, bar h+47. For h 80
    // the box ends at 114, the line is at 115 and the bar is 127 high.
    if (boxHeight) {
        setHeight(*droptableView_, *boxHeight + 5);
        setHeight(*titleView_, *boxHeight + 47);
        f.origin.y = *boxHeight + 35;
    } else {
        setHeight(*droptableView_, 0);
        setHeight(*titleView_, kTitleHeight);
        // Closed: bar back to 35 and the line at y 18.
        f.origin.y = 18;
    }
    line_->setFrame(f);
}

void NetBarViewController::droOrpup(MyDropButton& button) {
    // Kept weakly for the row code, which fills, styles and answers rows for this button.
    tagButton_ = std::static_pointer_cast<MyDropButton>(button.shared_from_this());
    colourButtons(&button);
    // An open box starts closing first, whichever button was pressed.
    if (b_showList_) {
        b_showList_ = false;
        kit::View::animate(kAnimation, kit::weakBlock(this, [](NetBarViewController& self) {
                               self.layoutBox(std::nullopt);
                               self.backgroundView_->setFrame({0, kBarHeight, self.backgroundView_->frame().width(), 0});
                           }));
    }
    int tag = button.tag();
    // Tag 1 shows the districts, 2 the recommendations, any other the activities.
    showlist_ = tag == 1 ? nearList_ : tag == 2 ? recommendList_ : actList_;
    // Pressing the button of the open box only closes it; the closing above is already running.
    if (repeatTag_ == tag) {
        repeatTag_ = kNoBox;
        colourButtons(nullptr);
        return;
    }
    b_showList_ = true;
    // Snaps the box closed so the opening animation starts from 0 height.
    layoutBox(std::nullopt);
    double delay = 0;
    // From no box the rows change now; from another box they change after kSwitchDelay and the
    // opening waits as long, so the old box finishes its 0.2 s closing with its own rows.
    if (repeatTag_ == kNoBox) {
        reload();
    } else {
        delay = kSwitchDelay;
        kit::MainQueue::after(kSwitchDelay, kit::weakCall(this, &NetBarViewController::reload));
    }
    // Rows times 40, at most 350: 2 recommendations give 80, while 10 districts are capped at 350
    // and scroll.
    tabheight_ = std::min(kRowHeight * showlist_.size(), kMaxBoxHeight);
    double height = tabheight_, screenHeight = kit::Device::current().height;
    kit::View::animate(
        kAnimation,
        kit::weakBlock(this, [height, screenHeight](NetBarViewController& self) {
            self.layoutBox(height);
            // The dimming view grows to the screen height so a tap outside the box closes it.
            self.backgroundView_->setFrame({0, kBarHeight, self.backgroundView_->frame().width(), screenHeight});
        }),
        {}, delay);
    // Set last, so the test above compared with the previous box.
    repeatTag_ = tag;
}

void NetBarViewController::UpDropBox() {
    // Does nothing before viewDidLoad has built the views.
    if (!titleView_) return;
    colourButtons(nullptr);
    b_showList_ = false;
    // The next press then opens its box at once, with no switch delay.
    repeatTag_ = kNoBox;
    kit::View::animate(
        kAnimation, kit::weakBlock(this, [](NetBarViewController& self) { self.layoutBox(std::nullopt); }));
    // Shrunk at once, not animated, so the dimming layer stops taking taps immediately.
    backgroundView_->setFrame({0, kBarHeight, backgroundView_->frame().width(), 0});
}

void NetBarViewController::reload() {
    droptableView_->reloadData();
    // Back to the first row, so a box never opens scrolled to where the last one was left.
    droptableView_->setContentOffset({0, 0}, false);
}

std::shared_ptr<kit::TableViewCell> NetBarViewController::cellForRowAtIndexPath(kit::TableView&,
                                                                               kit::IndexPath path) {
    // A new cell per row; rows are not reused.
    auto cell = std::make_shared<DropListTableViewCell>(kit::TableViewCellStyle::Subtitle);
    cell->setSeparatorInsetLeft(0);
    // row stays below showlist_.size(), the row count given to the table.
    const std::string& entry = showlist_[path.row];
    auto tagButton = tagButton_.lock();
    // District names go in the text label, other entries in the centred label.
    if (tagButton && tagButton->tag() == 1) {
        cell->textLabel()->setText(entry);
        cell->textLabel()->setFont(kit::Font::systemFont(14));
    } else {
        cell->centerLabel()->setText(entry);
    }
    // The entry equal to the button's title, the current choice, is shaded.
    if (tagButton && tagButton->currentTitle() == entry) cell->setBackgroundColor(kit::Color::white(0.9));
    return cell;
}

std::shared_ptr<kit::View> NetBarViewController::viewForHeaderInSection(kit::TableView&, int) {
    // A clear 1-point header, matching heightForHeaderInSection.
    auto header = std::make_shared<kit::View>(kit::Rect(0, 0, 320, 1));
    header->setBackgroundColor(kit::Color::clear());
    return header;
}

void NetBarViewController::didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) {
    table.deselectRowAtIndexPath(path, true);
    auto tagButton = tagButton_.lock();
    // Ignores a row outside the shown list or a pick after the button is gone.
    if (!tagButton || path.row < 0 || path.row >= static_cast<int>(showlist_.size())) return;
    // The three button titles hold the query; the lines below read them back.
    tagButton->setTitle(showlist_[path.row]);
    UpDropBox();
    listcity_ = getcurrentCityId().value_or("");
    listrecommend_ = recommendindex(recommendButton_->currentTitle());
    listactivity_ = actindex(actButton_->currentTitle());
    // 附近 stores the query and waits for the position.
    if (nearButton_->currentTitle() == kNearby) {
        listlocation_ = "";
        startLocating();
        return;
    }
    // Other titles go by county id, an empty location when none is found; no position is sent, so
    // the rows show no distance button.
    listlocation_ = CityTable::getCountysIdbyName(CountysListArry_, nearButton_->currentTitle()).value_or("");
    LoadNetbarList(listcity_, listlocation_, listrecommend_, listactivity_, "", "");
}

// --- Search --------------------------------------------------------------------------------------

void NetBarViewController::SearchClicked() {
    auto city = getcurrentCityId().value_or("");
    kit::Log::write("搜索发送数据：city = " + city);
    UpDropBox();
    auto search = std::make_shared<SearchViewController>();
    // The search gets the current city id, the empty text when there is none.
    search->setCity(city);
    if (auto nav = navigationController()) nav->push(search, true);
}
