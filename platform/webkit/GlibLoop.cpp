/*
 * Drives a GLib main context from an outer poll loop. `preparePoll` appends the context's
 * descriptors to the caller's list and returns its timeout; after the poll, `dispatchPoll` takes
 * the same records with their results and runs what is due. `iterate` does this whole cycle by
 * itself, with its own list and `g_poll`.
 */
#include "platform/webkit/GlibLoop.h"

#include <glib.h>

#include <algorithm>
#include <stdexcept>

namespace platform {

static_assert(sizeof(GPollFD) == sizeof(pollfd) && offsetof(GPollFD, fd) == offsetof(pollfd, fd) &&
                  offsetof(GPollFD, events) == offsetof(pollfd, events) &&
                  offsetof(GPollFD, revents) == offsetof(pollfd, revents),
              "GLib polls with poll(2)'s own records on Linux");

GlibLoop& GlibLoop::main() {
  // Made once and never destroyed: the main loop keeps a pointer to it for the process.
  static GlibLoop* loop = [] {
    auto* made = new GlibLoop();
    RunLoop::main().setPollParticipant(made);
    return made;
  }();
  return *loop;
}

GlibLoop::GlibLoop() : context_(g_main_context_default()) {
  // GLib requires the thread that prepares, queries, checks and dispatches a context to own it.
  if (!g_main_context_acquire(context_))
    throw std::runtime_error("GLib's default main context belongs to another thread");
}

GlibLoop::~GlibLoop() {
  g_main_context_release(context_);
}

int GlibLoop::preparePoll(std::vector<pollfd>& fds) {
  prepared_ = true;
  const bool ready = g_main_context_prepare(context_, &maxPriority_);
  int timeout = -1;
  for (;;) {
    // The query returns how many records it needs even when they don't fit: with room for 0 and 3
    // needed, the buffer grows to 3 and the query runs again.
    const int wanted = g_main_context_query(context_, maxPriority_, &timeout,
                                            reinterpret_cast<GPollFD*>(scratch_.data()),
                                            static_cast<int>(scratch_.size()));
    if (wanted <= static_cast<int>(scratch_.size())) {
      scratch_.resize(static_cast<size_t>(wanted));
      break;
    }
    scratch_.resize(static_cast<size_t>(wanted));
  }
  fds.insert(fds.end(), scratch_.begin(), scratch_.end());
  return ready ? 0 : timeout;
}

bool GlibLoop::dispatchPoll(std::span<pollfd> fds) {
  if (!prepared_) return false;
  // Cleared before dispatching, as a dispatched callback may call `iterate`, which prepares anew.
  prepared_ = false;
  const bool ready = g_main_context_check(
      context_, maxPriority_, reinterpret_cast<GPollFD*>(fds.data()), static_cast<int>(fds.size()));
  if (ready) g_main_context_dispatch(context_);
  return ready;
}

void GlibLoop::iterate(int timeoutMs) {
  std::vector<pollfd> fds;
  const int allowed = preparePoll(fds);
  const int wait =
      allowed < 0 ? timeoutMs : (timeoutMs < 0 ? allowed : std::min(allowed, timeoutMs));
  if (g_poll(reinterpret_cast<GPollFD*>(fds.data()), static_cast<guint>(fds.size()), wait) < 0)
    for (pollfd& fd : fds) fd.revents = 0;
  dispatchPoll(fds);
}

}  // namespace platform
