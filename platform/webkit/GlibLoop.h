#pragma once
// GLib's default main context run inside the platform's run loop: before each poll the
// context is prepared and its descriptors and timeout join the loop's; after it the context
// is checked and dispatched. One thread serves both loops, so GTK and the web engine's
// callbacks arrive on the main thread between our own tasks, never inside them.
//
// Threads: main thread only.
#include <vector>

#include "platform/foundation/RunLoop.h"

typedef struct _GMainContext GMainContext;

namespace platform {

class GlibLoop final : public RunLoop::PollParticipant {
 public:
  // The main loop's driver, made and installed on first use (on the main thread).
  static GlibLoop& main();

  ~GlibLoop() override;

  // Runs one iteration of GLib's context alone, waiting up to `timeoutMs` (negative: no
  // limit). For waits that must not run the platform loop's own tasks (a nested
  // evaluation): GLib sources are dispatched, our posted work waits for the outer loop.
  void iterate(int timeoutMs);

  // --- RunLoop::PollParticipant
  int preparePoll(std::vector<pollfd>& fds) override;
  bool dispatchPoll(std::span<pollfd> fds) override;

 private:
  GlibLoop();

  GMainContext* context_;
  int maxPriority_ = 0;
  bool prepared_ = false;
  std::vector<pollfd> scratch_;  // the context's descriptors, as it reports them
};

}  // namespace platform
