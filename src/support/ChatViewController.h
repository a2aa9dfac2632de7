#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/QQViewController.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Value.h"
#include "kit/services/camera/ImagePickerController.h"
#include "kit/services/chat/ChatClient.h"
#include "kit/ui/IndexPath.h"
#include "kit/ui/MenuController.h"
#include "kit/ui/TableView.h"
#include "support/MessageModel.h"
#include "support/chat/MessageReadManager.h"
#include "support/chat/Router.h"
#include "support/chat/input/DXMessageToolBar.h"
#include "support/voice/EMCDDeviceManager.h"

namespace kit {
class Bitmap;
class Image;
class LongPressGestureRecognizer;
class RefreshView;
}  // namespace kit

// "移动客服": the chat between the device's visitor account and the customer-service account.
// Shows the stored conversation with a time row wherever a minute or more lies between messages,
// pages back through older messages on a pull-down, sends text and pictures, shows what arrives,
// copies or deletes a message on a long press, clears the history from the bar's delete button
// (without asking), resends a failed message and shows pictures full screen.
class ChatViewController : public QQViewController,
                           public kit::TableViewDataSource,
                           public kit::TableViewDelegate,
                           public kit::ChatClientDelegate,
                           public kit::ImagePickerControllerDelegate,
                           public EMCDDeviceManagerDelegate,
                           public RouterEventHandler,
                           public DXMessageToolBarDelegate,
                           public DXChatBarMoreViewDelegate {
public:
    // A time row is its text; a message row the row model of one message.
    using Row = std::variant<std::string, std::shared_ptr<MessageModel>>;

    // Messages added to the page size on every load, and the gap that starts a new time row.
    static constexpr int kPageSize = 20;
    static constexpr std::int64_t kTimeRowGapMilliseconds = 60 * 1000;

    // initWithChatter:isGroup: — the conversation is fetched (or made) now and marked read.
    ChatViewController(std::string chatter, bool isGroup);
    ~ChatViewController() override;
    std::string className() const override { return "ChatViewController"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    const std::string& chatter() const { return chatter_; }
    bool isChatGroup() const { return isChatGroup_; }
    const std::vector<Row>& dataSource() const { return dataSource_; }
    const std::vector<std::shared_ptr<kit::ChatMessage>>& messages() const { return messages_; }
    const std::shared_ptr<kit::ChatConversation>& conversation() const { return conversation_; }
    const std::shared_ptr<kit::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<DXMessageToolBar>& chatToolBar() const { return chatToolBar_; }
    std::shared_ptr<kit::RefreshView> slimeView() const;
    bool isScrollToBottom() const { return isScrollToBottom_; }
    bool sendUerinfo() const { return sendUerinfo_; }
    const std::optional<kit::IndexPath>& longPressIndexPath() const { return longPressIndexPath_; }
    // Made on first use and kept: the picker (for both sources), the shared read manager, the
    // shared edit menu and its two items.
    const std::shared_ptr<kit::ImagePickerController>& imagePicker();
    const std::shared_ptr<MessageReadManager>& messageReadManager();
    kit::MenuController& menuController();
    const kit::MenuItem& copyMenuItem();
    const kit::MenuItem& deleteMenuItem();

    // Paging and rows.
    void loadMoreMessages();
    std::vector<Row> formatMessages(const std::vector<std::shared_ptr<kit::ChatMessage>>& messagesArray);
    std::vector<Row> formatMessage(const std::shared_ptr<kit::ChatMessage>& message);
    void addMessage(const std::shared_ptr<kit::ChatMessage>& message);
    void reloadData();
    void reloadTableViewDataWithMessage(const std::shared_ptr<kit::ChatMessage>& message);
    void downloadMessageAttachments(const std::shared_ptr<MessageModel>& model);
    void scrollViewToBottom(bool animated);

    // Sending.
    void sendTextMessage(const std::string& text);
    void sendImageMessage(const kit::Bitmap& image);
    // The visitor information that rides with the first text of each opening of the screen.
    static kit::Value visitorInformation();

    // The bar's delete button: clears the whole history at once.
    void removeAllMessages(kit::Button* sender) override;

    // Edit menu over a message row.
    void handleLongPress(kit::LongPressGestureRecognizer& recognizer);
    void showMenuViewController(const std::shared_ptr<kit::View>& showInView, kit::IndexPath indexPath,
                                kit::ChatBodyType messageType);
    void copyMenuAction();
    void deleteMenuAction();
    void keyBoardHidden();

    // Events climbing from the cells.
    void routerEventWithName(const std::string& eventName, const RouterUserInfo& userInfo) override;
    void chatTextCellUrlPressed(const std::string& url);
    void chatImageCellBubblePressed(const std::shared_ptr<MessageModel>& model);

    // ChatViewController(Category): the rows are rebuilt whenever the app becomes active.
    void registerBecomeActive();
    void didBecomeActive();

    // Table.
    int numberOfRowsInSection(kit::TableView& table, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;

    // Chat events.
    void didSendMessage(const std::shared_ptr<kit::ChatMessage>& message,
                        const std::optional<kit::ChatError>& error) override;
    void didReceiveMessage(const std::shared_ptr<kit::ChatMessage>& message) override;
    void didReceiveCmdMessage(const std::shared_ptr<kit::ChatMessage>& message) override;
    void didFinishedReceiveOfflineMessages(const std::vector<std::shared_ptr<kit::ChatMessage>>& offline) override;
    void didMessageAttachmentsStatusChanged(const std::shared_ptr<kit::ChatMessage>& message,
                                            const std::optional<kit::ChatError>& error) override;
    void didFetchingMessageAttachments(const std::shared_ptr<kit::ChatMessage>& message, double progress) override;
    // A group chat whose group the device left closes, with whatever was opened over it.
    void didLeaveGroup(const std::string& groupId, kit::ChatGroupLeaveReason reason,
                       const std::optional<kit::ChatError>& error) override;

    // The picture picker (library or camera).
    void moreViewPhotoAction(DXChatBarMoreView& moreView) override;
    void moreViewTakePicAction(DXChatBarMoreView& moreView) override;
    void imagePickerControllerDidFinishPickingMediaWithInfo(kit::ImagePickerController& picker,
                                                            const kit::ImagePickerInfo& info) override;
    void imagePickerControllerDidCancel(kit::ImagePickerController& picker) override;

    // The input bar: its new height (the table ends above it), typing starts, a text to send.
    void didChangeFrameToHeight(double toHeight) override;
    void inputTextViewWillBeginEditing(kit::TextView& messageInputTextView) override;
    void didSendText(const std::string& text) override;

private:
    std::shared_ptr<MessageModel> messageRow(std::size_t index) const;
    std::optional<std::size_t> rowOfMessageId(const std::string& messageId) const;
    bool isOurs(const std::shared_ptr<kit::ChatMessage>& message) const;
    void presentPicker(kit::ImagePickerController::SourceType source);
    void fetchThumbnail(const std::shared_ptr<MessageModel>& model);

    std::string chatter_;
    bool isChatGroup_ = false;
    std::vector<Row> dataSource_;
    std::shared_ptr<kit::TableView> tableView_;
    std::shared_ptr<DXMessageToolBar> chatToolBar_;
    std::shared_ptr<kit::ChatConversation> conversation_;
    // Milliseconds since 1970 of the last time row placed; starts at 1970 itself.
    std::int64_t chatTagDate_ = 0;
    std::vector<std::shared_ptr<kit::ChatMessage>> messages_;
    bool isScrollToBottom_ = true;
    bool sendUerinfo_ = false;
    std::optional<kit::IndexPath> longPressIndexPath_;
    std::shared_ptr<kit::ImagePickerController> imagePicker_;
    std::shared_ptr<MessageReadManager> messageReadManager_;
    kit::MenuController* menuController_ = nullptr;
    std::optional<kit::MenuItem> copyMenuItem_, deleteMenuItem_;
    std::vector<kit::NotificationCenter::Observation> observers_;
    bool observing_ = false;
};
