#pragma once
// The chat-group screens: the member list reached from the group's conversation
// (ChatGroupUserController), the administrator's manage screen (ChatGroupConfigSelect-
// Controller) and the member editor with its invite and delete tabs (ChatGroupConfig-
// MemberController). Replies (305, 310, 311) reach a screen through a route it holds while
// it waits; each is checked against the screen's group before anything changes. Main thread,
// except handleServerResponse (network thread), which only hands the reply over.
#include <memory>
#include <vector>

#include "core/CmdDelegate.h"
#include "messaging/ChatGroupCard.h"
#include "messaging/HeadAvatarListener.h"
#include "messaging/MessengerScreensHost.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"
#include "uikit/PSimpleAlertView.h"
#include "uikit/PSimpleSplashView.h"
#include "web/widgets/OmbrixTabBarView.h"

namespace platform {
class Button;
class ImageView;
class Label;
}  // namespace platform

namespace ombrix {

class OmbrixCheckBox;
using ChatGroupUserPtr = std::shared_ptr<ChatGroupUser>;

// The members of a 305 reply: [305, group id, 0, [user id, name, presence, admin], ...].
// Records that are not complete, well-typed arrays are skipped.
std::vector<ChatGroupUserPtr> chatGroupMembersFromReply(const platform::Value& packet);

// A member: head (grey while offline), name, "Administrator" for the administrator, home.
class ChatGroupUserCell : public platform::TableViewCell {
 public:
  explicit ChatGroupUserCell(const platform::String& identifier);
  const char* className() const override { return "ChatGroupUserCell"; }
  void reloadWithUser(const ChatGroupUserPtr& user);
  platform::ImageView& headView() const { return *headView_; }
  platform::Label& nameLabel() const { return *nameLabel_; }
  platform::Label& adminView() const { return *adminView_; }
  platform::Button& btn() const { return *btn_; }
  // Switches to the home tab and opens the user's home there.
  std::function<void(int32_t userId)> onShowHome;

 private:
  std::shared_ptr<platform::ImageView> headView_;
  std::shared_ptr<platform::Label> adminView_, nameLabel_;
  std::shared_ptr<platform::Button> btn_;
};

class ChatGroupUserController : public platform::ViewController,
                                public platform::TableViewDataSource,
                                public platform::TableViewDelegate,
                                public OmbrixCmdDelegate {
 public:
  explicit ChatGroupUserController(MessengerScreensHost& im);
  ~ChatGroupUserController() override;
  const char* className() const override { return "ChatGroupUserController"; }

  const ChatGroupCardPtr& group() const { return group_; }
  void setGroup(ChatGroupCardPtr group) { group_ = std::move(group); }
  // Asks for the members: [305, group id, 0].
  void refresh();
  void handleServerResponse(const platform::Value& packet) override;
  void handleServerResponseInMainThread(const platform::Value& packet);

  void loadView() override;
  int32_t tableViewNumberOfRowsInSection(platform::TableView& table, int32_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;

  const std::vector<ChatGroupUserPtr>& users() const { return users_; }
  bool waiting() const { return waiting_; }
  platform::TableView* tableView() const { return tableView_.get(); }

 private:
  MessengerScreensHost* im_;
  ChatGroupCardPtr group_;
  std::vector<ChatGroupUserPtr> users_;
  bool waiting_ = false;
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<PSimpleLoadingView> loadingView_;
  // Last: a new head reloads the table.
  HeadAvatarListener heads_;
};

// The manage screen: edit the profile, manage members, disband.
class ChatGroupConfigSelectController : public platform::ViewController,
                                        public platform::TableViewDataSource,
                                        public platform::TableViewDelegate,
                                        public PSimpleAlertViewDelegate {
 public:
  explicit ChatGroupConfigSelectController(MessengerScreensHost& im);
  ~ChatGroupConfigSelectController() override;
  const char* className() const override { return "ChatGroupConfigSelectController"; }
  const ChatGroupCardPtr& group() const { return group_; }
  void setGroup(ChatGroupCardPtr group) { group_ = std::move(group); }

  void loadView() override;
  int32_t numberOfSectionsInTableView(platform::TableView& table) override;
  int32_t tableViewNumberOfRowsInSection(platform::TableView& table, int32_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                        const platform::IndexPath& indexPath) override;
  void buttonClickedFromAlert(PSimpleAlertView& alert, const platform::String& buttonTitle,
                              int32_t buttonIndex) override;
  platform::TableView* tableView() const { return tableView_.get(); }

 private:
  MessengerScreensHost* im_;
  ChatGroupCardPtr group_;
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::ImageView> groupImageView_;
};

class ChatGroupConfigMemberController;

// A row of the invite or delete table: a check box (green to invite, red to delete), the
// head, the name and a grey line under it.
class ChatGroupUserCheckCell : public platform::TableViewCell {
 public:
  ChatGroupUserCheckCell(const platform::String& identifier, int32_t style);
  const char* className() const override { return "ChatGroupUserCheckCell"; }
  // Invite rows: friends and address-book contacts.
  void reloadWithUserFriend(const ChatGroupUserPtr& user, bool isFriend,
                            ChatGroupConfigMemberController& controller);
  // Delete rows: the members.
  void reloadWithUser(const ChatGroupUserPtr& user, ChatGroupConfigMemberController& controller);

  OmbrixCheckBox& checkBox() const { return *checkBox_; }
  platform::Label& nameLabel() const { return *nameLabel_; }
  platform::Label& infoLabel() const { return *infoLabel_; }

 private:
  void bindBox(const ChatGroupUserPtr& user);
  void checkBoxChanged();

  std::shared_ptr<OmbrixCheckBox> checkBox_;
  std::shared_ptr<platform::ImageView> headView_;
  std::shared_ptr<platform::Label> nameLabel_, infoLabel_;
  ChatGroupUserPtr user_;
  bool friend_ = false;
  bool invite_ = false;
  ChatGroupConfigMemberController* controller_ = nullptr;
};

class ChatGroupConfigMemberController : public platform::ViewController,
                                        public platform::TableViewDataSource,
                                        public platform::TableViewDelegate,
                                        public OmbrixTabBarViewDelegate,
                                        public OmbrixCmdDelegate {
 public:
  // Takes the friends and address-book contacts of the messenger.
  explicit ChatGroupConfigMemberController(MessengerScreensHost& im);
  ~ChatGroupConfigMemberController() override;
  const char* className() const override { return "ChatGroupConfigMemberController"; }
  const ChatGroupCardPtr& group() const { return group_; }
  void setGroup(ChatGroupCardPtr group) { group_ = std::move(group); }

  void refresh();
  void btnInvite();
  void btnDelete();
  // The invite or delete question (tag kConfirmInvite, kConfirmDelete); Yes runs
  // inviteChecked or deleteChecked.
  void showConfirm(const platform::String& text, int32_t tag);
  // Invites the checked friends ([310], its answer waited for) and sends the checked
  // contacts a letter ([318]); removes the checked members ([311], its answer waited for).
  void inviteChecked();
  void deleteChecked();
  void refreshFriendMembership();
  // A check box of an invite row changed (the SMS hint, once per screen, for a contact).
  void inviteCheckChanged(const ChatGroupUser& user, bool isFriend);

  void handleServerResponse(const platform::Value& packet) override;
  void handleServerResponseInMainThread(const platform::Value& packet);
  void tabSelectedOldIndex(OmbrixTabBarView& tabBar, int32_t oldIndex) override;

  void loadView() override;
  int32_t numberOfSectionsInTableView(platform::TableView& table) override;
  int32_t tableViewNumberOfRowsInSection(platform::TableView& table, int32_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                        const platform::IndexPath& indexPath) override;

  const std::vector<ChatGroupUserPtr>& friends() const { return friends_; }
  const std::vector<ChatGroupUserPtr>& contacts() const { return contacts_; }
  const std::vector<ChatGroupUserPtr>& users() const { return users_; }
  bool loadingShown() const;
  platform::TableView* inviteTableView() const { return inviteTableView_.get(); }
  platform::TableView* deleteTableView() const { return deleteTableView_.get(); }
  OmbrixTabBarView* tabBar() const { return tabBar_.get(); }
  const std::vector<platform::ViewPtr>& contentViews() const { return contentViews_; }

  static constexpr size_t kInviteNamesLimit = 100;
  static constexpr size_t kDeleteNamesLimit = 150;

 private:
  void waitFor(int32_t cmd);
  void stopWaiting(int32_t cmd);
  void showLoading();
  void hideLoading();
  void reloadTables();
  // The questions' answer: Yes runs what the question's tag names.
  class ConfirmAnswer final : public PSimpleAlertViewDelegate {
   public:
    explicit ConfirmAnswer(ChatGroupConfigMemberController& owner) : owner_(owner) {}
    void buttonClickedFromAlert(PSimpleAlertView& alert, const platform::String& buttonTitle,
                                int32_t buttonIndex) override;

   private:
    ChatGroupConfigMemberController& owner_;
  };

  MessengerScreensHost* im_;
  ChatGroupCardPtr group_;
  std::vector<ChatGroupUserPtr> friends_, contacts_, users_;
  std::shared_ptr<OmbrixTabBarView> tabBar_;
  std::vector<platform::ViewPtr> contentViews_;
  std::shared_ptr<platform::TableView> inviteTableView_, deleteTableView_;
  std::shared_ptr<platform::Button> inviteBtn_, deleteBtn_;
  std::shared_ptr<PSimpleLoadingView> loadingView_;
  bool smsHintShown_ = false;
  ConfirmAnswer confirmAnswer_{*this};
  // Last: a new head reloads both tables.
  HeadAvatarListener heads_;
};

}  // namespace ombrix
