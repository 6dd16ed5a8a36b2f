#pragma once
// The messenger's two storage files: "ombrixcontact2" (the contact list's revision and its
// cards) and "ombrixim" (the IM accounts that have a user name and a password). Each file is
// one encoded value; a damaged file keeps its complete, well-typed records and says so once.
//
// Threads: the contact file is read and written with the contact list's lock held (taken
// here; the address-book jobs save it on their own thread), so two writers never meet; the
// IM file belongs to the main thread, like the accounts, and each access checks it.
#include "messaging/ContactBook.h"
#include "messaging/IMAccounts.h"

namespace ombrix {

class MessengerStorage {
 public:
  static constexpr const char16_t* kContactFile = u"ombrixcontact2";
  static constexpr const char16_t* kIMFile = u"ombrixim";

  // Both keep references: the storage lives inside the messenger with the two lists.
  MessengerStorage(ContactBook& contacts, IMAccounts& accounts)
      : contacts_(contacts), accounts_(accounts) {}
  MessengerStorage(const MessengerStorage&) = delete;
  MessengerStorage& operator=(const MessengerStorage&) = delete;

  // The stored list replaces the contact list and sets the revision; nothing without a file.
  void loadContacts();
  // The stored accounts are added to the accounts.
  void loadAccounts();
  void saveContacts();
  void saveAccounts();
  // Deletes both files (a refused sign-in, on the main thread).
  void deleteFiles();

 private:
  ContactBook& contacts_;
  IMAccounts& accounts_;
};

}  // namespace ombrix
