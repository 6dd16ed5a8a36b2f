#pragma once
// A view that shows a web page: loads HTML text (with the address its relative references
// resolve against) or a request, stops, evaluates script synchronously, asks its delegate
// about every navigation, and exposes native objects to the page as window properties.
//
// The page itself is drawn and run by a back-end (WebViewBackend) chosen when the view is
// made: the scriptable host (ScriptedWebHost.h) unless a factory for another engine is
// installed. Everything a caller sees goes through WebView, so callers never name a back-end.
//
// Its first subview is the page's scroll view: native views added there scroll with the page.
//
// Threads: main thread only, like every view. Page script runs on the main thread too, so a
// window script object is called there.
// Ownership: the view owns its back-end and keeps each window script object alive while it
// is set; the delegate is not owned.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpMessage.h"
#include "platform/ui/ScrollView.h"

namespace platform {

class WebView;

// How a navigation came about; the numbers are the device's.
enum class WebViewNavigationType : int32_t {
  LinkClicked = 0,
  FormSubmitted = 1,
  BackForward = 2,
  Reload = 3,
  FormResubmitted = 4,
  Other = 5,
};

// Whose cookies and site data (local storage, databases, caches) a view's pages have. The
// client's own pages have the client's: one jar with its HTTP client's cookies. Every other view
// (an SDK's) has them apart from the client's: nothing its pages store reaches the client's
// pages or requests, and they read nothing the client's pages stored, whatever their address.
// Fixed when the view is made.
enum class WebViewSession : uint8_t {
  kApart,
  kClient,
};

// What a page asks to load: an address, and for a form its method, header fields and, in a view
// that sends its forms itself (WebView::sendsFormsItself), its body. The delegate may change it
// before it is loaded (header fields, the address).
struct WebRequest {
  // How a load treats cached copies. Ignoring the remote ones asks every cache on the way to
  // revalidate ("Cache-Control: no-cache", "Pragma: no-cache"); the others send nothing more.
  enum class CachePolicy : int32_t {
    kUseProtocolCachePolicy = 0,
    kReloadIgnoringLocalCacheData = 1,
    kReturnCacheDataElseLoad = 2,
    kReturnCacheDataDontLoad = 3,
    kReloadIgnoringLocalAndRemoteCacheData = 4,
  };

  URL url;
  std::string method = "GET";
  HttpHeaders headers;
  Data body;
  CachePolicy cachePolicy = CachePolicy::kUseProtocolCachePolicy;
  // Seconds without a byte of the answer after which the load fails as timed out (-1001).
  double timeoutInterval = HttpRequest::kDefaultTimeout;
  // For a navigation the delegate is asked about: a person's tap or key on the page started
  // it, not the page's script alone.
  bool userGesture = false;

  WebRequest() = default;
  explicit WebRequest(URL u) : url(std::move(u)) {}
  WebRequest(URL u, CachePolicy policy, double timeout)
      : url(std::move(u)), cachePolicy(policy), timeoutInterval(timeout) {}
  // The header fields a load sends: the request's own and those of its cache policy.
  HttpHeaders headersToSend() const;
  // The same request for the platform's HTTP client, carrying the cookies of `jar`.
  HttpRequest httpRequest(CookieJar jar) const;
};

// Told of the page's loads. A view without a delegate asks itself instead
// (WebView::shouldStartLoadWithoutDelegate), which by default loads everything.
class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  // Before every navigation (a string load too, with its base address or "about:blank"):
  // false refuses it. The request may be changed here. It carries the engine's "User-Agent".
  virtual bool webViewShouldStartLoadWithRequestNavigationType(WebView& /*webView*/,
                                                               WebRequest& /*request*/,
                                                               WebViewNavigationType /*type*/) {
    return true;
  }
  virtual void webViewDidStartLoad(WebView& /*webView*/) {}
  virtual void webViewDidFinishLoad(WebView& /*webView*/) {}
  // The error is absent where the failure has no error object to tell.
  virtual void webViewDidFailLoadWithError(WebView& /*webView*/,
                                           const std::optional<Error>& /*error*/) {}
};

// A native object that page script reaches as a window property. Script values are plain
// values: absent is undefined, then null, truth values, numbers, strings and arrays.
class ScriptObject {
 public:
  virtual ~ScriptObject() = default;
  // window.<object>.<name>(arguments...): the result, absent (undefined) when the object has
  // no method of that name.
  virtual Value invokeScriptMethod(StringView name, std::span<const Value> arguments) = 0;
  // window.<object>.<name>: absent when the object has no such property.
  virtual Value scriptProperty(StringView /*name*/) { return {}; }
  // The names scriptProperty answers, for engines that must tell a property read from a
  // method call before asking: every other name is taken as a method.
  virtual std::vector<String> scriptPropertyNames() const { return {}; }
};

// The engine behind a web view. A back-end loads and runs pages and reports through the
// protected calls, which reach the web view's delegate.
class WebViewBackend {
 public:
  explicit WebViewBackend(WebView& view) : view_(view) {}
  virtual ~WebViewBackend() = default;
  WebViewBackend(const WebViewBackend&) = delete;
  WebViewBackend& operator=(const WebViewBackend&) = delete;

  // baseURL absent: the page has no address of its own ("about:blank").
  virtual void loadHTMLString(const String& html, const std::optional<URL>& baseURL) = 0;
  // Bytes of that MIME type and text encoding. By default a text type is decoded and loaded
  // as text, and anything else as an empty page; an engine that shows other types overrides.
  virtual void loadData(const Data& data, const std::string& mimeType,
                        const std::string& textEncodingName, const std::optional<URL>& baseURL);
  virtual void loadRequest(const WebRequest& request) = 0;
  // Stops what is loading; the page shown stays. No delegate call follows for that load.
  virtual void stopLoading() = 0;
  virtual bool isLoading() const = 0;
  // The request of the page shown (or being loaded), absent before the first load.
  virtual std::optional<WebRequest> request() const = 0;
  // The result as text: "" for undefined, for a value without text, and for a script error.
  virtual String evaluateScript(const String& script) = 0;
  // The page history: whether there is a page before (after) the one shown, and going there.
  // A back-end without a history answers false and does nothing.
  virtual bool canGoBack() const { return false; }
  virtual bool canGoForward() const { return false; }
  virtual void goBack() {}
  virtual void goForward() {}
  // The view's window script objects changed (set or removed): an engine that mirrors them
  // into the page updates the page shown.
  virtual void windowScriptObjectsChanged(const String& /*name*/) {}
  // Draws the page shown into the view's bounds; a back-end that draws nothing leaves the
  // view's background.
  virtual void drawPage(GraphicsContext& /*context*/, const Rect& /*bounds*/) {}
  // The "User-Agent" the engine sends with its requests; every request the delegate is asked
  // about carries it unless the request names its own. Empty: none is added.
  virtual std::string userAgent() const { return {}; }

 protected:
  WebView& webView() const { return view_; }
  // Reports to the view's delegate; the view is kept alive for the length of the call.
  bool shouldStartLoad(WebRequest& request, WebViewNavigationType type);
  void didStartLoad();
  void didFinishLoad();
  void didFailLoad(const std::optional<Error>& error);

 private:
  // The view's served-folder rule, with a console line for a document it refuses.
  bool mayShowDocumentAt(const URL& address) const;

  WebView& view_;
};

class WebView : public View {
 public:
  using BackendFactory = std::function<std::unique_ptr<WebViewBackend>(WebView&)>;

  WebView();
  explicit WebView(const Rect& frame);
  // On the back-end the factory makes, whatever the process-wide factory says.
  WebView(const Rect& frame, const BackendFactory& factory);
  // With the session's cookies and site data (the client's pages' views ask for the client's).
  WebView(const Rect& frame, WebViewSession session);
  ~WebView() override;
  const char* className() const override { return "WebView"; }
  void drawRect(GraphicsContext& context, const Rect& rect) override;

  // Loads the text as the page; relative references resolve against baseURL, or, without
  // one, against an address of the engine's own (the device's "applewebdata://<id>/").
  void loadHTMLString(const String& html, const std::optional<URL>& baseURL);
  // Loads the bytes as a page of that MIME type ("text/html", "image/png") in that text
  // encoding ("utf-8", "iso-8859-1"; empty: UTF-8); an image shows as the page.
  void loadData(const Data& data, const std::string& mimeType, const std::string& textEncodingName,
                const std::optional<URL>& baseURL);
  // Text in the named encoding: Latin-1 for "iso-8859-1", "latin1" and "us-ascii", else UTF-8.
  static String decodeText(const Data& data, const std::string& textEncodingName);
  void loadRequest(const WebRequest& request);
  virtual void stopLoading();
  bool isLoading() const;
  std::optional<WebRequest> request() const;
  bool canGoBack() const;
  bool canGoForward() const;
  void goBack();
  void goForward();
  String stringByEvaluatingJavaScriptFromString(const String& script);

  // Not owned: the delegate clears itself before it goes.
  WebViewDelegate* delegate() const { return delegate_; }
  void setDelegate(WebViewDelegate* delegate) { delegate_ = delegate; }
  // Whether pages are zoomed to the view's width (kept for the back-end; the scripted host
  // lays pages out at the view's width either way).
  bool scalesPageToFit() const { return scalesPageToFit_; }
  void setScalesPageToFit(bool scales) { scalesPageToFit_ = scales; }
  // On: telephone numbers in the text of each page loaded become call links ("tel:" and the
  // number's digits). Off by default: no page of the client asks for it but the ad landing.
  bool detectsPhoneNumbers() const { return detectsPhoneNumbers_; }
  void setDetectsPhoneNumbers(bool detects) { detectsPhoneNumbers_ = detects; }
  // The call links of the telephone numbers in text: runs of digits, blanks, ".", "-" and
  // parentheses, perhaps after a "+", from a digit to a digit, of 7 to 15 digits.
  static std::vector<String> phoneNumberLinks(StringView text);
  // The page script that turns a page's numbers into those links (text outside links).
  static const char* phoneNumberLinkScript();

  // The served folders (LocalFolders) whose documents the view may show, named by whoever makes
  // it; none by default. A document of a folder has that folder's origin and so reaches every
  // file in it: a navigation to another folder's address is refused before the delegate is
  // asked (and after it, should the delegate send it there), and an engine gives a document of
  // another folder none of its files.
  void setServedFolders(std::vector<String> names) { servedFolders_ = std::move(names); }
  const std::vector<String>& servedFolders() const { return servedFolders_; }
  // Whether the view may show a document at the address: any but one of a served folder that
  // is not the view's.
  bool mayShowDocumentAt(const URL& address) const;
  // Whether a document at `document` shown in this view gets the served file at `file`: the
  // file's folder is one of the view's, the view may show the document, and the folder answers
  // that document. Whatever its document's address, a view gets no file of a folder it was not
  // given.
  bool mayGetFile(const URL& file, const URL& document) const;
  WebViewSession session() const { return session_; }
  // The outside source whose pages the view shows: what they make the client hold is charged
  // to its allowance (the bytes of served files handed to the engine and not yet taken among
  // them), so many views of one source share one allowance. Given by whoever makes the view,
  // before its first load; without one, our pages' (OutsideSource::pages()) for a view of
  // the client's session, else the one of SDK views no SDK named (OutsideSource::sdkViews()).
  void setSourceAllowance(std::shared_ptr<SourceAllowance> allowance) {
    sourceAllowance_ = std::move(allowance);
  }
  std::shared_ptr<SourceAllowance> sourceAllowance() const;
  // Whether the view's delegate sends its pages' forms itself (it refuses the page's post and
  // loads the request it was asked about). Only then is a form's body read from the page for the
  // delegate, charged to the view's source; any other view's delegate is told a form's address,
  // method and header fields, and the page's engine posts the body it holds. Off by default; set
  // by whoever makes the view.
  void setSendsFormsItself(bool sends) { sendsFormsItself_ = sends; }
  bool sendsFormsItself() const { return sendsFormsItself_; }

  // window.<name> for page script; null removes it.
  void setWindowScriptObject(const String& name, std::shared_ptr<ScriptObject> object);
  void removeWindowScriptObject(const String& name) { setWindowScriptObject(name, nullptr); }
  std::shared_ptr<ScriptObject> windowScriptObject(StringView name) const;
  const std::map<String, std::shared_ptr<ScriptObject>, std::less<>>& windowScriptObjects() const {
    return scriptObjects_;
  }

  // The page's scroll view (the first subview).
  ScrollView& scrollView() const { return *scrollView_; }

  WebViewBackend& backend() const { return *backend_; }
  // The back-end of views made from now on; an empty factory restores the scriptable host.
  static void setBackendFactory(BackendFactory factory);

 protected:
  // Before a navigation while the view has no delegate: false refuses it.
  virtual bool shouldStartLoadWithoutDelegate(const WebRequest& /*request*/,
                                              WebViewNavigationType /*type*/) {
    return true;
  }

 private:
  friend class WebViewBackend;
  void setUp(const BackendFactory* factory = nullptr);

  WebViewDelegate* delegate_ = nullptr;
  bool scalesPageToFit_ = false;
  bool detectsPhoneNumbers_ = false;
  bool sendsFormsItself_ = false;
  WebViewSession session_ = WebViewSession::kApart;
  std::vector<String> servedFolders_;
  std::shared_ptr<SourceAllowance> sourceAllowance_;
  std::shared_ptr<ScrollView> scrollView_;
  std::map<String, std::shared_ptr<ScriptObject>, std::less<>> scriptObjects_;
  std::unique_ptr<WebViewBackend> backend_;
};

}  // namespace platform
