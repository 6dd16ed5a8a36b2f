#include <algorithm>
#include <cctype>
#include <climits>

#include "core/orbis/OBSession.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/net/Md5.h"
#include "platform/xml/XmlElement.h"
#include "platform/xml/XmlValues.h"

namespace ombrix {

using platform::Data;
using platform::Dictionary;
using platform::String;
using platform::Value;

namespace {

bool isSpecialOrbisMethod(const String& method) {
  return method == u"orbis.auth.getSession" || method == u"orbis.auth.createToken";
}

// Parameter values as text: strings as they are, other values as the device describes them.
std::string orbisTextOf(const Value& value) {
  return platform::toUtf8(value.isString() ? value.string() : value.description());
}

// The integer at the start of a text (blanks and a sign allowed), as the device reads one;
// 0 when there is none. Saturates instead of overflowing.
int32_t orbisIntegerValue(const Value& value) {
  if (!value.isString()) return value.intValue();
  const String& text = value.string();
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n')) ++i;
  const bool negative = i < text.size() && text[i] == u'-';
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) ++i;
  int64_t number = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    number = std::min<int64_t>(number * 10 + (text[i] - u'0'), int64_t{1} << 31);
  number = negative ? -number : number;
  return static_cast<int32_t>(std::clamp<int64_t>(number, INT32_MIN, INT32_MAX));
}

void appendText(Data& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// Names and values in a query: everything but the unreserved characters is escaped.
std::string orbisQueryEscape(const std::string& text) {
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
  if (root->name != u"error_response") return value;
  const Value& text = value[Value(String(u"error_msg"))];
  return platform::Error(platform::fromUtf8(OBSession::apiHost()),
                         orbisIntegerValue(value[Value(String(u"error_code"))]),
                         text.isString() ? text.string() : String());
}

void appendFormParts(Data& body, const Dictionary& params) {
  for (const auto& [key, value] : params) {
    appendText(body, "Content-Disposition: form-data; name=\"" + orbisTextOf(key) + "\"\r\n\r\n");
    appendText(body, orbisTextOf(value));
    appendText(body, std::string("\r\n--") + OBRequest::kStringBoundary + "\r\n");
  }
}

OBRequest::OBRequest(OBSession* session, OBRequestDelegate* delegate) : delegate_(delegate) {
  if (!session) session = OBSession::session();
  if (session) session_ = session->weak_from_this();
}

std::unique_ptr<OBRequest> OBRequest::requestWithSession(OBSession* session,
                                                         OBRequestDelegate* delegate) {
  return std::unique_ptr<OBRequest>(new OBRequest(session, delegate));
}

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
  params_.set(u"method", Value(method));
  params_.set(u"api_key", Value(session->apiKey()));
  params_.set(u"v", Value(platform::fromAscii(OBSession::kAPIVersion)));
  params_.set(u"format", Value(platform::fromAscii(OBSession::kAPIFormat)));
  if (!isSpecialOrbisMethod(method)) {
    params_.set(u"session_key", Value(session->sessionKey()));
    params_.set(u"call_id", Value(platform::format("%.0f", platform::Clock::shared().now())));
    if (!session->sessionSecret().empty()) params_.set(u"ss", Value(String(u"1")));
  }
  params_.set(u"sig", Value(platform::fromAscii(generateSig())));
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
  std::vector<std::pair<std::string, const Value*>> sorted;
  for (const auto& [key, value] : params_)
    if (key != Value(String(u"sig"))) sorted.emplace_back(orbisTextOf(key), &value);
  for (const auto& [name, image] : images_) sorted.emplace_back(platform::toUtf8(name), nullptr);
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(),
                                        b.first.end(), [](char x, char y) {
                                          return std::tolower(static_cast<unsigned char>(x)) <
                                                 std::tolower(static_cast<unsigned char>(y));
                                        });
  });
  std::string text;
  for (const auto& [name, value] : sorted) {
    text += name;
    text += '=';
    if (value && value->isString()) text += platform::toUtf8(value->string());
  }
  if (auto session = session_.lock()) {
    // Special methods sign with the API secret; others with the session secret when there
    // is one.
    const bool apiSecret = isSpecialOrbisMethod(method_) || session->sessionSecret().empty();
    text += platform::toUtf8(apiSecret ? session->apiSecret() : session->sessionSecret());
  }
  return text;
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
    url += orbisQueryEscape(orbisTextOf(key)) + "=" + orbisQueryEscape(orbisTextOf(value));
  }
  return url;
}

Data OBRequest::generatePostBody() const {
  const std::string separator = std::string("\r\n--") + kStringBoundary + "\r\n";
  Data body;
  appendText(body, std::string("--") + kStringBoundary + "\r\n");
  appendFormParts(body, params_);
  for (const auto& [name, image] : images_) {
    std::optional<Data> jpeg = image ? image->jpegData(kJpegQuality) : std::nullopt;
    if (!jpeg) continue;  // an image that cannot be encoded is left out, not sent empty
    appendText(body, "Content-Disposition: form-data; filename=\"photo\"\r\n");
    appendText(body, "Content-Type: image/jpeg\r\n\r\n");
    body.insert(body.end(), jpeg->begin(), jpeg->end());
    appendText(body, separator);
  }
  // The last boundary line would open a part that never comes: it becomes the closing one.
  body.resize(body.size() - 2);
  appendText(body, "--\r\n");
  return body;
}

void OBRequest::connect() {
  auto session = session_.lock();
  if (!session || connection_) return;
  if (delegate_) delegate_->requestLoading(*this);
  platform::HttpRequest request;
  request.url = method_.empty() ? generateGetURL() : url_;
  request.timeout = kTimeout;
  request.headers.set("User-Agent", kUserAgent);
  if (!method_.empty()) {
    request.method = "POST";
    request.headers.set("Content-Type",
                        std::string("multipart/form-data; boundary=") + kStringBoundary);
    request.body = generatePostBody();
  }
  timestamp_ = session->runLoop().clock().monotonic();
  connection_ = session->httpClient().start(std::move(request), *this);
}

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
  responseText_.clear();
  if (delegate_) delegate_->requestDidReceiveResponse(*this, response);
}

void OBRequest::httpTaskDidReceiveData(platform::HttpTask& /*task*/,
                                       std::span<const uint8_t> bytes) {
  responseText_.insert(responseText_.end(), bytes.begin(), bytes.end());
}

void OBRequest::httpTaskDidFinish(platform::HttpTask& /*task*/) {
  Data data = std::move(responseText_);
  responseText_.clear();
  connection_.reset();
  handleResponseData(data);
}

void OBRequest::httpTaskDidFail(platform::HttpTask& /*task*/, const platform::HttpError& error) {
  responseText_.clear();
  connection_.reset();
  if (delegate_) delegate_->requestDidFailWithError(*this, error.toError());
}

}  // namespace ombrix
