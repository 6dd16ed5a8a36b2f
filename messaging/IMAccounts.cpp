// The user's accounts on other IM networks.
#include "messaging/IMAccounts.h"

#include <algorithm>

#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

// A reference to the live list, not a copy: add, remove or clear during a walk over it can
// invalidate the iterators.
const std::vector<imGroupPtr>& IMAccounts::ims() const {
  OMBRIX_CHECK_MAIN_THREAD();
  return ims_;
}

size_t IMAccounts::count() const {
  OMBRIX_CHECK_MAIN_THREAD();
  return ims_.size();
}

// The index is signed, so a caller's -1 is answered with null.
imGroupPtr IMAccounts::at(int32_t index) const {
  OMBRIX_CHECK_MAIN_THREAD();
  if (index < 0 || static_cast<size_t>(index) >= ims_.size()) return nullptr;
  return ims_[static_cast<size_t>(index)];
}

bool IMAccounts::contains(const imGroupPtr& account) const {
  OMBRIX_CHECK_MAIN_THREAD();
  return std::find(ims_.begin(), ims_.end(), account) != ims_.end();
}

imGroupPtr IMAccounts::findIMWithID(int32_t imId) const {
  OMBRIX_CHECK_MAIN_THREAD();
  auto it = std::find_if(ims_.begin(), ims_.end(),
                         [&](const imGroupPtr& g) { return g->im_id() == imId; });
  return it == ims_.end() ? nullptr : *it;
}

// Both the protocol and the user must match; the first such account in list order is returned.
imGroupPtr IMAccounts::findIM(int32_t prot, const platform::String& user) const {
  OMBRIX_CHECK_MAIN_THREAD();
  auto it = std::find_if(ims_.begin(), ims_.end(), [&](const imGroupPtr& g) {
    return g->prot() == prot && g->user() == user;
  });
  return it == ims_.end() ? nullptr : *it;
}

// Appends without looking for a duplicate, so the indexes of the earlier accounts stay valid.
void IMAccounts::add(const imGroupPtr& account) {
  OMBRIX_CHECK_MAIN_THREAD();
  ims_.push_back(account);
}

bool IMAccounts::remove(const imGroupPtr& account) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto it = std::find(ims_.begin(), ims_.end(), account);
  if (it == ims_.end()) return false;
  // Later accounts move down by one: with three accounts, removing index 1 turns index 2 into 1.
  ims_.erase(it);
  return true;
}

void IMAccounts::connectionLost() {
  OMBRIX_CHECK_MAIN_THREAD();
  // The accounts stay in the list here, whereas IMAccounts::clear drops them.
  for (const imGroupPtr& account : ims_) account->clear();
}

void IMAccounts::clear() {
  OMBRIX_CHECK_MAIN_THREAD();
  ims_.clear();
}

}  // namespace ombrix
