/*
 * Runs the customer-service chat screen for one conversation. It holds two lists. messages_ has
 * the chat messages in store order. dataSource_ has the table rows, each either a time text or a
 * message model, and formatMessage builds these rows using the shared chatTagDate_. Pages come
 * from the conversation store, sent messages come back from ChatSendHelper, and client delegate
 * events arrive for all conversations. All three feed messages_ and the rows. Row changes are
 * queued to the main queue and find their row again by message id, because the rows may be rebuilt
 * in between.
 */
#include "support/ChatViewController.h"

#include <algorithm>
#include <limits>
#include <set>

#include "base/SettingsKeys.h"
#include "base/UIViewController+HUD.h"
#include "kit/foundation/LocalizedStrings.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/Application.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/MenuController.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/TableViewCell.h"
#include "support/ChatSendHelper.h"
#include "support/MessageModelManager.h"
#include "support/NSDate+Category.h"
#include "support/chat/EMChatTimeCell.h"
#include "support/chat/EMChatViewCell.h"
#include "support/chat/MessageReadManager.h"

namespace {

constexpr const char* kTitle = "移动客服";
constexpr const char* kRemoveAllMessagesNotification = "RemoveAllMessages";
constexpr const char* kRemovingHint = "删除记录...";
constexpr const char* kFetchingImageHint = "正在获取大图...";
constexpr const char* kVisitorDescription = "1.8.0-1.8.0.0";
constexpr const char* kGuestNickname = "IOS-游客";
constexpr const char* kTimeCellId = "MessageCellTime";
// The table's top edge; didChangeFrameToHeight keeps the table pinned here.
constexpr double kTop = 64;
constexpr double kTimeRowHeight = 40;
constexpr double kFrameAnimation = 0.3;
constexpr double kLongPressSeconds = 0.5;
constexpr const char* kOwnAvatar = "people";
constexpr const char* kServiceAvatar = "customer";
const kit::Color kBackground = kit::Color::rgb(235, 235, 235);

std::string localized(const char* key) { return kit::LocalizedStrings::text(key, ""); }

// Only Downloaded counts as fetched. Any other state leaves the thumbnail or attachment to be
// asked for again.
bool fetched(kit::ChatAttachmentState state) { return state == kit::ChatAttachmentState::Downloaded; }

}  // namespace

ChatViewController::ChatViewController(std::string chatter, bool isGroup)
    : chatter_(std::move(chatter)), isChatGroup_(isGroup) {
    // The conversation is fetched once and kept for the screen's whole life. Each store call and
    // the isOurs check use it.
    conversation_ = kit::ChatClient::shared().conversationForChatter(chatter_, isChatGroup_);
    conversation_->markAllMessagesAsRead(true);
}

// The device manager holds this screen weakly, so only the voice on its way needs stopping.
ChatViewController::~ChatViewController() { EMCDDeviceManager::sharedInstance()->stopPlaying(); }

std::shared_ptr<kit::RefreshView> ChatViewController::slimeView() const {
    // The table's pull-down header, or null before viewDidLoad has built the table.
    return tableView_ ? tableView_->refreshHeader() : nullptr;
}

void ChatViewController::viewDidLoad() {
    QQViewController::viewDidLoad();
    addNavBarWithTitle(kTitle, true, true, false, kit::weakBlock(this, [](ChatViewController& self) {
                           if (auto nav = self.navigationController()) nav->pop(true);
                       }));
    // The first text message sent from this screen carries the visitor information;
    // sendTextMessage clears this flag.
    sendUerinfo_ = true;
    registerBecomeActive();
    view()->setBackgroundColor(kBackground);
    EMCDDeviceManager::sharedInstance()->setDelegate(std::dynamic_pointer_cast<ChatViewController>(shared_from_this()));

    auto& client = kit::ChatClient::shared();
    // Removing the screen first means it is registered with the client once, even if viewDidLoad
    // runs again.
    client.removeDelegate(this);
    client.addDelegate(std::dynamic_pointer_cast<ChatViewController>(shared_from_this()));
    observers_.push_back(kit::NotificationCenter::defaultCenter().observe(
        kRemoveAllMessagesNotification,
        kit::weakBlock<const kit::Notification&>(this, [](ChatViewController& self, const kit::Notification&) {
            // The notification clears the chat as the clear button would, with no button passed.
            self.removeAllMessages(nullptr);
        })));
    isScrollToBottom_ = true;

    const kit::Size size = view()->bounds().size;
    // The table starts at kTop, and its height leaves room for the toolbar's default height plus
    // 54 more points.
    tableView_ = std::make_shared<kit::TableView>(
        kit::Rect(0, kTop, size.width, size.height - DXMessageToolBar::defaultHeight() - 54), kit::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(kit::kFlexibleWidth | kit::kFlexibleHeight);
    tableView_->setBackgroundColor(kBackground);
    tableView_->setSeparatorStyle(kit::TableViewSeparatorStyle::None);
    tableView_->setTableFooterView(std::make_shared<kit::View>());
    auto self = std::dynamic_pointer_cast<ChatViewController>(shared_from_this());
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);
    view()->addSubview(tableView_);
    // Pulling the list down loads the next older page.
    tableView_->addHeaderWithAction(kit::weakBlock(this, [](ChatViewController& me) {
        me.loadMoreMessages();
        me.tableView_->headerEndRefreshing();
    }));

    auto press = kit::LongPressGestureRecognizer::make(kit::weakCall(this, &ChatViewController::handleLongPress));
    press->setMinimumPressDuration(kLongPressSeconds);
    tableView_->addGestureRecognizer(press);

    chatToolBar_ = DXMessageToolBar::make(kit::Rect(0, size.height - DXMessageToolBar::defaultHeight(), size.width,
                                                    DXMessageToolBar::defaultHeight()));
    chatToolBar_->setAutoresizingMask(kit::kFlexibleTopMargin | kit::kFlexibleRightMargin);
    chatToolBar_->setDelegate(self);
    view()->addSubview(chatToolBar_);
    if (auto more = chatToolBar_->moreView()) more->setDelegate(self);

    // A tap anywhere closes the keyboard and the panels; the rows still get their own taps.
    auto tap = kit::TapGestureRecognizer::make(
        kit::weakBlock<kit::TapGestureRecognizer&>(this, [](ChatViewController& me, kit::TapGestureRecognizer&) {
            me.keyBoardHidden();
        }));
    tap->setCancelsTouchesInView(false);
    view()->addGestureRecognizer(tap);

    // The first page is loaded only after the table exists, because the scroll queued by
    // loadMoreMessages needs it.
    loadMoreMessages();
}

void ChatViewController::viewWillAppear(bool animated) {
    QQViewController::viewWillAppear(animated);
    // chatImageCellBubblePressed clears isScrollToBottom_ before opening the picture browser. On
    // returning, the list keeps its place once, and later appearances scroll to the bottom again.
    if (isScrollToBottom_)
        scrollViewToBottom(true);
    else
        isScrollToBottom_ = true;  // back from the picture viewer: keep the place once
}

void ChatViewController::viewWillDisappear(bool animated) {
    QQViewController::viewWillDisappear(animated);
    // Messages that arrived while the screen was shown are marked read on leaving, and the
    // proximity sensor used for voice playback is turned off.
    conversation_->markAllMessagesAsRead(true);
    EMCDDeviceManager::sharedInstance()->disableProximitySensor();
}

void ChatViewController::registerBecomeActive() {
    observers_.push_back(kit::NotificationCenter::defaultCenter().observe(
        kit::kApplicationDidBecomeActiveNotification,
        kit::weakBlock<const kit::Notification&>(this, [](ChatViewController& self, const kit::Notification&) {
            self.didBecomeActive();
        })));
}

// Returning to the foreground rebuilds the rows from the held messages, so the time texts are
// formatted afresh.
void ChatViewController::didBecomeActive() { reloadData(); }

// --- Rows ----------------------------------------------------------------------------------------

std::vector<ChatViewController::Row> ChatViewController::formatMessages(
    const std::vector<std::shared_ptr<kit::ChatMessage>>& messagesArray) {
    // Rows are concatenated in message order. chatTagDate_ is not reset here, so time rows depend
    // on the last tag from earlier calls.
    std::vector<Row> rows;
    for (const auto& message : messagesArray) {
        auto some = formatMessage(message);
        rows.insert(rows.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
    }
    return rows;
}

std::vector<ChatViewController::Row> ChatViewController::formatMessage(
    const std::shared_ptr<kit::ChatMessage>& message) {
    std::vector<Row> rows;
    if (!message) return rows;
    const std::int64_t stamp = message->timestamp;
    const std::int64_t gap = stamp - chatTagDate_;
    // A time row is added when the message is more than kTimeRowGapMilliseconds away from the last
    // tagged stamp, in either direction, and it then becomes the new tag. Example: with the tag at
    // T, a message at T+gap+1 gets a time row, while one at T+gap does not.
    if (gap > kTimeRowGapMilliseconds || gap < -kTimeRowGapMilliseconds) {
        rows.emplace_back(NSDateCategory::formattedTime(NSDateCategory::dateWithTimeIntervalInMilliSecondSince1970(
            static_cast<double>(stamp))));
        chatTagDate_ = stamp;
    }
    rows.emplace_back(MessageModelManager::modelWithMessage(message));
    return rows;
}

std::shared_ptr<MessageModel> ChatViewController::messageRow(std::size_t index) const {
    // Returns null for an index past the end and for a time row, so callers can tell the two kinds
    // of row apart.
    if (index >= dataSource_.size()) return nullptr;
    if (auto* model = std::get_if<std::shared_ptr<MessageModel>>(&dataSource_[index])) return *model;
    return nullptr;
}

std::optional<std::size_t> ChatViewController::rowOfMessageId(const std::string& messageId) const {
    // Linear search by id. Callers queued to the main queue use it to find a row again after the
    // rows may have been rebuilt.
    for (std::size_t i = 0; i < dataSource_.size(); ++i)
        if (auto model = messageRow(i); model && model->messageId() == messageId) return i;
    return std::nullopt;
}

bool ChatViewController::isOurs(const std::shared_ptr<kit::ChatMessage>& message) const {
    // Client events cover every conversation, so only messages whose conversation chatter matches
    // this one are handled.
    return message && message->conversationChatter == conversation_->chatter();
}

void ChatViewController::loadMoreMessages() {
    // The newest stored messages, whatever the phone's clock says now: messages stamped while it
    // ran ahead, or before it was set back, are no less the newest.
    const auto before = std::numeric_limits<std::int64_t>::max();
    // Each call asks for a page more than is held. Example: 20 held and a page size of 10 asks for
    // the 30 newest.
    const int count = static_cast<int>(messages_.size()) + kPageSize;
    auto page = conversation_->loadNumbersOfMessages(count, before);
    // An empty store leaves everything as it was, and the table is not reloaded.
    if (page.empty()) return;

    // What was shown before: a pull-down adds rows above it, the offline messages below it.
    std::set<std::string> shownBefore;
    for (const auto& message : messages_) shownBefore.insert(message->messageId);
    // The held messages and all rows are replaced wholesale by the page, not merged with it.
    messages_ = page;
    const int previousRows = static_cast<int>(dataSource_.size());
    dataSource_ = formatMessages(page);
    const int rows = static_cast<int>(dataSource_.size());
    // Growth in row count is taken as the rows added above. A shrink, such as time rows
    // collapsing, counts as 0 added.
    const int added = std::max(0, rows - previousRows);

    kit::MainQueue::async(kit::weakBlock(this, [added](ChatViewController& self) {
        if (!self.tableView_) return;
        self.tableView_->reloadData();
        const int total = static_cast<int>(self.dataSource_.size());
        if (total == 0) return;
        // The last of the older rows goes to the top, so the former first row sits right under it.
        const int target = std::clamp(added - 1, 0, total - 1);
        self.tableView_->scrollToRowAtIndexPath({0, target}, kit::TableViewScrollPosition::Top, false);
    }));

    // Every row that was not there before asks for its attachment, wherever the page put it.
    for (std::size_t i = 0; i < dataSource_.size(); ++i)
        if (auto model = messageRow(i); model && model->message && !shownBefore.contains(model->messageId()))
            downloadMessageAttachments(model);
}

void ChatViewController::addMessage(const std::shared_ptr<kit::ChatMessage>& message) {
    if (!message) return;
    const auto held = [&](const auto& other) { return other->messageId == message->messageId; };
    // A message already held by id is ignored, so the echo of a send and the later receive event
    // do not double it.
    if (std::any_of(messages_.begin(), messages_.end(), held)) return;
    messages_.push_back(message);
    // Formatting happens now, so chatTagDate_ moves before the queued insert runs.
    auto rows = formatMessage(message);
    kit::MainQueue::async(kit::weakBlock(this, [rows = std::move(rows),
                                                id = message->messageId](ChatViewController& self) {
        // A page loaded before this turn (the offline batch, a pull-down) rebuilt the rows from the
        // store, where the message already was: it shows once.
        if (self.rowOfMessageId(id)) return;
        self.dataSource_.insert(self.dataSource_.end(), rows.begin(), rows.end());
        if (!self.tableView_) return;
        self.tableView_->reloadData();
        // The list scrolls, animated, to the new last row.
        self.tableView_->scrollToRowAtIndexPath({0, static_cast<int>(self.dataSource_.size()) - 1},
                                                kit::TableViewScrollPosition::Bottom, true);
    }));
}

void ChatViewController::reloadData() {
    // Rebuilt only from the held messages; the store is not read.
    dataSource_ = formatMessages(messages_);
    if (tableView_) tableView_->reloadData();
}

void ChatViewController::reloadTableViewDataWithMessage(const std::shared_ptr<kit::ChatMessage>& message) {
    if (!isOurs(message) || dataSource_.empty()) return;
    auto index = rowOfMessageId(message->messageId);
    if (!index) return;
    // The fresh model is built before the queued replacement, from the message as it is at this
    // call.
    auto model = MessageModelManager::modelWithMessage(message);
    kit::MainQueue::async(kit::weakBlock(this, [model, id = message->messageId](ChatViewController& self) {
        // The rows may have changed since: replace the row that still shows this message.
        auto row = self.rowOfMessageId(id);
        if (!row) return;
        self.dataSource_[*row] = model;
        if (!self.tableView_) return;
        self.tableView_->beginUpdates();
        // Only this one row is reloaded, between begin and end updates.
        self.tableView_->reloadRowsAtIndexPaths({{0, static_cast<int>(*row)}});
        self.tableView_->endUpdates();
    }));
}

void ChatViewController::fetchThumbnail(const std::shared_ptr<MessageModel>& model) {
    kit::ChatClient::shared().asyncFetchMessageThumbnail(
        model->message, [weak = kit::weakOf(this)](const std::shared_ptr<kit::ChatMessage>& message,
                                                   const std::optional<kit::ChatError>& error) {
            auto self = weak.lock();
            if (!self) return;
            if (error)
                HUD::showHint(localized("message.thumImageFail"));
            else
                self->reloadTableViewDataWithMessage(message);
        });
}

void ChatViewController::downloadMessageAttachments(const std::shared_ptr<MessageModel>& model) {
    if (!model || !model->message) return;
    const auto* body = model->message->firstBody();
    if (!body) return;
    switch (body->type) {
        case kit::ChatBodyType::Image:
        case kit::ChatBodyType::Video:
            // Pictures and videos fetch just the thumbnail the row shows; the full image waits for
            // a tap.
            if (!fetched(body->thumbnailState)) fetchThumbnail(model);
            break;
        case kit::ChatBodyType::Voice:
            // Voice fetches the whole attachment, so it can play. Other kinds, text and location,
            // fetch nothing.
            if (!fetched(body->attachmentState)) kit::ChatClient::shared().asyncFetchMessage(model->message);
            break;
        default:
            break;
    }
}

void ChatViewController::scrollViewToBottom(bool animated) {
    (void)animated;  // always animated
    if (!tableView_) return;
    // When the content fits inside the table's height, the offset is left unchanged.
    const double content = tableView_->contentSize().height;
    const double visible = tableView_->frame().height();
    if (content > visible) tableView_->setContentOffset({0, content - visible}, true);
}

// --- Sending -------------------------------------------------------------------------------------

kit::Value ChatViewController::visitorInformation() {
    auto& store = kit::Settings::standard();
    kit::Value::Dict visitor;
    const auto name = store.text(kUserName);
    if (name) visitor["trueName"] = *name;
    // Example: a stored name "abc" gives trueName "abc" and nickname "IOS-abc". With no stored
    // name, trueName is left out and the guest nickname is used.
    visitor["userNickname"] = name ? "IOS-" + *name : std::string(kGuestNickname);
    if (const auto city = store.text(kUserCityloction)) visitor["companyName"] = *city;
    visitor["description"] = std::string(kVisitorDescription);
    // The visitor dictionary is nested under "weichat" then "visitor" in the message ext.
    return kit::Value(kit::Value::Dict{{"weichat", kit::Value(kit::Value::Dict{{"visitor", kit::Value(visitor)}})}});
}

void ChatViewController::sendTextMessage(const std::string& text) {
    kit::Value ext;
    if (sendUerinfo_) {
        sendUerinfo_ = false;
        ext = visitorInformation();
    }
    // Sends one-to-one without encryption. Only text messages can carry the visitor ext; picture
    // messages always pass an empty Value.
    addMessage(ChatSendHelper::sendTextMessageWithString(text, conversation_->chatter(), false, false, ext));
}

void ChatViewController::sendImageMessage(const kit::Bitmap& image) {
    addMessage(ChatSendHelper::sendImageMessageWithImage(image, conversation_->chatter(), false, false, kit::Value()));
}

void ChatViewController::didSendText(const std::string& text) {
    // Empty text is never sent.
    if (!text.empty()) sendTextMessage(text);
}

// --- Clearing, copy and delete -------------------------------------------------------------------

void ChatViewController::removeAllMessages(kit::Button*) {
    // With no rows, only a hint is shown and the store is not touched.
    if (dataSource_.empty()) {
        HUD::showHint(localized("message.noMessage"));
        return;
    }
    HUD::showHint(kRemovingHint);
    // Store, held messages and rows are all cleared, so the next page load starts from an empty
    // store.
    conversation_->removeAllMessages();
    dataSource_.clear();
    messages_.clear();
    if (tableView_) tableView_->reloadData();
    HUD::hideHud(*this);
}

void ChatViewController::handleLongPress(kit::LongPressGestureRecognizer& recognizer) {
    // Acts only when the press begins. Later stages, an empty list or a missing table are ignored.
    if (recognizer.state() != kit::GestureRecognizer::State::Began || dataSource_.empty() || !tableView_) return;
    auto path = tableView_->indexPathForRowAtPoint(recognizer.locationInView(tableView_.get()));
    if (!path) return;
    auto model = messageRow(static_cast<std::size_t>(path->row));
    if (!model) return;
    auto cell = std::dynamic_pointer_cast<EMChatViewCell>(tableView_->cellForRowAtIndexPath(*path));
    if (!cell) return;
    cell->becomeFirstResponder();
    // The pressed row is remembered for the menu actions. Both actions clear it whether or not
    // they find a message.
    longPressIndexPath_ = path;
    // The type comes from the message's first body, or from the model's own type when there is no
    // message or body.
    const auto type = model->message && model->message->firstBody() ? model->message->firstBody()->type
                                                                   : static_cast<kit::ChatBodyType>(model->type);
    // The menu points at the bubble when the cell has one, otherwise at the whole cell.
    showMenuViewController(cell->bubbleView() ? std::static_pointer_cast<kit::View>(cell->bubbleView())
                                              : std::static_pointer_cast<kit::View>(cell),
                           *path, type);
}

void ChatViewController::showMenuViewController(const std::shared_ptr<kit::View>& showInView, kit::IndexPath indexPath,
                                                kit::ChatBodyType messageType) {
    (void)indexPath;
    auto& menu = menuController();
    std::vector<kit::MenuItem> items;
    // Copy is offered only for text; delete is always offered.
    if (messageType == kit::ChatBodyType::Text) items.push_back(copyMenuItem());
    items.push_back(deleteMenuItem());
    menu.setMenuItems(std::move(items));
    // The target rect is the view's frame in its superview's coordinates. A view with no superview
    // leaves the menu's previous target.
    if (auto parent = showInView->superview())
        menu.setTargetRect(showInView->frame(), parent->shared_from_this());
    menu.setMenuVisible(true, true);
}

kit::MenuController& ChatViewController::menuController() {
    // Holds the shared menu controller, looked up on first use.
    if (!menuController_) menuController_ = &kit::MenuController::sharedMenuController();
    return *menuController_;
}

const kit::MenuItem& ChatViewController::copyMenuItem() {
    // Each menu item is built once with a weak call, so the menu never keeps the screen alive.
    if (!copyMenuItem_)
        copyMenuItem_ =
            kit::MenuItem{localized("copy"), kit::weakCall(this, &ChatViewController::copyMenuAction)};
    return *copyMenuItem_;
}

const kit::MenuItem& ChatViewController::deleteMenuItem() {
    if (!deleteMenuItem_)
        deleteMenuItem_ =
            kit::MenuItem{localized("delete"), kit::weakCall(this, &ChatViewController::deleteMenuAction)};
    return *deleteMenuItem_;
}

void ChatViewController::copyMenuAction() {
    if (longPressIndexPath_)
        if (auto model = messageRow(static_cast<std::size_t>(longPressIndexPath_->row)))
            kit::Pasteboard::general().setString(model->content);
    longPressIndexPath_.reset();
}

void ChatViewController::deleteMenuAction() {
    if (longPressIndexPath_) {
        const auto index = static_cast<std::size_t>(longPressIndexPath_->row);
        if (auto model = messageRow(index)) {
            // The message is removed from the store and the held list before the rows change.
            conversation_->removeMessage(model->message);
            std::erase(messages_, model->message);
            std::vector<std::size_t> gone{index};
            // Example: rows [time, msg, time, msg]. Deleting row 1 also deletes row 0, because row
            // 2 is a time row. Deleting row 3 also deletes row 2, because nothing follows it. With
            // a message after it, only the message row goes.
            const bool timeBefore = index > 0 && !messageRow(index - 1);
            const bool timeOrNothingAfter = index + 1 >= dataSource_.size() || !messageRow(index + 1);
            // A time row left with no message under it goes too.
            if (timeBefore && timeOrNothingAfter) gone.insert(gone.begin(), index - 1);
            std::vector<kit::IndexPath> paths;
            for (auto row : gone) paths.push_back({0, static_cast<int>(row)});
            // The rows gone are index-1 and index, or index alone, so one contiguous erase removes
            // them.
            dataSource_.erase(dataSource_.begin() + static_cast<std::ptrdiff_t>(gone.front()),
                              dataSource_.begin() + static_cast<std::ptrdiff_t>(gone.back()) + 1);
            if (tableView_) tableView_->deleteRowsAtIndexPaths(paths, kit::TableViewRowAnimation::Fade);
        }
    }
    longPressIndexPath_.reset();
}

void ChatViewController::keyBoardHidden() {
    if (chatToolBar_) chatToolBar_->endEditing(true);
}

void ChatViewController::inputTextViewWillBeginEditing(kit::TextView& messageInputTextView) {
    (void)messageInputTextView;
    // Opening the keyboard empties the shared menu's items, so a long-press menu cannot stay
    // offered while typing.
    menuController().setMenuItems({});
}

// --- Cell events ---------------------------------------------------------------------------------

void ChatViewController::routerEventWithName(const std::string& eventName, const RouterUserInfo& userInfo) {
    // Cells report taps by event name: a link in a text opens externally, a picture bubble opens
    // or fetches, and the resend button sends the same message again.
    if (eventName == kRouterEventTextURLTapEventName) {
        chatTextCellUrlPressed(userInfo.url);
    } else if (eventName == kRouterEventImageBubbleTapEventName) {
        chatImageCellBubblePressed(userInfo.message);
    } else if (eventName == kResendButtonTapEventName) {
        auto cell = userInfo.kShouldResendCell;
        if (!cell || !tableView_) return;
        auto path = tableView_->indexPathForCell(cell.get());
        auto model = path ? messageRow(static_cast<std::size_t>(path->row)) : nullptr;
        if (!model) return;
        // The row shows it is sending again at once; the outcome comes as the sent event.
        model->setStatus(static_cast<std::int64_t>(kit::ChatDeliveryState::Sending));
        tableView_->beginUpdates();
        tableView_->reloadRowsAtIndexPaths({*path});
        tableView_->endUpdates();
        kit::ChatClient::shared().asyncResendMessage(model->message);
    }
}

void ChatViewController::chatTextCellUrlPressed(const std::string& url) {
    if (!url.empty()) kit::Application::shared().openURL(url);
}

void ChatViewController::chatImageCellBubblePressed(const std::shared_ptr<MessageModel>& model) {
    if (!model || !model->message) return;
    const auto* body = model->message->firstBody();
    if (!body) return;
    if (body->type == kit::ChatBodyType::Image) {
        // A picture whose thumbnail is not yet here only fetches the thumbnail; the full image
        // waits for a later tap.
        if (!fetched(body->thumbnailState)) {
            fetchThumbnail(model);
            return;
        }
        HUD::showHudInView(*this, *view(), kFetchingImageHint);
        kit::ChatClient::shared().asyncFetchMessage(
            model->message, [weak = kit::weakOf(this), model](const std::shared_ptr<kit::ChatMessage>& message,
                                                              const std::optional<kit::ChatError>& error) {
                auto self = weak.lock();
                if (!self) return;
                HUD::hideHud(*self);
                std::string path;
                if (!error) {
                    const auto* fetchedBody = message ? message->firstBody() : nullptr;
                    // The path comes from the fetched message's first body. When the callback
                    // gives no message, the model's own local path is used.
                    path = message ? (fetchedBody ? fetchedBody->localPath : std::string()) : model->localPath;
                }
                // A failed fetch leaves the path empty, so it falls to the same hint as a missing
                // file.
                if (path.empty()) {
                    HUD::showHint(localized("message.imageFail"));
                    return;
                }
                self->isScrollToBottom_ = false;
                self->messageReadManager()->showBrowserWithImages({"file://" + path});
            });
    } else if (body->type == kit::ChatBodyType::Video && !fetched(body->thumbnailState)) {
        fetchThumbnail(model);
    }
}

// --- Chat events ---------------------------------------------------------------------------------

void ChatViewController::didSendMessage(const std::shared_ptr<kit::ChatMessage>& message,
                                        const std::optional<kit::ChatError>& error) {
    (void)error;
    if (!message) return;
    // The row's status is copied from the message's delivery state, and the whole table is
    // reloaded whether or not a row was found.
    if (auto index = rowOfMessageId(message->messageId)) messageRow(*index)->setStatus(static_cast<std::int64_t>(message->deliveryState));
    if (tableView_) tableView_->reloadData();
}

void ChatViewController::didReceiveMessage(const std::shared_ptr<kit::ChatMessage>& message) {
    if (!isOurs(message)) return;
    addMessage(message);
    // The client leaves a received picture's thumbnail on the server; the row asks for it, as the
    // rows of a loaded page do, and shows it once it is here.
    downloadMessageAttachments(MessageModelManager::modelWithMessage(message));
}

void ChatViewController::didReceiveCmdMessage(const std::shared_ptr<kit::ChatMessage>& message) {
    if (isOurs(message)) HUD::showHint(localized("receiveCmd"));
}

void ChatViewController::didFinishedReceiveOfflineMessages(
    const std::vector<std::shared_ptr<kit::ChatMessage>>& offline) {
    (void)offline;
    // The offline batch is already in the store, so a page reload picks it up. addMessage skips
    // any of it that is already shown.
    loadMoreMessages();
}

void ChatViewController::didMessageAttachmentsStatusChanged(const std::shared_ptr<kit::ChatMessage>& message,
                                                            const std::optional<kit::ChatError>& error) {
    if (error || !message) return;
    const auto* body = message->firstBody();
    if (!body) return;
    const bool picture = body->type == kit::ChatBodyType::Image || body->type == kit::ChatBodyType::Video;
    // The row is reloaded only when the part it shows is here: the thumbnail for pictures and
    // videos, the whole file for voice.
    if ((picture && fetched(body->thumbnailState)) ||
        (body->type == kit::ChatBodyType::Voice && fetched(body->attachmentState)))
        reloadTableViewDataWithMessage(message);
}

void ChatViewController::didFetchingMessageAttachments(const std::shared_ptr<kit::ChatMessage>& message,
                                                       double progress) {
    // Progress goes only to the log; the rows do not change until the status event.
    kit::Log::write("attachment progress " + (message ? message->messageId : std::string()) + ": " +
                    std::to_string(progress));
}

void ChatViewController::didLeaveGroup(const std::string& groupId, kit::ChatGroupLeaveReason,
                                       const std::optional<kit::ChatError>&) {
    // Acts only for a group chat whose group id is this screen's chatter.
    if (!isChatGroup_ || groupId != chatter_) return;
    auto nav = navigationController();
    if (!nav) return;
    const auto& stack = nav->viewControllers();
    // Nothing happens unless this screen is in its navigation stack.
    if (std::none_of(stack.begin(), stack.end(), [this](const auto& screen) { return screen.get() == this; }))
        return;
    // The stack is popped back to this screen and then one more pop removes it, so any screens
    // above it go too.
    nav->popTo(this, false);
    nav->pop(false);
}

// --- Pictures ------------------------------------------------------------------------------------

const std::shared_ptr<kit::ImagePickerController>& ChatViewController::imagePicker() {
    // The picker is made once, with the screen as its delegate, and reused for both library and
    // camera.
    if (!imagePicker_) {
        imagePicker_ = std::make_shared<kit::ImagePickerController>();
        imagePicker_->setDelegate(std::dynamic_pointer_cast<ChatViewController>(shared_from_this()));
    }
    return imagePicker_;
}

const std::shared_ptr<MessageReadManager>& ChatViewController::messageReadManager() {
    // Taken from the default manager on first use and kept afterwards.
    if (!messageReadManager_) messageReadManager_ = MessageReadManager::defaultManager();
    return messageReadManager_;
}

void ChatViewController::presentPicker(kit::ImagePickerController::SourceType source) {
    // The keyboard and panels are closed before the picker covers the screen.
    keyBoardHidden();
    const auto& picker = imagePicker();
    picker->setSourceType(source);
    presentViewController(picker, true);
}

void ChatViewController::moreViewPhotoAction(DXChatBarMoreView&) {
    presentPicker(kit::ImagePickerController::SourceType::PhotoLibrary);
}

void ChatViewController::moreViewTakePicAction(DXChatBarMoreView&) {
    // As the photo screen: without a camera the button opens nothing.
    if (!kit::ImagePickerController::isSourceTypeAvailable(kit::ImagePickerController::SourceType::Camera)) return;
    presentPicker(kit::ImagePickerController::SourceType::Camera);
}

void ChatViewController::imagePickerControllerDidFinishPickingMediaWithInfo(kit::ImagePickerController& picker,
                                                                            const kit::ImagePickerInfo& info) {
    picker.dismissViewController(true);
    // Only the original image is sent; a result without one is dropped after the picker is
    // dismissed.
    if (info.originalImage) sendImageMessage(info.originalImage->bitmap());
}

void ChatViewController::imagePickerControllerDidCancel(kit::ImagePickerController& picker) {
    picker.dismissViewController(true);
}

void ChatViewController::didChangeFrameToHeight(double toHeight) {
    if (!tableView_) return;
    kit::View::animate(kFrameAnimation, [this, toHeight] {
        const kit::Rect frame = tableView_->frame();
        // The table keeps its top at kTop and ends where the toolbar now begins, toHeight points
        // above the view's bottom.
        tableView_->setFrame({frame.x(), kTop, frame.width(), view()->bounds().height() - toHeight - kTop});
    });
    // The bottom scroll starts outside the animation block, right after the resize is begun.
    scrollViewToBottom(true);
}

// --- Table ---------------------------------------------------------------------------------------

int ChatViewController::numberOfRowsInSection(kit::TableView&, int) { return static_cast<int>(dataSource_.size()); }

std::shared_ptr<kit::TableViewCell> ChatViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                              kit::IndexPath path) {
    const auto index = static_cast<std::size_t>(path.row);
    // An index past the rows gets a blank cell instead of a missing one.
    if (index >= dataSource_.size()) return std::make_shared<kit::TableViewCell>();
    if (const auto* time = std::get_if<std::string>(&dataSource_[index])) {
        // Time rows share one reuse identifier and only set their text.
        auto cell = table.dequeueReusableCellWithIdentifier(kTimeCellId);
        if (!cell) cell = std::make_shared<EMChatTimeCell>(kit::TableViewCellStyle::Default, kTimeCellId);
        cell->textLabel()->setText(*time);
        return cell;
    }
    auto model = messageRow(index);
    // The identifier depends on the model, so reused cells only ever show the same kind of
    // message.
    const std::string identifier = EMChatViewBaseCell::cellIdentifierForMessageModel(*model);
    auto cell = std::dynamic_pointer_cast<EMChatViewCell>(table.dequeueReusableCellWithIdentifier(identifier));
    if (!cell) {
        cell = std::make_shared<EMChatViewCell>(model, identifier);
        cell->setBackgroundColor(kit::Color::clear());
        cell->setSelectionStyle(kit::TableViewCellSelectionStyle::None);
        // The avatar is set only when the cell is made: the own avatar for sent messages, the
        // service one otherwise.
        cell->headImageView()->setImage(kit::Image::named(model->isSender ? kOwnAvatar : kServiceAvatar));
    }
    cell->setMessageModel(model);
    return cell;
}

std::optional<double> ChatViewController::heightForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) {
    const auto index = static_cast<std::size_t>(path.row);
    // Rows past the end get zero height. Message rows are measured by the cell class, and time
    // rows get the fixed height.
    if (index >= dataSource_.size()) return 0.0;
    if (auto model = messageRow(index)) return EMChatViewCell::tableView(table, path, *model);
    return kTimeRowHeight;
}
