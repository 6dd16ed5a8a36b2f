#pragma once
// The signed-in account: the credentials of each way of signing in, what the sign-in reply
// tells about the user, the stored settings and tables, the mail count, and the logged-out
// flag. Later subsystems see it as ClientAccount (clientAccount()), without its setters.
//
// Threads: any. Texts, data and tables are guarded values (platform::Guarded), each lock held
// only to read or replace a field (never while calling out); what is set together (the
// credentials, the sign-in's profile) shares one. Flags and numbers are atomic.
#include <array>
#include <atomic>
#include <cstddef>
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
  Credentials credentials() const { return credentials_.get(); }

  platform::String phone() const override {
    return credentials_.with([](const Credentials& c) { return c.phone; });
  }
  void setPhone(const platform::String& phone) {
    credentials_.with([&](Credentials& c) { c.phone = phone; });
  }
  platform::Data pass() const {
    return credentials_.with([](const Credentials& c) { return c.pass; });
  }
  void setPass(const platform::Data& pass) {
    credentials_.with([&](Credentials& c) { c.pass = pass; });
  }
  // Both at once (a stored account, or one that a server reply hands over).
  void setPhoneAndPass(const platform::String& phone, const platform::Data& pass) {
    credentials_.with([&](Credentials& c) {
      c.phone = phone;
      c.pass = pass;
    });
  }
  platform::String ltid() const {
    return credentials_.with([](const Credentials& c) { return c.ltid; });
  }
  platform::String ltpwd() const {
    return credentials_.with([](const Credentials& c) { return c.ltpwd; });
  }
  void setLattice(const platform::String& ltid, const platform::String& ltpwd) {
    credentials_.with([&](Credentials& c) {
      c.ltid = ltid;
      c.ltpwd = ltpwd;
    });
  }

  // What a successful sign-in reply carries.
  void setProfile(const platform::Value& protocol, const platform::String& dispname,
                  const platform::String& status) {
    profile_.set(Profile{protocol, dispname, status});
  }
  platform::Value protocol() const override {
    return profile_.with([](const Profile& p) { return p.protocol; });
  }
  platform::String dispname() const override {
    return profile_.with([](const Profile& p) { return p.dispname; });
  }
  // A page sets the user's nickname.
  void setDispname(const platform::String& dispname) {
    profile_.with([&](Profile& p) { p.dispname = dispname; });
  }
  platform::String status() const {
    return profile_.with([](const Profile& p) { return p.status; });
  }
  platform::String funnyfact() const { return funnyfact_.get(); }
  void setFunnyfact(const platform::String& fact) { funnyfact_.set(fact); }

  platform::Value table(AccountTable which) const {
    return tables_.with([which](const Tables& t) { return t[slot(which)]; });
  }
  // A loaded table replaces the field; absent keeps it, and with orEmpty an absent field
  // becomes an empty dictionary.
  void loadTable(AccountTable which, const platform::Value& stored, bool orEmpty);
  void setTable(AccountTable which, const platform::Value& table) {
    tables_.with([&](Tables& t) { t[slot(which)] = table; });
  }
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
  struct Profile {
    platform::Value protocol;
    platform::String dispname;
    platform::String status;
  };
  // The tables, in AccountTable's order.
  using Tables = std::array<platform::Value, 3>;
  static constexpr size_t slot(AccountTable which) { return static_cast<size_t>(which); }

  platform::Guarded<Credentials> credentials_;
  platform::Guarded<Profile> profile_;
  platform::Guarded<platform::String> funnyfact_{kDefaultFunnyFact};
  platform::Guarded<Tables> tables_;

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
