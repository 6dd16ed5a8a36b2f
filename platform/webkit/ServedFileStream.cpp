#include "platform/webkit/ServedFileStream.h"

#include <chrono>
#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/webkit/WebKitEngine.h"

namespace platform {

namespace {

// What the engine may have been handed of one page's served files and not yet taken into
// the page's process. The engine reads a stream as fast as it can and queues each chunk for
// that process, whether or not the page still wants it: past this a stream's read waits.
// The same bytes are reserved on the view's source's memory allowance, so a source's many views
// hold at most that allowance together (256 MiB), each at most this.
constexpr uint64_t kLocalBytesHandedPerPage = kServedBytesHandedPerView;
// The most one read reserves and hands over at once.
constexpr uint64_t kLocalBytesReadAtOnce = kServedBytesReadAtOnce;
// The longest one read waits for room, woken each time there may be some: past it the page's
// process has taken nothing for longer than it may run a script at one go, or its source held
// its memory as long, and the file fails its load rather than hold a worker thread.
constexpr auto kLocalReadLongestWait = std::chrono::seconds(60);

// A served file's bytes, exactly as many as its answer declared: a file cut while it streams
// fails the load instead of passing for the whole file, and one that grew is read no further.
struct ExactLengthStream {
  GFilterInputStream parent;
  uint64_t left;
  uint64_t page;                         // the engine's id of the page it goes to
  std::shared_ptr<HandedBytes>* handed;  // owned
  void (*confirm)(uint64_t page);
};
struct ExactLengthStreamClass {
  GFilterInputStreamClass parent;
};
G_DEFINE_TYPE(ExactLengthStream, exact_length_stream, G_TYPE_FILTER_INPUT_STREAM)

gssize exactLengthRead(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                       GError** error) {
  OMBRIX_CHECK_NOT_MAIN_THREAD();
  auto* self = reinterpret_cast<ExactLengthStream*>(stream);
  if (self->left == 0) return 0;
  HandedBytes& handed = **self->handed;
  const uint64_t want = std::min<uint64_t>({count, self->left, kLocalBytesReadAtOnce});
  bool reserved = false;
  // A read the engine cancels (the page let the file go) stops waiting at once.
  const gulong cancelWake =
      cancellable
          ? g_cancellable_connect(cancellable, G_CALLBACK(+[](GCancellable*, gpointer data) {
                                    static_cast<HandedBytes*>(data)->wake();
                                  }),
                                  &handed, nullptr)
          : 0;
  bool timedOut = false;
  {
    // Room for this chunk: the page's process has taken enough of what went before, and the
    // view's source has the memory. Each look that finds none waits for one of them to change.
    const auto deadline = std::chrono::steady_clock::now() + kLocalReadLongestWait;
    MutexLock lock(handed.mutex);
    while (!handed.ended && !g_cancellable_is_cancelled(cancellable)) {
      if (handed.handed - handed.taken < kLocalBytesHandedPerPage) {
        if (!handed.allowance || handed.allowance->reserveMemory(want)) {
          handed.reserved += handed.allowance ? want : 0;
          reserved = handed.allowance != nullptr;
          break;
        }
      }
      const uint64_t taken = handed.taken, givenBack = handed.givenBack;
      const auto left = deadline - std::chrono::steady_clock::now();
      timedOut =
          left <= left.zero() || !handed.room.waitFor(lock, left, [&]() REQUIRES(handed.mutex) {
            return handed.ended || g_cancellable_is_cancelled(cancellable) ||
                   handed.taken != taken || handed.givenBack != givenBack;
          });
      if (timedOut) break;
    }
  }
  if (cancelWake) g_cancellable_disconnect(cancellable, cancelWake);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) {
    if (reserved) {
      std::shared_ptr<SourceAllowance> allowance;
      uint64_t back = 0;
      {
        MutexLock lock(handed.mutex);
        if (!handed.ended) back = handed.unreserve(want);
        allowance = handed.allowance;
      }
      giveBack(allowance, back);
    }
    return -1;
  }
  if (timedOut) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT,
                        "the page took nothing of the file for too long");
    return -1;
  }
  GInputStream* base = g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(stream));
  const gssize n = g_input_stream_read(base, buffer, want, cancellable, error);
  const uint64_t got = n > 0 ? static_cast<uint64_t>(n) : 0;
  bool ask = false;
  std::shared_ptr<SourceAllowance> allowance;
  uint64_t back = 0;
  {
    MutexLock lock(handed.mutex);
    // What was reserved and not read goes back at once; what was read until it is taken.
    if (reserved && !handed.ended) back = handed.unreserve(want - got);
    allowance = handed.allowance;
    handed.handed += got;
    handed.most = std::max(handed.most, handed.handed - handed.taken);
    ask = got > 0 && !handed.confirming && !handed.ended;
    if (ask) handed.confirming = true;
  }
  giveBack(allowance, back);
  if (n == 0) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT,
                        "the file ended before its length");
    return -1;
  }
  if (n > 0) {
    self->left -= got;
    if (ask) postToMainThread([page = self->page, confirm = self->confirm] { confirm(page); });
  }
  return n;
}

void exactLengthFinalize(GObject* object) {
  delete reinterpret_cast<ExactLengthStream*>(object)->handed;
  G_OBJECT_CLASS(exact_length_stream_parent_class)->finalize(object);
}

void exact_length_stream_class_init(ExactLengthStreamClass* type) {
  G_OBJECT_CLASS(type)->finalize = exactLengthFinalize;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(type);
  input->read_fn = exactLengthRead;
  // Skipped bytes are read and counted too (the filter's own skip would pass them by).
  input->skip = G_INPUT_STREAM_CLASS(g_type_class_peek(G_TYPE_INPUT_STREAM))->skip;
}

void exact_length_stream_init(ExactLengthStream* self) {
  self->left = 0;
  self->page = 0;
  self->handed = nullptr;
  self->confirm = nullptr;
}

}  // namespace

void giveBack(const std::shared_ptr<SourceAllowance>& allowance, uint64_t bytes) {
  if (allowance && bytes) allowance->releaseMemory(bytes);
}

GInputStream* exactLengthStream(GInputStream* base, uint64_t length, uint64_t page,
                                std::shared_ptr<HandedBytes> handed,
                                void (*confirm)(uint64_t page)) {
  auto* stream = static_cast<ExactLengthStream*>(
      g_object_new(exact_length_stream_get_type(), "base-stream", base, nullptr));
  g_object_unref(base);
  stream->left = length;
  stream->page = page;
  stream->handed = new std::shared_ptr<HandedBytes>(std::move(handed));
  stream->confirm = confirm;
  return G_INPUT_STREAM(stream);
}

}  // namespace platform
