#pragma once
// The messenger's address-book jobs, run off the main thread: merge (the list gains the
// book's new people, the book the list's contacts it lacks), import (the list takes the book:
// contacts made from the book that it no longer has go) and export (the book takes the list).
// A job holds the contact list's lock for its whole length; its progress and its end reach
// the main thread in order. One job at a time, on a thread of the job's platform::ThreadGroup,
// joined before the next job starts and by the destructor.
//
// Threads: start, running, wait and what the job hands back (its progress and its end) on the
// main thread, checked; the job's steps on the job's thread, checked, under the contact list's
// lock (REQUIRES where a step needs it held across calls); the destructor on any thread but
// the job's.
#include <cstddef>
#include <functional>
#include <memory>

#include "core/MessagingServices.h"
#include "messaging/ContactBook.h"
#include "messaging/vCard.h"
#include "platform/foundation/ThreadAnnotations.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/ThreadGroup.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/WeakFactory.h"

namespace platform {
class AddressBook;
}

namespace ombrix {

class ContactSyncJob {
 public:
  // The new contacts' packet (17) goes once it holds more than this many elements.
  static constexpr size_t kContactsAddPacketLimit = 100;

  struct Owner {
    ContactBook* contacts = nullptr;
    std::shared_ptr<platform::AddressBook> addressBook;
    // Any thread: a packet to the server; the contact list's file written.
    std::function<void(const platform::Value&)> send;
    std::function<void()> saveContacts;
    // Main thread, under the list's lock: a card leaves the list.
    std::function<void(const vCardPtr&)> removeContact;
    // Main thread: the progress (0 to 1) moves; the job has ended.
    std::function<void(float)> progress;
    std::function<void()> done;
  };

  // `owner.contacts` must be set; the job keeps it for its whole life.
  explicit ContactSyncJob(Owner owner);
  // Waits for a running job's thread.
  ~ContactSyncJob();
  ContactSyncJob(const ContactSyncJob&) = delete;
  ContactSyncJob& operator=(const ContactSyncJob&) = delete;

  // Starts the job of that kind; nothing while one runs (until its end reached the main
  // thread).
  void start(ContactSyncKind kind);
  bool running() const;
  // Waits for the job's thread to end (what it handed the main thread is still to run).
  void wait();

 private:
  // The job's thread.
  void run(ContactSyncKind kind);
  void merge();
  void importBook();
  void exportBook();
  // Marks every card the book has; sends every person the list lacks as a new contact;
  // progress up to `share`.
  void addPeopleAsContacts(float share) REQUIRES(contacts_.mutex());
  void progress(float value);
  void finish();

  // Set once; read by both threads.
  const Owner owner_;
  ContactBook& contacts_;
  // Main thread.
  bool running_ = false;
  platform::ThreadGroup threads_;
  // Bound to each job's thread by the job's first step.
  platform::ThreadChecker jobThread_;
  friend struct platform::WeakAccess;
  platform::WeakFactory<ContactSyncJob> weakFactory_{this};
};

}  // namespace ombrix
