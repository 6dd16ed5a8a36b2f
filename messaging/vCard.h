#pragma once
// A contact of the user's own list: a friend on the network (user id above 0) or an
// address-book contact. Its fields are a map from ContactFieldKey to value, stored in the
// contact file and sent in the contact packets as they are.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "messaging/baseCard.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/foundation/Value.h"

namespace ombrix {

// Keys of a vCard's field map. Values are strings unless said.
enum ContactFieldKey : int32_t {
  kContactType = -1,  // integer: 0 made from an address-book person, others the server's
  kContactName0 = 0,  // name parts: see vCard::initWithPerson
  kContactName1 = 1,
  kContactOrganization = 2,
  kContactJobTitle = 3,
  kContactPhoneMain = 4,
  kContactPhoneHomeFax = 5,
  kContactPhoneWorkFax = 6,
  kContactPhoneMobile = 7,
  kContactPhoneOther1 = 8,
  kContactPhoneOther2 = 9,
  kContactEmail1 = 13,  // home, work, other
  kContactEmail3 = 15,
  kContactUrl1 = 16,
  kContactUrl3 = 18,
  kContactBirthday = 19,  // integer: milliseconds since 1970
  kContactNote = 20,
  kContactUserId = 100,     // integer
  kContactTimeStamp = 200,  // integer, written by the address-book jobs
};

// Friend option keys and bits (command 403).
inline constexpr int32_t kFriendOptionOffline = 1;
inline constexpr int32_t kOptionOfflineMessage = 1 << 0;
inline constexpr int32_t kOptionOfflineGame = 1 << 1;

class vCard : public baseCard {
 public:
  vCard() = default;
  // A new card from the person's fields (key -1 = 0).
  static std::shared_ptr<vCard> initWithPerson(const platform::Person& person);
  // Writes the field map into the person, replacing what it held.
  void save(platform::Person* person) const;

  // Built on the first call and then kept for the card's life.
  platform::String getname() const override;
  // Cached; first read from key 100 (0 when absent). setUserid writes both.
  int32_t userid() const;
  void setUserid(int32_t userId);
  // Cached; first read from key -1 (-1 when absent). setType writes both.
  int32_t type() const;
  void setType(int32_t type);

  // The first present phone of keys 4 to 9, or nothing.
  std::optional<platform::String> getFirstTel() const;
  // Absent with no phone, the string itself with one, else an array in key order.
  platform::Value gettels() const;

  bool supportOfflineMessage() const;
  bool supportOfflineGame() const;

  // -1 puts the receiver first.
  int32_t compareTo(const vCard& other) const;
  bool isEqualTovCard(const vCard& other) const;
  // Field i of this card and field j of the other: both absent, or both present and equal.
  bool isEqualSub(const vCard& other, int32_t i, int32_t j) const;

  // A field; absent when the key is missing or holds the null object.
  const platform::Value& field(int32_t key) const;
  const platform::Dictionary& ui() const { return ui_; }
  void setUi(platform::Dictionary ui) { ui_ = std::move(ui); }
  void setField(int32_t key, platform::Value value);

  int32_t contactid() const { return contactid_; }
  void setContactid(int32_t id) { contactid_ = id; }
  int32_t online() const { return online_; }
  void setOnline(int32_t online) { online_ = online; }
  bool found() const { return found_; }
  void setFound(bool found) { found_ = found; }
  // Empty before the first status line; hasMiniblog tells the two apart (the list asks for a
  // friend's status line once, on first showing the friend).
  const platform::String& miniblog() const { return miniblog_ ? *miniblog_ : kNoMiniblog; }
  bool hasMiniblog() const { return miniblog_.has_value(); }
  void setMiniblog(platform::String text) { miniblog_ = std::move(text); }
  // Seconds since 1970; nothing before the first status line.
  std::optional<double> miniblogTime() const { return miniblogTime_; }
  void setMiniblogTime(double time) { miniblogTime_ = time; }
  const std::map<int32_t, platform::Value>& options() const { return options_; }
  void setOption(int32_t key, platform::Value value) { options_[key] = std::move(value); }

  // A contact without a user id shows its first phone number.
  std::optional<CardRow> listRow(bool leavingGroups) const override;
  std::optional<ChatTarget> chatTarget() const override;
  std::optional<std::vector<ChatButton>> chatButtons() const override;
  std::optional<platform::String> chatOpeningTip() const override;
  std::optional<platform::String> sendRefusal() const override;
  std::optional<int32_t> homeUserId() const override { return userid(); }
  std::optional<int32_t> friendUserId() const override { return userid(); }

  // A friend's head, grey while offline; the address book's picture for a contact.
  std::optional<WidgetCardPicture> widgetPicture() const override;

 private:
  static constexpr int32_t kUnset = INT32_MIN;

  int32_t contactid_ = 0;
  int32_t online_ = 0;
  bool found_ = false;
  platform::Dictionary ui_;
  static inline const platform::String kNoMiniblog;
  std::optional<platform::String> miniblog_;
  std::optional<double> miniblogTime_;
  std::map<int32_t, platform::Value> options_;
  mutable std::optional<platform::String> name_;
  mutable int32_t userId_ = kUnset;
  mutable int32_t type_ = kUnset;
};

using vCardPtr = std::shared_ptr<vCard>;

// Address-book dates as the card stores them: milliseconds since 1970 from seconds since
// 2001, and back.
std::optional<platform::String> loadstr(const platform::Person& person,
                                        platform::PersonProperty property);
int64_t loaddate(const platform::Person& person);
void savedate(platform::Person& person, int64_t milliseconds);

}  // namespace ombrix
