#include "platform/webkit/ServedFiles.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include "platform/foundation/LocalFolders.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/String.h"
#include "platform/foundation/ThreadChecker.h"

namespace platform {

namespace {

// The largest file of a served folder a page may load.
constexpr uintmax_t kMaxLocalFile = 64 * 1024 * 1024;
// What one page may have of served files at once: the engine streams each file from its
// descriptor off the main thread, so these bound the open descriptors and what the engine
// buffers. Requests past them wait their turn; past the waiting bound they fail as missing.
constexpr int kLocalFilesOpenPerPage = 6;
constexpr uintmax_t kLocalBytesOpenPerPage = 64 * 1024 * 1024;
constexpr size_t kLocalFilesWaitingPerPage = 1024;

// The views' served files by the engine's page id: what the streams' posts find.
std::map<uint64_t, ServedFiles*>& servedPages() {
  static std::map<uint64_t, ServedFiles*> pages;
  return pages;
}

void failAsMissing(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

ServedFiles::ServedFiles(WebView& view, WebKitWebView* engineView, uint64_t page)
    : webView_(view), view_(engineView), pageId_(page) {
  OMBRIX_CHECK_MAIN_THREAD();
  servedPages()[pageId_] = this;
}

ServedFiles::~ServedFiles() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (memoryListener_) handedSource_->removeMemoryListener(memoryListener_);
  uint64_t back = 0;
  {
    MutexLock lock(handed_->mutex);
    handed_->ended = true;
    back = handed_->unreserve(handed_->reserved);  // whatever the page's process holds goes
  }
  giveBack(handedSource_, back);
  handed_->room.notifyAll();
  for (WaitingFile& waiting : localFiles_.waiting) failAsMissing(waiting.request.object);
  servedPages().erase(pageId_);
}

// A page's request for a file of a served folder: answered by the page's view. Requests of
// no view of ours (a worker's, a download's) find nothing.
void ServedFiles::onRequest(WebKitURISchemeRequest* request, void*) {
  OMBRIX_CHECK_MAIN_THREAD();
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const auto it =
      view ? servedPages().find(webkit_web_view_get_page_id(view)) : servedPages().end();
  if (it == servedPages().end()) return failAsMissing(request);
  it->second->requestLocalFile(request);
}

void ServedFiles::documentCommitted(std::string uri) {
  OMBRIX_CHECK_MAIN_THREAD();
  ++commits_;
  committedURI_ = std::move(uri);
}

void ServedFiles::documentGone() {
  OMBRIX_CHECK_MAIN_THREAD();
  committedURI_.clear();
  ++commits_;
}

uint64_t ServedFiles::handedAtMost() const {
  OMBRIX_CHECK_MAIN_THREAD();
  MutexLock lock(handed_->mutex);
  return handed_->most;
}

void ServedFiles::requestLocalFile(WebKitURISchemeRequest* request) {
  // The document that asks decides, for each of its frames: a folder of the view's answers the
  // documents it belongs to, and for any other its files are as missing as those that do not
  // exist.
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::optional<URL> file = uri ? URL::parse(fromUtf8(uri)) : std::nullopt;
  const std::optional<URL> document = uri ? askingDocument(uri) : std::nullopt;
  if (!file || !document || !webView().mayGetFile(*file, *document) ||
      localFiles_.waiting.size() >= kLocalFilesWaitingPerPage)
    return failAsMissing(request);
  localFiles_.waiting.push_back(
      {GObjectRef<WebKitURISchemeRequest>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
       *document, commits_});
  openLocalFiles();
}

std::optional<URL> ServedFiles::askingDocument(const std::string& file) const {
  // The page itself, asked for as the load under way: the document it will be.
  const char* loading = webkit_web_view_get_uri(view_);
  if (loading && file == loading) return URL::parse(fromUtf8(file));
  if (committedURI_.empty()) return std::nullopt;
  return URL::parse(fromUtf8(committedURI_));
}

void ServedFiles::openLocalFiles() {
  while (!localFiles_.waiting.empty() && localFiles_.open < kLocalFilesOpenPerPage) {
    const WaitingFile waiting = localFiles_.waiting.front();
    const GObjectRef<WebKitURISchemeRequest>& request = waiting.request;
    const char* uri = webkit_uri_scheme_request_get_uri(request.object);
    const std::optional<URL> address = uri ? URL::parse(fromUtf8(uri)) : std::nullopt;
    // Asked again: the document that asked may be gone since the request waited, or the
    // folder no longer served.
    const bool answered =
        address && waiting.commits == commits_ && webView().mayGetFile(*address, waiting.document);
    const std::optional<std::filesystem::path> file =
        answered ? LocalFolders::fileAt(*address) : std::nullopt;
    // Without waiting: a file swapped for a pipe since it was resolved is refused below, not
    // waited on.
    const int fd = file ? ::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) : -1;
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<uintmax_t>(status.st_size) > kMaxLocalFile) {
      if (fd >= 0) ::close(fd);
      localFiles_.waiting.pop_front();
      failAsMissing(request.object);
      continue;
    }
    const auto size = static_cast<uintmax_t>(status.st_size);
    if (localFiles_.open > 0 && localFiles_.bytes + size > kLocalBytesOpenPerPage) {
      ::close(fd);
      return;  // its turn comes when a stream ends
    }
    localFiles_.waiting.pop_front();
    ++localFiles_.open;
    localFiles_.bytes += size;
    if (!handedSource_) {
      // The reads that wait for the source's memory look again whenever it is given back.
      handedSource_ = webView().sourceAllowance();
      {
        MutexLock lock(handed_->mutex);
        handed_->allowance = handedSource_;
      }
      memoryListener_ =
          handedSource_->addMemoryListener([weak = std::weak_ptr<HandedBytes>(handed_)] {
            if (const std::shared_ptr<HandedBytes> handed = weak.lock()) {
              {
                MutexLock lock(handed->mutex);
                ++handed->givenBack;
              }
              handed->room.notifyAll();
            }
          });
    }
    // Read by the engine as the page takes it, on GIO's worker threads (a file's descriptor
    // is never pollable): nothing of it is read here.
    GInputStream* stream = exactLengthStream(g_unix_input_stream_new(fd, TRUE), size, pageId_,
                                             handed_, confirmHandedOf);
    struct Closed {
      uint64_t page;
      uintmax_t size;
    };
    // The last reference may go on a worker thread: the count is mended on the main loop.
    g_object_weak_ref(
        G_OBJECT(stream),
        [](gpointer data, GObject*) {
          const Closed closed = *static_cast<Closed*>(data);
          delete static_cast<Closed*>(data);
          postToMainThread([closed] {
            const auto it = servedPages().find(closed.page);
            if (it != servedPages().end()) it->second->localFileClosed(closed.size);
          });
        },
        new Closed{pageId_, size});
    // Typed by the file's name where the name tells (the engine sniffs the rest: cached files
    // are named by a digest).
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(file->filename().c_str(), nullptr, 0, &uncertain);
    gchar* mime = uncertain || !type ? nullptr : g_content_type_get_mime_type(type);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    if (mime) webkit_uri_scheme_response_set_content_type(response, mime);
    // Never kept by the engine's caches: a later document asking for the same address is
    // answered by this check again, not from the memory of an earlier one.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes them
    webkit_uri_scheme_request_finish_with_response(request.object, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_free(mime);
    g_free(type);
  }
}

void ServedFiles::confirmHandedOf(uint64_t page) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto it = servedPages().find(page);
  if (it != servedPages().end()) it->second->confirmHanded();
}

void ServedFiles::confirmHanded() {
  if (confirmingHanded_) return;  // its answer asks again
  uint64_t upTo = 0;
  {
    MutexLock lock(handed_->mutex);
    if (handed_->taken == handed_->handed) {
      handed_->confirming = false;
      return;
    }
    upTo = handed_->handed;
  }
  confirmingHanded_ = true;
  // Any question the page's process answers in turn will do: this one runs no page script, so
  // a page that loops only keeps its own files waiting.
  struct Asked {
    uint64_t page;
    uint64_t upTo;
  };
  webkit_web_view_can_execute_editing_command(
      view_, WEBKIT_EDITING_COMMAND_COPY, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
        GErrorHolder error;  // a process that ended took everything with it
        webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(source), result,
                                                           &error.error);
        const auto it = servedPages().find(asked->page);
        if (it != servedPages().end()) it->second->handedTaken(asked->upTo);
      },
      new Asked{pageId_, upTo});
}

void ServedFiles::handedTaken(uint64_t upTo) {
  OMBRIX_CHECK_MAIN_THREAD();
  confirmingHanded_ = false;
  uint64_t back = 0;
  {
    MutexLock lock(handed_->mutex);
    if (upTo > handed_->taken) back = handed_->unreserve(upTo - handed_->taken);
    handed_->taken = std::max(handed_->taken, upTo);
  }
  giveBack(handedSource_, back);
  handed_->room.notifyAll();
  confirmHanded();
}

void ServedFiles::localFileClosed(uintmax_t size) {
  OMBRIX_CHECK_MAIN_THREAD();
  --localFiles_.open;
  localFiles_.bytes -= size;
  openLocalFiles();
}

}  // namespace platform
