#pragma once
// A served file's bytes on their way to a page's process, and the count of what one view's
// streams have handed the engine and its page's process has not yet taken. The engine reads a
// stream as fast as it can and queues each chunk for that process, whether or not the page still
// wants it, so each read is charged before it reads: to the view (at most
// kServedBytesHandedPerView) and to its source's memory allowance. A read that finds either
// bound reached waits until what it waits for changes, at most a minute.
//
// Threads: a stream is read on GIO's worker threads, never on the main thread: a read may wait
// for the main loop to confirm what the page's process took, so one waiting there would wait
// for itself. `HandedBytes` is shared by those threads and the main thread, under its mutex.
#include <gio/gio.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/SourceAllowance.h"

namespace platform {

// The bytes a page's served files have handed to the engine and the engine's page process has
// not yet taken. The streams' reads (on GIO's worker threads) charge what they hand over, to the
// view and to its source's memory allowance, before they read it; the main loop confirms what
// was taken by a round trip to the page's process, whose messages are taken in order (so every
// chunk queued before the round trip's question has been taken when its answer comes), and
// gives that back to the allowance; a read that finds either bound reached waits until what
// it waits for changes: the view's confirmation, the source's memory given back (by any of its
// views or other holders: the allowance's listener), the view's end or the read's cancellation.
struct HandedBytes {
  Mutex mutex;
  ConditionVariable room;
  uint64_t handed GUARDED_BY(mutex) = 0;      // in all
  uint64_t taken GUARDED_BY(mutex) = 0;       // of those, known taken
  uint64_t most GUARDED_BY(mutex) = 0;        // the most ever handed and not known taken
  bool confirming GUARDED_BY(mutex) = false;  // a round trip is asked for or under way
  bool ended GUARDED_BY(mutex) = false;       // the view is gone: nothing waits any more
  // The view's source (set when its first served file opens) and what is reserved there: what
  // reads are about to hand over and what was handed and not known taken.
  std::shared_ptr<SourceAllowance> allowance GUARDED_BY(mutex);
  uint64_t reserved GUARDED_BY(mutex) = 0;
  uint64_t givenBack GUARDED_BY(mutex) = 0;  // times the source's memory was given back

  // Takes off the reservation what the page's process took (or everything once the view goes),
  // answering what goes back to `allowance`: given back by the caller once the lock is let go,
  // as the giving wakes the reads of every view of the source, which take their view's lock.
  uint64_t unreserve(uint64_t bytes) REQUIRES(mutex) {
    bytes = std::min(bytes, reserved);
    reserved -= bytes;
    return allowance ? bytes : 0;
  }

  // Wakes the reads that wait, so that they look again.
  void wake() {
    { MutexLock lock(mutex); }  // a read between its look and its wait is waiting once this is
    room.notifyAll();
  }
};

void giveBack(const std::shared_ptr<SourceAllowance>& allowance, uint64_t bytes);

// A served file's bytes, exactly as many as its answer declared (`length`): a file cut while it
// streams fails the load instead of passing for the whole file, and one that grew is read no
// further. Takes the base stream. Each read that hands bytes over while no confirmation is asked
// posts `confirm(page)` to the main loop, which asks the page's process for one.
GInputStream* exactLengthStream(GInputStream* base, uint64_t length, uint64_t page,
                                std::shared_ptr<HandedBytes> handed,
                                void (*confirm)(uint64_t page));

}  // namespace platform
