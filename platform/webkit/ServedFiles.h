#pragma once
// One view's files of served folders on their way to its page: the requests of the page (any of
// its frames) for them, judged for the document that asks, the streams open and those waiting
// their turn, and the round trips that confirm what the page's process has taken of what the
// streams handed the engine (ServedFileStream). At most 6 files and 64 MiB are open at once and
// 1024 requests wait (past that a file is missing); one file is at most 64 MiB.
//
// Threads: main thread only. The streams are read on GIO's worker threads (ServedFileStream);
// what they tell this side comes by a post to the main loop, found by the engine's page id.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/SourceAllowance.h"
#include "platform/foundation/URL.h"
#include "platform/ui/WebView.h"
#include "platform/webkit/GObjectRef.h"
#include "platform/webkit/ServedFileStream.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace platform {

class ServedFiles {
 public:
  // The served files of `view`, shown by the engine's `engineView` (page `page`); both outlive
  // this.
  ServedFiles(WebView& view, WebKitWebView* engineView, uint64_t page);
  // Requests still waiting fail as missing; reads that wait stop, and what the page's process
  // holds goes back to the source.
  ~ServedFiles();
  ServedFiles(const ServedFiles&) = delete;
  ServedFiles& operator=(const ServedFiles&) = delete;

  // The engine's request for a file of a served folder (its scheme's handler): answered by the
  // asking page's view; a request of no view of ours (a worker's, a download's) finds nothing.
  static void onRequest(WebKitURISchemeRequest* request, void*);

  // The page's main frame committed a document: its address as the engine committed it, empty
  // when that address is not the document's (a load was asked since the last one started).
  // Served files go by it, never by the view's address of the moment.
  void documentCommitted(std::string uri);
  // The page's document is gone (its process ended).
  void documentGone();

  // The most the streams have had handed to the engine and not yet taken at one time.
  uint64_t handedAtMost() const;

 private:
  // A request of this page (any of its frames) for a file of a served folder.
  void requestLocalFile(WebKitURISchemeRequest* request);
  // The document a request for the served file comes from: the document being loaded when the
  // file is the page itself, else the one the view committed last; absent when that is not
  // known.
  std::optional<URL> askingDocument(const std::string& file) const;
  void openLocalFiles();
  void localFileClosed(uintmax_t size);
  // Asks the page's process for a round trip, unless one is under way, while the streams have
  // handed the engine bytes not known taken; its answer confirms what was handed before it.
  void confirmHanded();
  // The same, for the page's served files: posted by the streams' reads.
  static void confirmHandedOf(uint64_t page);
  void handedTaken(uint64_t upTo);
  WebView& webView() const { return webView_; }

  WebView& webView_;
  WebKitWebView* view_;
  uint64_t pageId_;
  // The document the page's main frame runs: its address as the engine committed it, and a
  // count of commits.
  std::string committedURI_;
  uint64_t commits_ = 0;
  // Served files being streamed to the page, and the requests waiting for their turn.
  struct WaitingFile {
    GObjectRef<WebKitURISchemeRequest> request;
    URL document;      // the document that asked
    uint64_t commits;  // when it asked
  };
  struct LocalFiles {
    int open = 0;
    uintmax_t bytes = 0;
    std::deque<WaitingFile> waiting;
  } localFiles_;
  // What the streams handed the engine, and whether a round trip confirms it now.
  const std::shared_ptr<HandedBytes> handed_ = std::make_shared<HandedBytes>();
  bool confirmingHanded_ = false;
  // The source the served files are charged to, once one opens, and its listener's number.
  std::shared_ptr<SourceAllowance> handedSource_;
  uint64_t memoryListener_ = 0;
};

}  // namespace platform
