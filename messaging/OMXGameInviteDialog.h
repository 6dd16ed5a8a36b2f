#pragma once
// The popup a game's page opens to invite friends: a grouped table of the friends online, the
// friends who take game invitations while offline, and a row that leads to the page inviting
// people to join the network. Choosing a friend sends the invitation [43, user id, game id]
// and closes the popup. The lists are taken once, in the messenger's friend order, when the
// content is built; the user's own card is never offered.
// Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "messaging/OmbrixAvatarManager.h"
#include "messaging/vCard.h"
#include "platform/foundation/Value.h"
#include "platform/ui/TableView.h"
#include "uikit/OMXDialog.h"

namespace ombrix {

class OMXGameInviteDialog : public OMXDialog,
                            public platform::TableViewDataSource,
                            public platform::TableViewDelegate,
                            public AvatarUpdateDelegate {
 public:
  OMXGameInviteDialog() = default;
  ~OMXGameInviteDialog() override;
  const char* className() const override { return "OMXGameInviteDialog"; }

  // The page's context; its integer "game" is the game invited to (0 when it has none).
  void refreshWithCtx(const platform::Value& ctx) { ctx_ = ctx; }
  const platform::Value& ctx() const { return ctx_; }
  int32_t gameId() const;

  void loadContentView() override;
  void contentViewDidAppear() override;
  void avatarUpdated(int32_t userId, int32_t type, int32_t version) override;
  platform::String description() const override { return platform::View::description(); }

  int32_t numberOfSectionsInTableView(platform::TableView& table) override;
  int32_t tableViewNumberOfRowsInSection(platform::TableView& table, int32_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  platform::String tableViewTitleForHeaderInSection(platform::TableView& table,
                                                    int32_t section) override;
  float tableViewHeightForRowAtIndexPath(platform::TableView& table,
                                         const platform::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                        const platform::IndexPath& indexPath) override;

  const std::vector<vCardPtr>& onlineFriends() const { return onlineFriends_; }
  const std::vector<vCardPtr>& notificationFriends() const { return notificationFriends_; }
  platform::TableView* tableView() const { return tableView_.get(); }

  static constexpr int32_t kCmdGameInvite = 43;
  static constexpr int32_t kInviteTabIndex = 4;
  static constexpr float kRowHeight = 60;
  static constexpr float kInviteRowHeight = 40;

 private:
  const vCardPtr* friendAt(const platform::IndexPath& indexPath) const;

  platform::Value ctx_;
  std::vector<vCardPtr> onlineFriends_, notificationFriends_;
  std::shared_ptr<platform::TableView> tableView_;
  std::weak_ptr<OmbrixAvatarManager> avatars_;
};

}  // namespace ombrix
