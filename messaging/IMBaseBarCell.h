#pragma once
// The section bars of the messenger's list. IMBaseBarCell draws the bar: its background, the
// fold mark, an icon and the title; a minimized bar is 50 high, an expanded one 59. The
// folded form of every section is IMMinimizedBarCell; each expanded form has the section's
// buttons on one line (70 x 24 at y 32), which send their actions to the list that made the
// cell and, through it, to the messenger. Buttons are made on first use, hidden while the bar is
// minimized, and their titles and enabled states are set only when they change.
// Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "messaging/imCard.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace ombrix {

class MessengerList;

class IMBaseBarCell : public platform::TableViewCell {
 public:
  // The list that shows the cell: the buttons' actions go to it (empty once its messenger
  // is gone).
  void setList(std::weak_ptr<MessengerList> list) { list_ = std::move(list); }

  explicit IMBaseBarCell(platform::String reuseIdentifier);
  const char* className() const override { return "IMBaseBarCell"; }

  // Built on first use; later calls change only what differs.
  void refreshTitleBar(bool minimized, const platform::ImagePtr& icon,
                       const platform::String& title, float height);

  bool minimized() const { return minimized_; }
  // Null until the first refreshTitleBar.
  platform::ImageView* barBackgroundView() const { return barBackgroundView_.get(); }
  platform::ImageView* foldIndicator() const { return foldIndicator_.get(); }
  platform::ImageView* iconView() const { return iconView_.get(); }
  platform::Label* titleLabel() const { return titleLabel_.get(); }

  static constexpr float kMinimizedBarHeight = 50;
  static constexpr float kBarHeight = 59;
  static constexpr float kButtonY = 32;
  static constexpr float kButtonWidth = 70;
  static constexpr float kButtonHeight = 24;

 protected:
  using MessengerAction = void (*)(MessengerList& list, platform::Control& sender);
  // The button at x on the button line, made on first use with the action; shown unless the
  // bar is minimized.
  platform::Button& barButton(std::shared_ptr<platform::Button>& slot, float x,
                              MessengerAction action);
  // Sets the localized title and the enabled state where they differ.
  static void setButton(platform::Button& button, const char16_t* titleKey, bool enabled);
  static void setButtonEnabled(platform::Button& button, bool enabled);
  // Runs the action on the list that made the cell, while its messenger lives.
  void sendToMessenger(MessengerAction action, platform::Control& sender) const;

 private:
  std::weak_ptr<MessengerList> list_;
  std::shared_ptr<platform::ImageView> barBackgroundView_, foldIndicator_, iconView_;
  std::shared_ptr<platform::Label> titleLabel_;
  std::vector<platform::Button*> buttons_;
  bool minimized_ = false;
};

// The folded form of every section.
class IMMinimizedBarCell : public IMBaseBarCell {
 public:
  using IMBaseBarCell::IMBaseBarCell;
  const char* className() const override { return "IMMinimizedBarCell"; }
  void reloadWithIMGroup(const imGroup& account);
  void reloadPrivateChat(int32_t count);
  void reloadChatGroup(int32_t count);
  void reloadChatRoom(int32_t count);
  void reloadOmbrixGroup(int32_t count);
  void reloadAB(int32_t count);
};

// The open conversations; the same cell shows the folded bar.
class IMChattingBarCell : public IMBaseBarCell {
 public:
  using IMBaseBarCell::IMBaseBarCell;
  const char* className() const override { return "IMChattingBarCell"; }
  void reloadChatting(int32_t count, int32_t edit, float height, bool minimized);
};

class IMPrivateChatBarCell : public IMBaseBarCell {
 public:
  using IMBaseBarCell::IMBaseBarCell;
  const char* className() const override { return "IMPrivateChatBarCell"; }
  void reloadPrivateChat(int32_t count, int32_t edit, float height);
};

class IMChatRoomBarCell : public IMBaseBarCell {
 public:
  using IMBaseBarCell::IMBaseBarCell;
  const char* className() const override { return "IMChatRoomBarCell"; }
  void reloadChatRoom(int32_t count, int32_t edit, float height);
};

// Create, Search and Leave (Done while leaving).
class IMChatGroupBarCell : public IMBaseBarCell {
 public:
  using IMBaseBarCell::IMBaseBarCell;
  const char* className() const override { return "IMChatGroupBarCell"; }
  void reloadChatGroup(int32_t count, int32_t edit, float height);
  platform::Button* createButton() const { return btnCreate_.get(); }
  platform::Button* searchButton() const { return btnSearch_.get(); }
  platform::Button* leaveButton() const { return btnLeave_.get(); }

 private:
  std::shared_ptr<platform::Button> btnCreate_, btnSearch_, btnLeave_;
};

// The user's own presence and Delete (Done while deleting).
class IMOmbrixBarCell : public IMBaseBarCell {
 public:
  using IMBaseBarCell::IMBaseBarCell;
  const char* className() const override { return "IMOmbrixBarCell"; }
  // ombrixState: the messenger's own presence, which the state button shows.
  void reloadOmbrixGroup(int32_t count, int32_t edit, float height, int32_t ombrixState);
  platform::Button* stateButton() const { return btnState_.get(); }
  platform::Button* deleteButton() const { return btnDel_.get(); }

 private:
  std::shared_ptr<platform::Button> btnState_, btnDel_;
};

// New and Delete (Done while deleting).
class IMABBarCell : public IMBaseBarCell {
 public:
  using IMBaseBarCell::IMBaseBarCell;
  const char* className() const override { return "IMABBarCell"; }
  void reloadAB(int32_t count, int32_t edit, float height);
  platform::Button* newButton() const { return btnNew_.get(); }
  platform::Button* deleteButton() const { return btnDel_.get(); }

 private:
  std::shared_ptr<platform::Button> btnNew_, btnDel_;
};

// An account on another IM network: sign in or out, show offline contacts, delete. The
// buttons' tags are the account's index in the messenger's account list.
class IMMessengerBarCell : public IMBaseBarCell {
 public:
  using IMBaseBarCell::IMBaseBarCell;
  const char* className() const override { return "IMMessengerBarCell"; }
  void reloadWithIMGroup(const imGroup& account, int32_t index, int32_t edit, float height);
  platform::Button* stateButton() const { return btnState_.get(); }
  platform::Button* showOfflineButton() const { return btnShowOffline_.get(); }
  platform::Button* deleteButton() const { return btnDelete_.get(); }
  // The account status the state button was last set for; -1 at first.
  int32_t state() const { return state_; }

 private:
  std::shared_ptr<platform::Button> btnState_, btnShowOffline_, btnDelete_;
  int32_t state_ = -1;
};

}  // namespace ombrix
