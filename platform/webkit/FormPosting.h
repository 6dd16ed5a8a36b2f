#pragma once
// Forms on the engine, which loads a request's address and header fields but never its body, and
// tells of a page's form its address, method and header fields but never its body:
// - a posted request goes as a page at its address that posts its fields as a form while it
//   loads (`postingPage`);
// - a page's form in a view that sends its forms itself has its body read back from the form's
//   document, in a script world of its own that page script neither sees nor changes
//   (`formContentManager`), then a piece at a time, each in the view's source's turn, its bytes
//   reserved on the source's memory (`FormBodyReader`). One form a view is read at a time: the
//   page's next submission replaces it, and a load that starts ends it, as each replaces the
//   form's navigation in the engine.
//
// Threads: main thread only (the form world's answers come on GLib's main context, which the
// main loop runs). `isPost` and `postingPage` only compute, on any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/WeakFactory.h"
#include "platform/net/FormBody.h"
#include "platform/ui/WebView.h"
#include "platform/webkit/GObjectRef.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace platform {

// Whether a request's method is POST, in any case.
bool isPost(std::string_view method);

// A page that posts the fields to the address while it loads: the engine loads a request's
// address and header fields, never its body, but it posts a form. Posted before the page has
// loaded, the form's answer takes the page's place in the history (going back does not post
// again). A file's bytes go as hexadecimal text, made into the file by the page's script.
std::string postingPage(const std::string& action, bool urlEncoded,
                        const std::vector<FormField>& fields);

// Every view's: the form world's script in each of its documents.
WebKitUserContentManager* formContentManager();

// A form's body being read.
struct FormRead;

// Reads the bodies of one view's forms from its page, for a view that sends its forms itself.
class FormBodyReader {
 public:
  // What the reader asks of the view's back-end.
  class Owner {
   public:
    // Counts the loads asked of the view: a form read for an earlier one is not wanted (the
    // page that sent it is on its way out).
    virtual uint64_t loadSerial() const = 0;
    // The body was read whole: asks the delegate about the request with it, and carries out
    // its answer.
    virtual void decideNavigation(const GObjectRef<WebKitPolicyDecision>& decision,
                                  WebRequest& request, WebViewNavigationType type,
                                  const std::string& uri) = 0;
    // The form to `uri` of the view's current load cannot be sent.
    virtual void formNotSent(const std::string& uri) = 0;

   protected:
    ~Owner() = default;
  };

  // `owner`, `view` and `engineView` (the engine's view showing it) outlive the reader.
  FormBodyReader(Owner& owner, WebView& view, WebKitWebView* engineView);
  ~FormBodyReader();
  FormBodyReader(const FormBodyReader&) = delete;
  FormBodyReader& operator=(const FormBodyReader&) = delete;

  // A form's navigation in a view that sends its forms itself: its body is read from the page
  // first, a piece at a time, each in its source's turn; until then the decision waits.
  void readFormBody(GObjectRef<WebKitPolicyDecision> decision, WebRequest request,
                    WebViewNavigationType type, const std::string& uri);
  // The view's page started a load: the form being read, whose navigation that load replaced,
  // is not sent, and its bytes go.
  void loadStarted();

 private:
  void formBodyMeasured(uint64_t id, const std::optional<std::string>& answer);
  void askFormPiece();
  void formPieceArrived(uint64_t id, const std::optional<std::string>& piece);
  // The form being read is not sent: logged with `why` unless absent.
  void endFormRead(const char* why);
  // The form being read, when its answers are still wanted.
  FormRead* formRead(uint64_t id) const;
  WebView& webView() const { return webView_; }

  Owner& owner_;
  WebView& webView_;
  WebKitWebView* view_;
  std::unique_ptr<FormRead> formRead_;
  uint64_t formReads_ = 0;
  friend struct WeakAccess;
  WeakFactory<FormBodyReader> weakFactory_{this};
};

}  // namespace platform
