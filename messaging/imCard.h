#pragma once
// Contacts on other IM networks (imCard) and the user's account on such a network
// (imGroup), relayed by the server.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "messaging/baseCard.h"

namespace ombrix {

class imGroup;

class imCard : public baseCard {
 public:
  // Sets the presence and keeps the account's online list (setState leaves the list alone).
  void setstate(int32_t state);
  platform::String getname() const override { return disp_; }

  const platform::String& user() const { return user_; }
  void setUser(platform::String user) { user_ = std::move(user); }
  const platform::String& disp() const { return disp_; }
  void setDisp(platform::String disp) { disp_ = std::move(disp); }
  const platform::String& status() const { return status_; }
  void setStatus(platform::String status) { status_ = std::move(status); }
  float statusHeight() const { return statusHeight_; }
  void setStatusHeight(float height) { statusHeight_ = height; }
  // Not owned: the account owns its contacts.
  imGroup* group() const { return group_; }
  void setGroup(imGroup* group) { group_ = group; }

  std::optional<CardRow> listRow(bool leavingGroups) const override;
  std::optional<ChatTarget> chatTarget() const override;
  // No buttons.
  std::optional<std::vector<ChatButton>> chatButtons() const override {
    return std::vector<ChatButton>{};
  }
  std::optional<platform::String> chatOpeningTip() const override;

  // The icon of its account's network.
  std::optional<WidgetCardPicture> widgetPicture() const override;

 private:
  platform::String user_, disp_, status_;
  float statusHeight_ = 0;
  imGroup* group_ = nullptr;
};

using imCardPtr = std::shared_ptr<imCard>;

// ImConnectionStatus.
enum ImConnectionStatus : int32_t {
  kImSignedOut = 1,
  kImSigningIn = 2,
  kImSignedIn = 3,
};

class imGroup {
 public:
  imGroup() = default;
  imGroup(const imGroup&) = delete;
  imGroup& operator=(const imGroup&) = delete;
  ~imGroup();

  // Signed out, both lists emptied.
  void clear();
  // The contact with that user name, or a new one inserted into `all` by display name.
  imCardPtr getuser(const platform::String& user);

  int32_t prot() const { return prot_; }
  void setProt(int32_t prot) { prot_ = prot; }
  int32_t im_id() const { return imId_; }
  void setIm_id(int32_t id) { imId_ = id; }
  const platform::String& user() const { return user_; }
  void setUser(platform::String user) { user_ = std::move(user); }
  const platform::String& pass() const { return pass_; }
  void setPass(platform::String pass) { pass_ = std::move(pass); }
  const std::vector<imCardPtr>& all() const { return all_; }
  const std::vector<imCardPtr>& onlines() const { return onlines_; }
  bool showoffline() const { return showoffline_; }
  void setShowoffline(bool show) { showoffline_ = show; }
  bool showall() const { return showall_; }
  void setShowall(bool show) { showall_ = show; }
  int32_t connectionStatus() const { return connectionStatus_; }
  void setConnectionStatus(int32_t status) { connectionStatus_ = status; }

 private:
  friend class imCard;
  void keepOnline(imCard& card);

  int32_t prot_ = 0;
  int32_t imId_ = 0;
  platform::String user_, pass_;
  std::vector<imCardPtr> all_, onlines_;
  bool showoffline_ = false, showall_ = false;
  int32_t connectionStatus_ = kImSignedOut;
};

using imGroupPtr = std::shared_ptr<imGroup>;

}  // namespace ombrix
