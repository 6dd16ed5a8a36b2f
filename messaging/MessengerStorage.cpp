// The messenger's storage files.
#include "messaging/MessengerStorage.h"

#include <vector>

#include "core/NetworkingSupport/StorageFiles.h"
#include "core/Tracer.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

using platform::Array;
using platform::String;
using platform::Value;

// The lock covers the whole load, from reading the file to replacing the list, so a save on
// another thread can't fall in between. An unreadable file returns before setRev(), leaving both
// the list and its revision as they were.
void MessengerStorage::loadContacts() {
  platform::RecursiveMutexLock lock(contacts_.mutex());
  if (!existfile(kContactFile)) return;
  // A damaged file keeps the complete, well-typed records read before and after the damage
  // and says so once; it never stops the start-up.
  const Value stored = readfile(kContactFile);
  if (!stored.isArray() || stored.count() == 0 || !stored[0].isNumber()) {
    OMX_LOG_WARN("failed to load storage %@, %@", String(kContactFile), String(u"unreadable"));
    return;
  }
  contacts_.setRev(stored[0].intValue());
  std::vector<vCardPtr> cards;
  bool damaged = false;
  const size_t count = stored.count();
  // Value 0 is the revision; each card then takes four values: contact id, user id, an unused
  // number and the dictionary. Nine values make two cards. With seven, the second record starts at
  // 5 and would need index 8, so it is dropped as damaged. A badly typed record is skipped whole,
  // which keeps the step of four aligned.
  for (size_t k = 1; k < count; k += 4) {
    if (k + 3 >= count) {
      damaged = true;
      break;
    }
    if (!stored[k].isNumber() || !stored[k + 1].isNumber() || !stored[k + 3].isDictionary()) {
      damaged = true;
      continue;
    }
    auto card = std::make_shared<vCard>();
    card->setContactid(stored[k].intValue());
    card->setUi(stored[k + 3].dictionary());
    card->setUserid(stored[k + 1].intValue());
    cards.push_back(std::move(card));
  }
  contacts_.load(cards);
  if (damaged)
    OMX_LOG_WARN("failed to load storage %@, %@", String(kContactFile), String(u"damaged records"));
}

void MessengerStorage::loadAccounts() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!existfile(kIMFile)) return;
  const Value stored = readfile(kIMFile);
  if (!stored.isArray()) {
    OMX_LOG_WARN("failed to load storage %@, %@", String(kIMFile), String(u"unreadable"));
    return;
  }
  // An account takes three values, so five values load one account and flag the two left over.
  // Writing the bound as i + 2 < count avoids a subtraction that would wrap on an empty array.
  bool damaged = stored.count() % 3 != 0;
  for (size_t i = 0; i + 2 < stored.count(); i += 3) {
    if (!stored[i].isNumber() || !stored[i + 1].isString() || !stored[i + 2].isString()) {
      damaged = true;
      continue;
    }
    auto account = std::make_shared<imGroup>();
    account->setProt(stored[i].intValue());
    account->setUser(stored[i + 1].string());
    account->setPass(stored[i + 2].string());
    accounts_.add(account);
  }
  if (damaged)
    OMX_LOG_WARN("failed to load storage %@, %@", String(kIMFile), String(u"damaged records"));
}

// Must write the layout loadContacts() reads: two cards give 1 + 2 * 4 = 9 values. The 0 fills the
// third place of each record, which loading passes over but still counts.
void MessengerStorage::saveContacts() {
  platform::RecursiveMutexLock lock(contacts_.mutex());
  const std::vector<vCardPtr> cards = contacts_.all();
  Array stored;
  stored.reserve(1 + cards.size() * 4);
  stored.emplace_back(contacts_.rev());
  for (const vCardPtr& card : cards) {
    stored.emplace_back(card->contactid());
    stored.emplace_back(card->userid());
    stored.emplace_back(0);
    stored.emplace_back(card->ui());
  }
  writefile(kContactFile, Value(std::move(stored)));
}

void MessengerStorage::saveAccounts() {
  OMBRIX_CHECK_MAIN_THREAD();
  Array stored;
  for (const imGroupPtr& account : accounts_.ims()) {
    // Accounts lacking a user name or password are left out of the file, so they are gone after a
    // restart. If none qualifies, an empty array is written, which loads as no accounts and no
    // warning.
    if (account->user().empty() || account->pass().empty()) continue;
    stored.emplace_back(account->prot());
    stored.emplace_back(account->user());
    stored.emplace_back(account->pass());
  }
  writefile(kIMFile, Value(std::move(stored)));
}

void MessengerStorage::deleteFiles() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Holding the contact lock keeps the deletion from landing in the middle of a contact save on
  // another thread.
  platform::RecursiveMutexLock lock(contacts_.mutex());
  deletefile(kContactFile);
  deletefile(kIMFile);
}

}  // namespace ombrix
