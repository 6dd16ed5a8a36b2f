#pragma once
// The user's accounts on other IM networks, in the order the list shows them (the buttons'
// tags are their indexes).
//
// Threads: main thread only (commands run there, and no job touches the accounts); each
// access checks it.
#include <cstdint>
#include <vector>

#include "messaging/imCard.h"

namespace ombrix {

class IMAccounts {
 public:
  const std::vector<imGroupPtr>& ims() const;
  size_t count() const;
  // The account at the index; null outside the list.
  imGroupPtr at(int32_t index) const;
  bool contains(const imGroupPtr& account) const;
  imGroupPtr findIMWithID(int32_t imId) const;
  imGroupPtr findIM(int32_t prot, const platform::String& user) const;
  void add(const imGroupPtr& account);
  // False when the account is not in the list.
  bool remove(const imGroupPtr& account);
  // The connection went: every account forgets its contacts and status.
  void connectionLost();
  void clear();

 private:
  std::vector<imGroupPtr> ims_;
};

}  // namespace ombrix
