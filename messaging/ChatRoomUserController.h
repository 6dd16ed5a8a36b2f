#pragma once
// The occupant screens of a chat room, opened from the room's conversation: the list of
// occupants with chat and home buttons (ChatRoomUserController), and for the room's
// administrator the same list with check boxes and a kick button (ChatRoomAdminController).
// The occupants are a snapshot of the room card's list taken at refresh. Main thread.
#include <memory>
#include <vector>

#include "messaging/ChatRoomCard.h"
#include "messaging/HeadAvatarListener.h"
#include "messaging/MessengerScreensHost.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"
#include "uikit/PSimpleAlertView.h"
#include "uikit/PSimpleSplashView.h"

namespace platform {
class Button;
class ImageView;
class Label;
}  // namespace platform

namespace ombrix {

class OmbrixCheckBox;
class ChatRoomUserController;

// An occupant's row: head, name (red for an administrator), "You" or "Friend", chat and
// home buttons (no chat button on the user's own row).
class ChatRoomUserCell : public platform::TableViewCell {
 public:
  explicit ChatRoomUserCell(const platform::String& identifier);
  const char* className() const override { return "ChatRoomUserCell"; }
  void reloadWithUser(const ChatRoomUserPtr& user, int32_t row, int32_t mode,
                      ChatRoomUserController& controller);

  platform::ImageView& headView() const { return *headView_; }
  platform::Label& nameLabel() const { return *nameLabel_; }
  platform::Label& friendLabel() const { return *friendLabel_; }
  platform::Button& btnChat() const { return *btnChat_; }
  platform::Button& btnHome() const { return *btnHome_; }

 private:
  std::shared_ptr<platform::ImageView> headView_;
  std::shared_ptr<platform::Label> friendLabel_, nameLabel_;
  std::shared_ptr<platform::Button> btnHome_, btnChat_;
  ChatRoomUserController* controller_ = nullptr;
};

// The administrator's row: a red check box (none for an administrator), head, name, the
// "Administrator" label, chat and home buttons.
class ChatRoomUserCheckCell : public platform::TableViewCell {
 public:
  explicit ChatRoomUserCheckCell(const platform::String& identifier);
  const char* className() const override { return "ChatRoomUserCheckCell"; }
  void reloadWithUser(const ChatRoomUserPtr& user, int32_t row, ChatRoomUserController& controller);

  OmbrixCheckBox& checkBox() const { return *checkBox_; }
  platform::Label& adminView() const { return *adminView_; }
  platform::Label& nameLabel() const { return *nameLabel_; }
  platform::Button& btnChat() const { return *btnChat_; }

 private:
  void checkBoxChanged();

  std::shared_ptr<OmbrixCheckBox> checkBox_;
  std::shared_ptr<platform::ImageView> headView_;
  std::shared_ptr<platform::Label> adminView_, nameLabel_;
  std::shared_ptr<platform::Button> btnHome_, btnChat_;
  ChatRoomUserPtr user_;
  ChatRoomUserController* controller_ = nullptr;
};

class ChatRoomUserController : public platform::ViewController,
                               public platform::TableViewDataSource,
                               public platform::TableViewDelegate {
 public:
  // The messenger outlives every screen it pushes.
  explicit ChatRoomUserController(MessengerScreensHost& im);
  ~ChatRoomUserController() override;
  const char* className() const override { return "ChatRoomUserController"; }

  const ChatRoomCardPtr& room() const { return room_; }
  void setRoom(ChatRoomCardPtr room) { room_ = std::move(room); }
  const std::vector<ChatRoomUserPtr>& users() const { return users_; }

  // Takes the room's occupants again (no packet: the card holds them) and shows them.
  void refresh();
  void reloadLeftBarButton();
  // The chat button of a row: the friend's conversation, or a private chat with the
  // occupant (its card reused by session id, the user id white-listed).
  void showChat(int32_t row);
  void showHome(int32_t userId);

  void loadView() override;
  int32_t tableViewNumberOfRowsInSection(platform::TableView& table, int32_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;

  platform::TableView* tableView() const { return tableView_.get(); }
  MessengerScreensHost& im() const { return *im_; }

 protected:
  void buildTable(float bottomInset);

  MessengerScreensHost* im_;
  ChatRoomCardPtr room_;
  std::vector<ChatRoomUserPtr> users_;
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<PSimpleLoadingView> loadingView_;
  bool waiting_ = false;
  // Last: a new head reloads the table.
  HeadAvatarListener heads_;
};

class ChatRoomAdminController : public ChatRoomUserController, public PSimpleAlertViewDelegate {
 public:
  explicit ChatRoomAdminController(MessengerScreensHost& im) : ChatRoomUserController(im) {}
  const char* className() const override { return "ChatRoomAdminController"; }

  // Confirms kicking the checked occupants (a hint when none is checked).
  void btnKick();
  void buttonClickedFromAlert(PSimpleAlertView& alert, const platform::String& buttonTitle,
                              int32_t buttonIndex) override;

  void loadView() override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  platform::Button* kickBtn() const { return kickBtn_.get(); }

 private:
  std::shared_ptr<platform::Button> kickBtn_;
};

// "\"a\", \"b\"" of the checked names while the text is at most `limit` characters long;
// the rest are only counted. Shared by the room and group screens.
struct CheckedNames {
  platform::String text;
  int32_t count = 0;
  bool cut = false;
  void add(const platform::String& name, size_t limit);
};

}  // namespace ombrix
