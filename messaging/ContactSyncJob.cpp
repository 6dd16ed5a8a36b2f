#include "messaging/ContactSyncJob.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/OmbrixCmd.h"
#include "messaging/ContactBook.h"
#include "messaging/IMCommands.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

using platform::Array;
using platform::Value;

namespace {

// Finds the card of the contact list that equals a person's card (isEqualTovCard) and is
// not found yet, the first in list order, without comparing against every card: cards are
// bucketed by a hash of exactly the fields the comparison looks at.
class Matcher {
 public:
  explicit Matcher(const std::vector<vCardPtr>& cards) {
    buckets_.reserve(cards.size());
    for (const vCardPtr& card : cards) buckets_[hashOf(*card)].push_back(card);
  }

  vCardPtr find(const vCard& card) const {
    auto bucket = buckets_.find(hashOf(card));
    if (bucket == buckets_.end()) return nullptr;
    for (const vCardPtr& candidate : bucket->second)
      if (!candidate->found() && candidate->isEqualTovCard(card)) return candidate;
    return nullptr;
  }

 private:
  // Equal fields hash equal: strings by their text, every other present value by its
  // presence alone (numbers compare by value across kinds). The mobile and other phones
  // (keys 7 to 9) match in any order, so theirs are combined order-free.
  static size_t fieldHash(const Value& value) {
    if (!value) return 0;
    if (value.isString()) return std::hash<platform::String>()(value.string()) | 1;
    return 2;
  }
  static size_t hashOf(const vCard& card) {
    size_t hash = 0;
    for (int32_t key = kContactType; key <= kContactNote; ++key) {
      if (key >= kContactPhoneMobile && key <= kContactPhoneOther2) continue;
      hash = hash * 1000003u ^ fieldHash(card.field(key));
    }
    size_t phones[3] = {fieldHash(card.field(kContactPhoneMobile)),
                        fieldHash(card.field(kContactPhoneOther1)),
                        fieldHash(card.field(kContactPhoneOther2))};
    std::sort(std::begin(phones), std::end(phones));
    for (size_t phone : phones) hash = hash * 1000003u ^ phone;
    return hash;
  }

  std::unordered_map<size_t, std::vector<vCardPtr>> buckets_;
};

// The time stamp of a new contact: now in milliseconds since 1970, held to a signed 32-bit
// number as the server has always received it (any present-day time saturates).
int32_t timeStamp() {
  const double ms = std::floor(platform::RunLoop::main().clock().now() * 1000.0);
  if (!(ms < 2147483647.0)) return std::numeric_limits<int32_t>::max();
  if (ms < -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(ms);
}

}  // namespace

ContactSyncJob::ContactSyncJob(Owner owner)
    : owner_(std::move(owner)), contacts_(*owner_.contacts) {}

ContactSyncJob::~ContactSyncJob() {
  // The job's thread still hands progress over through the factory: it ends first.
  threads_.joinAll();
}

void ContactSyncJob::start(ContactSyncKind kind) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (running_) return;
  running_ = true;
  // The last job's thread has handed over its end: only its return is left.
  threads_.joinAll();
  jobThread_.detach();
  threads_.spawn("contact-sync", [this, kind] { run(kind); });
}

bool ContactSyncJob::running() const {
  OMBRIX_CHECK_MAIN_THREAD();
  return running_;
}

void ContactSyncJob::wait() {
  OMBRIX_CHECK_MAIN_THREAD();
  threads_.joinAll();
}

void ContactSyncJob::run(ContactSyncKind kind) {
  OMBRIX_CHECK_THREAD(jobThread_);
  switch (kind) {
    case kContactSyncMerge:
      merge();
      break;
    case kContactSyncImport:
      importBook();
      break;
    case kContactSyncExport:
      exportBook();
      break;
  }
}

void ContactSyncJob::progress(float value) {
  OMBRIX_CHECK_THREAD(jobThread_);
  platform::postToMainThread(platform::whileAlive(this, [this, value] {
    OMBRIX_CHECK_MAIN_THREAD();
    owner_.progress(value);
  }));
}

void ContactSyncJob::finish() {
  OMBRIX_CHECK_THREAD(jobThread_);
  platform::postToMainThread(platform::whileAlive(this, [this] {
    OMBRIX_CHECK_MAIN_THREAD();
    running_ = false;
    owner_.done();
  }));
}

void ContactSyncJob::importBook() {
  OMBRIX_CHECK_THREAD(jobThread_);
  // Contacts made from the book that the book no longer has go.
  std::vector<vCardPtr> gone;
  {
    platform::RecursiveMutexLock lock(contacts_.mutex());
    addPeopleAsContacts(0.7f);
    gone = contacts_.notFoundInBook();
  }
  progress(0.9f);
  owner_.addressBook->save();
  // The lists belong to the main thread, whose readers take no lock: the cards leave them
  // there, before the job's end is told (the main thread's tasks run in order).
  platform::postToMainThread(platform::whileAlive(this, [this, gone = std::move(gone)] {
    OMBRIX_CHECK_MAIN_THREAD();
    platform::RecursiveMutexLock lock(contacts_.mutex());
    for (const vCardPtr& card : gone) {
      contacts_.bumpRev();
      owner_.send(Value::array({Value(ClientCmd::kCmdContactsDelete), Value(card->contactid())}));
      owner_.removeContact(card);
    }
    owner_.saveContacts();
  }));
  progress(1.0f);
  finish();
}

void ContactSyncJob::merge() {
  OMBRIX_CHECK_THREAD(jobThread_);
  platform::AddressBook& book = *owner_.addressBook;
  platform::RecursiveMutexLock lock(contacts_.mutex());
  addPeopleAsContacts(0.8f);
  const std::vector<vCardPtr> missing = contacts_.notFoundInBook();
  for (size_t k = 1; k <= missing.size(); ++k) {
    platform::PersonPtr person = platform::AddressBook::createPerson();
    missing[k - 1]->save(person.get());
    book.addRecord(person);
    book.save();
    progress(0.8f + 0.1f * static_cast<float>(k) / static_cast<float>(missing.size()));
  }
  progress(0.9f);
  book.save();
  owner_.saveContacts();
  progress(1.0f);
  finish();
}

void ContactSyncJob::exportBook() {
  OMBRIX_CHECK_THREAD(jobThread_);
  platform::AddressBook& book = *owner_.addressBook;
  platform::RecursiveMutexLock lock(contacts_.mutex());
  contacts_.clearFound();
  const Matcher matcher(contacts_.all());
  const std::vector<platform::PersonPtr> people = book.copyArrayOfAllPeople();
  const size_t n = people.size();
  for (size_t i = 0; i < n; ++i) {
    const vCardPtr card = vCard::initWithPerson(*people[i]);
    if (vCardPtr match = matcher.find(*card)) {
      match->setFound(true);
    } else {
      book.removeRecord(people[i].get());
    }
    progress(static_cast<float>(i) * 0.7f / static_cast<float>(n));
  }
  progress(0.7f);
  const std::vector<vCardPtr> missing = contacts_.notFoundInBook();
  for (size_t k = 1; k <= missing.size(); ++k) {
    platform::PersonPtr person = platform::AddressBook::createPerson();
    missing[k - 1]->save(person.get());
    book.addRecord(person);
    progress(0.7f + 0.2f * static_cast<float>(k) / static_cast<float>(missing.size()));
  }
  progress(0.9f);
  book.save();
  owner_.saveContacts();
  progress(1.0f);
  finish();
}

// New contacts go in packets 17 sent once they hold more than kContactsAddPacketLimit elements.
void ContactSyncJob::addPeopleAsContacts(float share) {
  OMBRIX_CHECK_THREAD(jobThread_);
  contacts_.clearFound();
  const Matcher matcher(contacts_.all());
  const std::vector<platform::PersonPtr> people = owner_.addressBook->copyArrayOfAllPeople();
  const size_t n = people.size();
  const int32_t stamp = timeStamp();
  Array packet{Value(ClientCmd::kCmdContactsAdd)};
  const auto sendPacket = [&] {
    contacts_.bumpRev();
    owner_.send(Value(std::move(packet)));
    packet = Array{Value(ClientCmd::kCmdContactsAdd)};
  };
  for (size_t i = 0; i < n; ++i) {
    const vCardPtr card = vCard::initWithPerson(*people[i]);
    if (vCardPtr match = matcher.find(*card)) {
      match->setFound(true);
    } else {
      card->setFound(true);
      card->setField(kContactTimeStamp, Value(stamp));
      contacts_.addWaiting(card);
      packet.emplace_back(card->ui());
      if (packet.size() > kContactsAddPacketLimit) sendPacket();
    }
    progress(static_cast<float>(i) * share / static_cast<float>(n));
  }
  progress(share);
  if (packet.size() > 1) sendPacket();
}

}  // namespace ombrix
