#include "core/orbis/OBDialog.h"

#include <cctype>
#include <cstdlib>

#include "platform/foundation/Format.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/net/HttpUrl.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace ombrix {

using platform::Dictionary;
using platform::String;
using platform::URL;
using platform::Value;

namespace {

constexpr char kOBLoginPath[] = "/login.php";
constexpr char kOBFeedPath[] = "/connect/prompt_feed.php";
constexpr char16_t kOBScheme[] = u"obconnect";

std::string obWebURL(const char* path) {
  return "http://" + OBSession::loginHost() + path;
}

std::string obQueryText(const Value& value) {
  return platform::toUtf8(value.isString() ? value.string() : value.description());
}

// A JSON string literal of the text.
String obJsonQuoted(const String& text) {
  String out = u"\"";
  for (char16_t c : text) {
    switch (c) {
      case u'"':
        out += u"\\\"";
        break;
      case u'\\':
        out += u"\\\\";
        break;
      case u'\n':
        out += u"\\n";
        break;
      case u'\r':
        out += u"\\r";
        break;
      case u'\t':
        out += u"\\t";
        break;
      default:
        if (c < 0x20)
          out += platform::format("\\u%04x", static_cast<int>(c));
        else
          out += c;
    }
  }
  return out + u"\"";
}

}  // namespace

// OBDialog

OBDialog::OBDialog(std::shared_ptr<OBSession> session)
    : session_(session
                   ? std::move(session)
                   : (OBSession::session() ? OBSession::session()->shared_from_this() : nullptr)),
      webView_(std::make_shared<platform::WebView>()),
      titleLabel_(std::make_shared<platform::Label>()),
      closeButton_(std::make_shared<platform::Control>()) {
  titleLabel_->setText(kDefaultTitle);
  webView_->setDelegate(this);
  closeButton_->addAction([this](platform::Control&) { cancel(); },
                          platform::ControlEvents::TouchUpInside);
}

OBDialog::~OBDialog() {
  webView_->setDelegate(nullptr);
}

void OBDialog::show() {
  addSubview(titleLabel_);
  addSubview(closeButton_);
  addSubview(webView_);
  load();
  platform::Application& app = platform::Application::shared();
  platform::Window* window = app.keyWindow();
  if (!window && !app.windows().empty()) window = app.windows().front();
  if (window) {
    const platform::Rect bounds = window->bounds();
    setFrame(platform::Rect{10, 10, bounds.size.width - 20, bounds.size.height - 20});
    window->addSubview(shared_from_this());
  }
  const float titleHeight = 22;  // the title bar: a 14-point bold line and its margins
  const float width = frame().size.width - 22;
  titleLabel_->setFrame(platform::Rect{26, 10, width - (titleHeight + 16), titleHeight});
  closeButton_->setFrame(
      platform::Rect{frame().size.width - (titleHeight + 10), 10, titleHeight, titleHeight});
  webView_->setFrame(
      platform::Rect{11, 10 + titleHeight, width, frame().size.height - (titleHeight + 21)});
  dialogWillAppear();
}

void OBDialog::dismissWithSuccess(bool success, bool /*animated*/) {
  if (delegate_) {
    if (success)
      delegate_->dialogDidSucceed(*this);
    else
      delegate_->dialogDidCancel(*this);
  }
  finishDismissal();
}

void OBDialog::dismissWithError(const platform::Error& error, bool /*animated*/) {
  if (delegate_) delegate_->dialogDidFailWithError(*this, error);
  finishDismissal();
}

void OBDialog::finishDismissal() {
  dialogWillDisappear();
  loadingURL_.reset();
  // The window may hold the last reference: nothing of the dialog is touched after this.
  removeFromSuperview();
}

void OBDialog::loadURL(const std::string& url, const std::string& method, const Dictionary& get,
                       const Dictionary& post) {
  const std::string host = OBSession::loginHost();
  if (auto cookieURL = platform::HttpUrl::parse("http://" + host + "/"))
    session_->httpClient().cookieStore()->setCookiesFromResponse(
        *cookieURL, {"test_cookie=1; domain=" + host + "; path=/"});
  std::string address = url;
  if (!get.empty()) {
    address += '?';
    bool first = true;
    for (const auto& [name, value] : get) {
      if (!first) address += '&';
      first = false;
      address +=
          obQueryText(name) + "=" +
          platform::percentEscape(std::string_view(obQueryText(value)), "!#$&'()*+,/:;=?@[]%");
    }
  }
  std::optional<URL> parsed = URL::parse(platform::fromUtf8(address));
  if (!parsed) return;
  loadingURL_ = *parsed;
  platform::WebRequest request(*parsed);
  if (!method.empty()) request.method = method;
  std::string lower = method;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "post") {
    request.method = "POST";
    request.headers.set("Content-Type",
                        std::string("multipart/form-data; boundary=") + OBRequest::kStringBoundary);
    if (!post.empty()) {
      const std::string first = std::string("--") + OBRequest::kStringBoundary + "\r\n";
      request.body.assign(first.begin(), first.end());
      appendFormParts(request.body, post);
      // Closed like the REST bodies: the last boundary line ends the form.
      request.body.resize(request.body.size() - 2);
      request.body.insert(request.body.end(), {'-', '-', '\r', '\n'});
    }
  }
  webView_->loadRequest(request);
}

std::optional<String> OBDialog::queryParameter(const URL& url, platform::StringView name) {
  const String& query = url.query();
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find(u'&', start);
    if (end == String::npos) end = query.size();
    const platform::StringView pair(query.data() + start, end - start);
    const size_t equals = pair.find(u'=');
    if (equals != platform::StringView::npos && pair.substr(0, equals) == name)
      return String(pair.substr(equals + 1));
    start = end + 1;
  }
  return std::nullopt;
}

bool OBDialog::webViewShouldStartLoadWithRequestNavigationType(
    platform::WebView& /*webView*/, platform::WebRequest& request,
    platform::WebViewNavigationType type) {
  const URL& url = request.url;
  if (url.scheme() == kOBScheme) {
    // The resource specifier: what follows "obconnect:".
    const String whole = url.absoluteString();
    const String rest = whole.substr(std::size(kOBScheme));
    if (rest == u"cancel")
      dismissWithSuccess(false, true);
    else
      dialogDidSucceed(url);
    return false;
  }
  if ((loadingURL_ && url == *loadingURL_) || type != platform::WebViewNavigationType::LinkClicked)
    return true;
  if (!delegate_ || delegate_->dialogShouldOpenURLInExternalBrowser(*this, url))
    platform::Application::shared().openURL(url.absoluteString());
  return false;
}

void OBDialog::webViewDidFinishLoad(platform::WebView& webView) {
  setTitle(webView.stringByEvaluatingJavaScriptFromString(u"document.title"));
}

void OBDialog::webViewDidFailLoadWithError(platform::WebView& /*webView*/,
                                           const std::optional<platform::Error>& error) {
  // 102: the dialog itself interrupted the load (an obconnect address it refused).
  if (error && error->domain() == u"WebKitErrorDomain" && error->code() == 102) return;
  dismissWithError(error.value_or(platform::Error(u"WebKitErrorDomain", 0, u"load failed")), true);
}

void OBDialog::dialogDidSucceed(const URL& /*url*/) {
  dismissWithSuccess(true, true);
}

// OBLoginDialog

void OBLoginDialog::load() {
  loadURL(obWebURL(kOBLoginPath), "GET",
          Dictionary{{u"obconnect", Value(String(u"1"))},
                     {u"connect_display", Value(String(u"touch"))},
                     {u"api_key", Value(session().apiKey())},
                     {u"next", Value(String(u"obconnect://success"))}},
          {});
}

void OBLoginDialog::dialogDidSucceed(const URL& url) {
  // The token is a parameter of the query, not any text that contains "auth_token=".
  std::optional<String> token = queryParameter(url, u"auth_token");
  if (!token) return;
  Dictionary params{{u"auth_token", Value(*token)}};
  if (session().apiSecret().empty()) params.set(u"generate_session_secret", Value(String(u"1")));
  getSessionRequest_ = OBRequest::requestWithSession(&session(), this);
  if (!session().getSessionProxy().empty())
    getSessionRequest_->post(session().getSessionProxy(), params);
  else
    getSessionRequest_->call(u"orbis.auth.getSession", params);
}

void OBLoginDialog::requestDidLoad(OBRequest& /*request*/, const Value& result) {
  auto text = [&](const char16_t* key) {
    const Value& v = result[Value(String(key))];
    return v.isString() ? v.string() : String();
  };
  // "uid" all 64 bits; "expires" whole: seconds since 1970 need more than a float's 24 bits.
  const std::string uidText = platform::toUtf8(text(u"uid"));
  const uint64_t uid = std::strtoull(uidText.c_str(), nullptr, 10);
  const std::string expiresText = platform::toUtf8(text(u"expires"));
  const double expires = std::strtod(expiresText.c_str(), nullptr);
  getSessionRequest_.reset();
  std::shared_ptr<OBSession> keep = sharedSession();
  keep->begin(uid, text(u"session_key"), text(u"secret"),
              expires != 0 ? std::optional<double>(expires) : std::nullopt);
  keep->resume();
  dismissWithSuccess(true, true);
}

void OBLoginDialog::requestDidFailWithError(OBRequest& /*request*/, const platform::Error& error) {
  getSessionRequest_.reset();
  dismissWithError(error, true);
}

void OBLoginDialog::dialogWillDisappear() {
  webView().stringByEvaluatingJavaScriptFromString(u"email.blur();");
  if (getSessionRequest_) getSessionRequest_->cancel();
}

// OBFeedDialog

String OBFeedDialog::feedInfo() const {
  std::vector<String> entries;
  if (templateBundleId_ != 0)
    entries.push_back(
        platform::format("\"template_id\": %lld", static_cast<long long>(templateBundleId_)));
  if (templateData_) entries.push_back(u"\"template_data\": " + *templateData_);
  if (bodyGeneral_) entries.push_back(u"\"body_general\": " + obJsonQuoted(*bodyGeneral_));
  String joined;
  for (const String& entry : entries) {
    if (!joined.empty()) joined += u",";
    joined += entry;
  }
  return u"{" + joined + u"}";
}

void OBFeedDialog::load() {
  loadURL(obWebURL(kOBFeedPath), "POST", Dictionary{{u"display", Value(String(u"touch"))}},
          Dictionary{{u"api_key", Value(session().apiKey())},
                     {u"session_key", Value(session().sessionKey())},
                     {u"preview", Value(String(u"1"))},
                     {u"callback", Value(String(u"obconnect:success"))},
                     {u"cancel", Value(String(u"obconnect:cancel"))},
                     {u"feed_target_type", Value(String(u"self_feed"))},
                     {u"feed_info", Value(feedInfo())}});
}

// OBLoginButton

OBLoginButton::OBLoginButton(const platform::Rect& frame)
    : platform::Control(frame), imageView_(std::make_shared<platform::View>()) {
  addAction([this](platform::Control&) { touchUpInside(); },
            platform::ControlEvents::TouchUpInside);
  setSession(OBSession::session());
}

OBLoginButton::~OBLoginButton() {
  if (session_) session_->removeDelegate(this);
}

void OBLoginButton::setStyle(int style) {
  style_ = style;
  updateImage();
}

void OBLoginButton::setSession(OBSession* session) {
  if (session_) session_->removeDelegate(this);
  session_ = session;
  if (session_) session_->addDelegate(this);
  updateImage();
}

std::string OBLoginButton::imageName() const {
  const bool down = isHighlighted();
  if (session_ && session_->isConnected())
    return down ? "OBConnect.bundle/images/logout_down.png" : "OBConnect.bundle/images/logout.png";
  if (style_ == 0)
    return down ? "OBConnect.bundle/images/login_down.png" : "OBConnect.bundle/images/login.png";
  if (style_ == 1)
    return down ? "OBConnect.bundle/images/login2_down.png" : "OBConnect.bundle/images/login2.png";
  return {};
}

void OBLoginButton::touchUpInside() {
  if (!session_) return;
  if (session_->isConnected()) {
    session_->logout();
    return;
  }
  auto dialog = std::make_shared<OBLoginDialog>(session_->shared_from_this());
  dialog->show();
}

void OBLoginButton::setHighlighted(bool highlighted) {
  platform::Control::setHighlighted(highlighted);
  updateImage();
}

void OBLoginButton::sessionDidLogin(OBSession& /*session*/, uint64_t /*uid*/) {
  updateImage();
}

void OBLoginButton::sessionDidLogout(OBSession& /*session*/) {
  updateImage();
}

void OBLoginButton::updateImage() {
  setNeedsDisplay();
}

}  // namespace ombrix
