/*
 * Builds, signs, sends and decodes Orbis REST calls. call() or post() fills in the URL, method and
 * parameters, then hands the request to the session, whose pacer starts it at once or later
 * through connect(). The HTTP callbacks gather the body in responseText_, and at the end
 * handleResponseData() turns it into a value or an error for the delegate. An empty method_ marks
 * a plain GET, which connect() and description() both rely on.
 */
#include "core/orbis/OBSession.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/net/Md5.h"
#include "platform/net/SignedForm.h"
#include "platform/xml/XmlElement.h"
#include "platform/xml/XmlValues.h"

namespace ombrix {

using platform::Data;
using platform::Dictionary;
using platform::String;
using platform::Value;

namespace {

// Both call() and signatureBase() ask this, so a method's parameters and the secret that signs
// them change together: these methods carry no session key and sign with the API secret.
bool isSpecialOrbisMethod(const String& method) {
  return method == u"orbis.auth.getSession" || method == u"orbis.auth.createToken";
}

// Names and values in a query: everything but the unreserved characters is escaped.
std::string orbisQueryEscape(const std::string& text) {
  // The percent sign is in the set too, so text must come in unescaped: "50%" becomes "50%25", and
  // a ready-made "%20" would become "%2520".
  return platform::percentEscape(std::string_view(text), "!#$&'()*+,/:;=?@[]%");
}

}  // namespace

std::variant<Value, platform::Error> parseXMLResponse(const Data& data) {
  std::string message;
  std::optional<platform::xml::XmlElement> root = platform::xml::parseXml(data, &message);
  if (!root)
    return platform::Error(u"OrbisXMLErrorDomain", 1,
                           platform::fromUtf8(message.empty() ? "unreadable XML" : message));
  Value value = platform::xml::replyValueOf(*root);
  // An error reply is well-formed XML, so it shows only in the root element's name, which is why
  // the name is passed along with the converted value.
  if (std::optional<platform::Error> error =
          platform::xml::replyErrorOf(root->name, value, platform::fromUtf8(OBSession::apiHost())))
    return *std::move(error);
  return value;
}

// With a null argument and no shared session, session_ stays empty; call(), post() and connect()
// then return without telling the delegate.
OBRequest::OBRequest(OBSession* session, OBRequestDelegate* delegate) : delegate_(delegate) {
  if (!session) session = OBSession::session();
  if (session) session_ = session->weak_from_this();
}

std::unique_ptr<OBRequest> OBRequest::requestWithSession(OBSession* session,
                                                         OBRequestDelegate* delegate) {
  // The constructor is private, out of reach of std::make_unique, hence the plain new.
  return std::unique_ptr<OBRequest>(new OBRequest(session, delegate));
}

// The pacer keeps a bare pointer to a queued request, which would dangle without this. If the
// session is already gone, its queue went with it.
OBRequest::~OBRequest() {
  if (auto session = session_.lock()) session->forget(*this);
}

void OBRequest::call(const String& method, const Dictionary& params, Images images) {
  auto session = session_.lock();
  if (!session) return;
  url_ = OBSession::apiURL();
  method_ = method;
  params_ = params;
  images_ = std::move(images);
  // These are set on the copy after the caller's parameters, so a caller's own "method" or
  // "api_key" does not survive.
  params_.set(u"method", Value(method));
  params_.set(u"api_key", Value(session->apiKey()));
  params_.set(u"v", Value(platform::fromAscii(OBSession::kAPIVersion)));
  params_.set(u"format", Value(platform::fromAscii(OBSession::kAPIFormat)));
  if (!isSpecialOrbisMethod(method)) {
    // Without a session key the server could only refuse the call: it never goes out.
    if (!session->isConnected()) {
      if (delegate_)
        delegate_->requestDidFailWithError(
            *this, platform::Error(u"OrbisConnectErrorDomain", 1, u"the session is not connected"));
      return;
    }
    params_.set(u"session_key", Value(session->sessionKey()));
    // Wall-clock time printed without decimals: 1700000000.6 gives "1700000001".
    params_.set(u"call_id", Value(platform::format("%.0f", platform::Clock::shared().now())));
    // Goes along exactly when signatureBase() picks the session secret for such a method; the two
    // conditions have to stay in step.
    if (!session->sessionSecret().empty()) params_.set(u"ss", Value(String(u"1")));
  }
  // The signature covers params_, method_ and the image names, so it comes after every other
  // parameter. Anything set later would not be signed.
  params_.set(u"sig", Value(platform::fromAscii(generateSig())));
  // The request may connect within this call or wait in the queue, so the caller has to keep it
  // alive after call() returns.
  session->send(*this);
}

void OBRequest::post(const std::string& url, const Dictionary& params) {
  auto session = session_.lock();
  if (!session) return;
  url_ = url;
  method_.clear();
  params_ = params;
  images_.clear();
  session->send(*this);
}

std::string OBRequest::signatureBase() const {
  auto session = session_.lock();
  // Special methods sign with the API secret; others with the session secret when there is one.
  const bool apiSecret =
      !session || isSpecialOrbisMethod(method_) || session->sessionSecret().empty();
  // The result ends with this secret in clear text, so it does not belong in a log. Once the
  // session is gone the secret is empty.
  const std::string secret =
      !session ? std::string()
               : platform::toUtf8(apiSecret ? session->apiSecret() : session->sessionSecret());
  std::vector<String> imageNames;
  for (const auto& [name, image] : images_) imageNames.push_back(name);
  return platform::signatureText(params_, secret, imageNames, u"sig");
}

std::string OBRequest::generateSig() const {
  return platform::md5Hex(signatureBase());
}

std::string OBRequest::generateGetURL() const {
  if (params_.empty()) return url_;
  std::string url = url_;
  url += url.find('?') == std::string::npos ? '?' : '&';
  bool first = true;
  for (const auto& [key, value] : params_) {
    if (!first) url += '&';
    first = false;
    url += orbisQueryEscape(platform::formText(key)) + "=" +
           orbisQueryEscape(platform::formText(value));
  }
  return url;
}

Data OBRequest::generatePostBody() const {
  platform::MultipartForm form(kStringBoundary);
  form.addFields(params_);
  for (const auto& [name, image] : images_) {
    std::optional<Data> jpeg = image ? image->jpegData(kJpegQuality) : std::nullopt;
    if (jpeg) form.addFile("photo", "image/jpeg", *jpeg);  // never sent empty
  }
  return form.finish();
}

// A second call while a connection is open does nothing. The delegate hears requestLoading before
// the connection exists, so loading() is still false there, and it must not destroy the request,
// whose members are read next.
void OBRequest::connect() {
  auto session = session_.lock();
  if (!session || connection_) return;
  if (delegate_) delegate_->requestLoading(*this);
  platform::HttpRequest request;
  request.cookieJar = platform::CookieJar::kClient;
  // A REST call keeps its URL bare because its parameters, "sig" included, travel in the multipart
  // body.
  request.url = method_.empty() ? generateGetURL() : url_;
  request.timeout = kTimeout;
  request.headers.set("User-Agent", kUserAgent);
  if (!method_.empty()) {
    request.method = "POST";
    request.headers.set("Content-Type",
                        std::string("multipart/form-data; boundary=") + kStringBoundary);
    request.body = generatePostBody();
  }
  // Monotonic time suits measuring how long a request has run; it cannot be compared with the
  // session's wall-clock expiry.
  timestamp_ = session->runLoop().clock().monotonic();
  connection_ = session->httpClient().start(std::move(request), *this);
}

// Acts only on an open connection: a request still waiting in the pacer's queue has none, so it
// stays queued and its delegate hears nothing. Destroying the request takes it out of the queue.
void OBRequest::cancel() {
  if (!connection_) return;
  connection_.reset();  // cancels
  responseText_.clear();
  if (delegate_) delegate_->requestWasCancelled(*this);
}

String OBRequest::description() const {
  return platform::format("<OBRequest %@>", method_.empty() ? platform::fromUtf8(url_) : method_);
}

void OBRequest::handleResponseData(const Data& data) {
  auto outcome = parseXMLResponse(data);
  if (!delegate_) return;
  if (auto* error = std::get_if<platform::Error>(&outcome))
    delegate_->requestDidFailWithError(*this, *error);
  else
    delegate_->requestDidLoad(*this, std::get<Value>(outcome));
}

void OBRequest::httpTaskDidReceiveResponse(platform::HttpTask& /*task*/,
                                           const platform::HttpResponse& response) {
  // A new response starts a new body, so only bytes that follow the latest response are parsed.
  responseText_.clear();
  if (delegate_) delegate_->requestDidReceiveResponse(*this, response);
}

void OBRequest::httpTaskDidReceiveData(platform::HttpTask& /*task*/,
                                       std::span<const uint8_t> bytes) {
  responseText_.insert(responseText_.end(), bytes.begin(), bytes.end());
}

void OBRequest::httpTaskDidFinish(platform::HttpTask& /*task*/) {
  // The body is moved out and the connection dropped before parsing, so the delegate finds
  // loading() false and can send the same request again from its callback. The clear() gives the
  // moved-from buffer a definite empty state.
  Data data = std::move(responseText_);
  responseText_.clear();
  connection_.reset();
  handleResponseData(data);
}

// A partly received body is dropped unparsed. The delegate gets the failure through the same
// method as an error reply from the server.
void OBRequest::httpTaskDidFail(platform::HttpTask& /*task*/, const platform::HttpError& error) {
  responseText_.clear();
  connection_.reset();
  if (delegate_) delegate_->requestDidFailWithError(*this, error.toError());
}

}  // namespace ombrix
