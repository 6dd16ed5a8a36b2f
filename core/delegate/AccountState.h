#pragma once
// The signed-in account: the credentials of each way of signing in, what the sign-in reply
// tells about the user, the stored settings and tables, the mail count, and the logged-out
// flag. Later subsystems see it as ClientAccount (clientAccount()), without its setters.
//
// Threads: any. Texts, data and tables are under one lock, held only to read or replace a
// field (never while calling out); flags and numbers are atomic.
#include <atomic>
#include <cstdint>

#include "core/ClientShell.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

// How the user signed in.
enum LoginType : int32_t { kLoginByPhone = 0, kLoginByOrbis = 1, kLoginByLattice = 2 };
// Who started the Orbis sign-in: the client itself, or a page (its result goes back there).
enum ObLoginType : int32_t { kObLoginByClient = 0, kObLoginByPage = 1 };

// The stored tables of the account, each a dictionary or absent: the server's game icons,
// the guides the games tab has shown (game id to 1) and the room rules the user accepted
// (room id to 1). The games tab and the chat window write their table's file themselves.
enum class AccountTable { GameIcons, DisplayGuide, ChatRoomRuleLogs };

class AccountState final : public ClientAccount {
 public:
  // The tip shown by pages until the stored or the server's tip replaces it.
  static constexpr const char16_t* kDefaultFunnyFact =
      u"Tip: You can also visit the Ombrix website, www.ombrix.net, from your personal "
      u"computer!";

  // The credentials, read together so a save never mixes two sign-ins.
  struct Credentials {
    platform::String phone;
    platform::Data pass;
    platform::String ltid;
    platform::String ltpwd;
  };
  Credentials credentials() const EXCLUDES(mutex_);

  platform::String phone() const EXCLUDES(mutex_) override;
  void setPhone(const platform::String& phone) EXCLUDES(mutex_);
  platform::Data pass() const EXCLUDES(mutex_);
  void setPass(const platform::Data& pass) EXCLUDES(mutex_);
  // Both at once (a stored account, or one that a server reply hands over).
  void setPhoneAndPass(const platform::String& phone, const platform::Data& pass) EXCLUDES(mutex_);
  platform::String ltid() const EXCLUDES(mutex_);
  platform::String ltpwd() const EXCLUDES(mutex_);
  void setLattice(const platform::String& ltid, const platform::String& ltpwd) EXCLUDES(mutex_);

  // What a successful sign-in reply carries.
  void setProfile(const platform::Value& protocol, const platform::String& dispname,
                  const platform::String& status) EXCLUDES(mutex_);
  platform::Value protocol() const EXCLUDES(mutex_) override;
  platform::String dispname() const EXCLUDES(mutex_) override;
  // A page sets the user's nickname.
  void setDispname(const platform::String& dispname) EXCLUDES(mutex_);
  platform::String status() const EXCLUDES(mutex_);
  platform::String funnyfact() const EXCLUDES(mutex_);
  void setFunnyfact(const platform::String& fact) EXCLUDES(mutex_);

  platform::Value table(AccountTable which) const EXCLUDES(mutex_);
  // A loaded table replaces the field; absent keeps it, and with orEmpty an absent field
  // becomes an empty dictionary.
  void loadTable(AccountTable which, const platform::Value& stored, bool orEmpty) EXCLUDES(mutex_);
  void setTable(AccountTable which, const platform::Value& table) EXCLUDES(mutex_);
  platform::Value chatRoomRuleLogs() const override {
    return table(AccountTable::ChatRoomRuleLogs);
  }
  void setChatRoomRuleLogs(const platform::Value& logs) override {
    setTable(AccountTable::ChatRoomRuleLogs, logs);
  }

  LoginType loginType() const { return loginType_.load(); }
  void setLoginType(LoginType type) { loginType_.store(type); }
  ObLoginType obLoginType() const { return obLoginType_.load(); }
  void setObLoginType(ObLoginType type) { obLoginType_.store(type); }
  bool obCountry() const { return obCountry_.load(); }
  void setObCountry(bool hasCountry) { obCountry_.store(hasCountry); }
  bool haslogin() const { return haslogin_.load(); }
  void setHaslogin(bool signedIn) { haslogin_.store(signedIn); }
  bool firstSignin() const { return firstSignin_.load(); }
  void setFirstSignin(bool first) { firstSignin_.store(first); }
  int32_t userId() const override { return userId_.load(); }
  void setUserId(int32_t id) { userId_.store(id); }
  int32_t gameAudioEnable() const override { return gameAudioEnable_.load(); }
  // The field only: the sound switch's own setter, OmbrixAppDelegate::setGameAudioEnable,
  // also writes it to its file.
  void setGameAudioEnableUnsaved(int32_t enable) { gameAudioEnable_.store(enable); }
  // After logout every incoming packet is ignored and nothing is saved.
  bool loggedout() const override { return loggedout_.load(); }
  void setLoggedout(bool loggedout) { loggedout_.store(loggedout); }
  // The unread mail count from the server (62), and whether one arrived since pages last
  // reset the flag.
  int32_t unreadMail() const { return unreadMail_.load(); }
  void setUnreadMail(int32_t count) { unreadMail_.store(count); }
  bool newMail() const { return newMail_.load(); }
  void setNewMail(bool newMail) { newMail_.store(newMail); }

 private:
  platform::Value& tableField(AccountTable which) REQUIRES(mutex_);

  mutable platform::Mutex mutex_;
  platform::String phone_ GUARDED_BY(mutex_);
  platform::Data pass_ GUARDED_BY(mutex_);
  platform::String ltid_ GUARDED_BY(mutex_);
  platform::String ltpwd_ GUARDED_BY(mutex_);
  platform::Value protocol_ GUARDED_BY(mutex_);
  platform::String dispname_ GUARDED_BY(mutex_);
  platform::String status_ GUARDED_BY(mutex_);
  platform::String funnyfact_ GUARDED_BY(mutex_) = kDefaultFunnyFact;
  platform::Value gameIcons_ GUARDED_BY(mutex_);
  platform::Value displayGuide_ GUARDED_BY(mutex_);
  platform::Value chatRoomRuleLogs_ GUARDED_BY(mutex_);

  std::atomic<LoginType> loginType_{kLoginByPhone};
  std::atomic<ObLoginType> obLoginType_{kObLoginByClient};
  std::atomic<bool> obCountry_{false};
  std::atomic<bool> haslogin_{false};
  std::atomic<bool> firstSignin_{false};
  std::atomic<int32_t> userId_{0};
  std::atomic<int32_t> gameAudioEnable_{0};
  std::atomic<bool> loggedout_{false};
  std::atomic<int32_t> unreadMail_{0};
  std::atomic<bool> newMail_{false};
};

}  // namespace ombrix
