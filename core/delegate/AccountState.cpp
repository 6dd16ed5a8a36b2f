#include "core/delegate/AccountState.h"

namespace ombrix {

AccountState::Credentials AccountState::credentials() const {
  platform::MutexLock lock(mutex_);
  return Credentials{phone_, pass_, ltid_, ltpwd_};
}

platform::String AccountState::phone() const {
  platform::MutexLock lock(mutex_);
  return phone_;
}

void AccountState::setPhone(const platform::String& phone) {
  platform::MutexLock lock(mutex_);
  phone_ = phone;
}

platform::Data AccountState::pass() const {
  platform::MutexLock lock(mutex_);
  return pass_;
}

void AccountState::setPass(const platform::Data& pass) {
  platform::MutexLock lock(mutex_);
  pass_ = pass;
}

void AccountState::setPhoneAndPass(const platform::String& phone, const platform::Data& pass) {
  platform::MutexLock lock(mutex_);
  phone_ = phone;
  pass_ = pass;
}

platform::String AccountState::ltid() const {
  platform::MutexLock lock(mutex_);
  return ltid_;
}

platform::String AccountState::ltpwd() const {
  platform::MutexLock lock(mutex_);
  return ltpwd_;
}

void AccountState::setLattice(const platform::String& ltid, const platform::String& ltpwd) {
  platform::MutexLock lock(mutex_);
  ltid_ = ltid;
  ltpwd_ = ltpwd;
}

void AccountState::setProfile(const platform::Value& protocol, const platform::String& dispname,
                              const platform::String& status) {
  platform::MutexLock lock(mutex_);
  protocol_ = protocol;
  dispname_ = dispname;
  status_ = status;
}

platform::Value AccountState::protocol() const {
  platform::MutexLock lock(mutex_);
  return protocol_;
}

platform::String AccountState::dispname() const {
  platform::MutexLock lock(mutex_);
  return dispname_;
}

void AccountState::setDispname(const platform::String& dispname) {
  platform::MutexLock lock(mutex_);
  dispname_ = dispname;
}

platform::String AccountState::status() const {
  platform::MutexLock lock(mutex_);
  return status_;
}

platform::String AccountState::funnyfact() const {
  platform::MutexLock lock(mutex_);
  return funnyfact_;
}

void AccountState::setFunnyfact(const platform::String& fact) {
  platform::MutexLock lock(mutex_);
  funnyfact_ = fact;
}

platform::Value& AccountState::tableField(AccountTable which) {
  switch (which) {
    case AccountTable::GameIcons:
      return gameIcons_;
    case AccountTable::DisplayGuide:
      return displayGuide_;
    case AccountTable::ChatRoomRuleLogs:
      break;
  }
  return chatRoomRuleLogs_;
}

platform::Value AccountState::table(AccountTable which) const {
  platform::MutexLock lock(mutex_);
  switch (which) {
    case AccountTable::GameIcons:
      return gameIcons_;
    case AccountTable::DisplayGuide:
      return displayGuide_;
    case AccountTable::ChatRoomRuleLogs:
      break;
  }
  return chatRoomRuleLogs_;
}

void AccountState::loadTable(AccountTable which, const platform::Value& stored, bool orEmpty) {
  platform::MutexLock lock(mutex_);
  platform::Value& field = tableField(which);
  if (!stored.isAbsent()) field = stored;
  if (orEmpty && field.isAbsent()) field = platform::Value(platform::Dictionary());
}

void AccountState::setTable(AccountTable which, const platform::Value& table) {
  platform::MutexLock lock(mutex_);
  tableField(which) = table;
}

}  // namespace ombrix
