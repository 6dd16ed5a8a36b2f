/*
 * Signs REST calls, sends them as multipart POSTs or plain GETs, and keeps a user's login between
 * runs. call() or post() fills in the request and hands it to the session, whose pacer starts it
 * through connect(). The HTTP task then collects the body in responseText_, and a finished body
 * goes through the XML handler to the delegate. An empty method_ marks a plain GET. begin() or
 * resume() supplies the session key that calls outside the two auth methods carry. The hosts and
 * the shared session live in one settings object behind a mutex.
 */
#include "analytics/TallyMedia/TMOBRequest.h"

#include "analytics/TallyMedia/TMOBXMLHandler.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/gfx/Image.h"
#include "platform/net/CookieStore.h"
#include "platform/net/SignedForm.h"
#include "platform/xml/XmlValues.h"

namespace ombrix {

using platform::Data;
using platform::Dictionary;
using platform::String;
using platform::Value;

namespace {

constexpr char16_t kUserIdKey[] = u"OBUserId";
constexpr char16_t kSessionKeyKey[] = u"OBSessionKey";
constexpr char16_t kSessionSecretKey[] = u"OBSessionSecret";
constexpr char16_t kSessionExpiresKey[] = u"OBSessionExpires";

// The shared session is held weakly, so these settings never keep it alive; once its owners let
// go, session() returns null.
struct OrbisSettings {
  platform::Mutex mutex;
  std::string apiHost GUARDED_BY(mutex) = "api.orbis.invalid";
  std::string loginHost GUARDED_BY(mutex) = "www.orbis.invalid";
  std::weak_ptr<TMOBSession> shared GUARDED_BY(mutex);
};

OrbisSettings& orbisSettings() {
  static OrbisSettings s;
  return s;
}

// Calls to these two methods go out without session_key, call_id or ss, and are signed with the
// API secret even when a session secret is held.
bool isAuthMethod(const String& method) {
  return method == u"orbis.auth.getSession" || method == u"orbis.auth.createToken";
}

}  // namespace

// TMOBRequest

TMOBRequest::TMOBRequest(TMOBSession* session, TMOBRequestDelegate* delegate)
    : delegate_(delegate) {
  // With neither a session passed in nor a shared one, session_ stays empty, and call(), post()
  // and connect() return without doing anything.
  if (!session) session = TMOBSession::session();
  if (session) session_ = session->weak_from_this();
}

std::unique_ptr<TMOBRequest> TMOBRequest::requestWithSession(TMOBSession* session,
                                                             TMOBRequestDelegate* delegate) {
  // The constructor is private, so std::make_unique could not reach it.
  return std::unique_ptr<TMOBRequest>(new TMOBRequest(session, delegate));
}

TMOBRequest::~TMOBRequest() {
  if (auto session = session_.lock()) session->forget(*this);
}

void TMOBRequest::call(const String& method, const Dictionary& params, ImageParams images) {
  auto session = session_.lock();
  if (!session) return;
  url_ = TMOBSession::apiURL();
  method_ = method;
  params_ = params;
  images_ = std::move(images);
  params_.set(u"method", Value(method));
  params_.set(u"api_key", Value(session->apiKey()));
  params_.set(u"v", Value(platform::fromAscii(TMOBSession::kApiVersion)));
  params_.set(u"format", Value(platform::fromAscii(TMOBSession::kFormat)));
  if (!isAuthMethod(method)) {
    params_.set(u"session_key", Value(session->sessionKey()));
    // Rounded to whole seconds: a clock value of 1700000000.6 is sent as "1700000001".
    params_.set(u"call_id", Value(platform::format("%.0f", platform::Clock::shared().now())));
    // This is the condition on which usesApiSecret() turns to the session secret for these
    // methods, so the two tests must change together.
    if (!session->sessionSecret().empty()) params_.set(u"ss", Value(String(u"1")));
  }
  // Has to be the last parameter set: the signature covers what params_ holds at this point, and a
  // parameter added later would go out unsigned.
  params_.set(u"sig", Value(platform::fromAscii(generateSig())));
  // The session may connect the request before send() returns, so every field must be in place by
  // now.
  session->send(*this);
}

void TMOBRequest::post(const std::string& url, const Dictionary& params, ImageParams images) {
  auto session = session_.lock();
  if (!session) return;
  url_ = url;
  // An empty method makes connect() choose a GET and description() show the URL. Without this, a
  // request used earlier for call() would be sent as a POST again.
  method_.clear();
  params_ = params;
  images_ = std::move(images);
  session->send(*this);
}

// The API secret signs the auth methods and also any call made while no session secret is held;
// the session secret signs the rest.
bool TMOBRequest::usesApiSecret(const TMOBSession& session) const {
  return isAuthMethod(method_) || session.sessionSecret().empty();
}

std::string TMOBRequest::generateSig() const {
  std::vector<String> imageNames;
  for (const auto& image : images_) imageNames.push_back(image.first);
  auto session = session_.lock();
  if (!session) return platform::signatureOf(params_, {}, imageNames);
  return platform::signatureOf(
      params_,
      platform::toUtf8(usesApiSecret(*session) ? session->apiSecret() : session->sessionSecret()),
      imageNames);
}

std::string TMOBRequest::generateGetURL() const {
  std::string url = url_;
  // A URL ending in "/a" gets "?" and one ending in "/a?x=1" gets "&", so a query already present
  // is continued. The separator is added even when there are no parameters.
  url += url.find('?') == std::string::npos ? '?' : '&';
  bool first = true;
  for (const auto& [key, value] : params_) {
    if (!first) url += '&';
    first = false;
    url += platform::formText(key) + "=" + platform::formText(value);
  }
  return url;
}

Data TMOBRequest::generatePostBody() const {
  // Must be the same boundary that connect() names in Content-Type, or the receiver cannot split
  // the body into parts.
  platform::MultipartForm form(kBoundary);
  form.addFields(params_);
  for (const auto& image : images_) {
    // An image that does not encode adds no part.
    if (!image.second) continue;
    if (std::optional<Data> jpeg = image.second->jpegData(0.75f))
      form.addFile("photo", "image/jpeg", *jpeg);
  }
  return form.finish();
}

namespace {

// What TallyMedia's requests make the client hold (their cookies) is charged here.
platform::OutsideSource& tallyMediaSource() {
  // Made once and never deleted, so it is still there for a request that connects while static
  // objects are being destroyed.
  static auto* source = new platform::OutsideSource("tallymedia");
  return *source;
}

}  // namespace

void TMOBRequest::connect() {
  auto session = session_.lock();
  // A connection_ that is set means a task is in flight, so a second connect() is ignored.
  if (!session || connection_) return;
  // The delegate hears this before the task exists, so loading() is still false inside the
  // callback.
  if (delegate_) delegate_->requestLoading(*this);
  platform::HttpRequest request;
  request.cookieJar = platform::CookieJar::kSdk;
  request.source = tallyMediaSource().allowance();
  // An API call uses the bare URL because its parameters travel in the body.
  request.url = method_.empty() ? generateGetURL() : url_;
  request.timeout = kTimeout;
  request.headers.set("User-Agent", kUserAgent);
  if (!method_.empty()) {
    request.method = "POST";
    request.headers.set("Content-Type", std::string("multipart/form-data; boundary=") + kBoundary);
    request.body = generatePostBody();
  }
  timestamp_ = session->httpClient().runLoop().clock().monotonic();
  connection_ = session->httpClient().start(std::move(request), *this);
}

void TMOBRequest::cancel() {
  // Acts only on a request that has started; otherwise the delegate is not told of a cancellation.
  if (!connection_) return;
  connection_.reset();  // cancels
  responseText_.clear();
  if (delegate_) delegate_->requestWasCancelled(*this);
}

String TMOBRequest::description() const {
  return platform::format("<OBRequest %@>", method_.empty() ? platform::fromUtf8(url_) : method_);
}

// Ends in one delegate call at most: a failure for unreadable XML, a failure for an error reply,
// or the loaded result. The result is passed by reference to a value inside the local handler, so
// a delegate that wants it later must copy it.
void TMOBRequest::handleResponseData(const Data& data) {
  TMOBXMLHandler handler;
  if (!handler.parse(data)) {
    if (delegate_)
      delegate_->requestDidFailWithError(
          *this, platform::Error(u"OrbisXMLErrorDomain", 1,
                                 platform::fromUtf8(handler.parseError().value_or(""))));
    return;
  }
  // A well-formed document can still report a failure, so the root is checked before it is passed
  // on as a result.
  if (std::optional<platform::Error> error = platform::xml::replyErrorOf(
          handler.rootName(), handler.rootObject(), platform::fromUtf8(TMOBSession::apiHost()))) {
    if (delegate_) delegate_->requestDidFailWithError(*this, *error);
    return;
  }
  if (delegate_) delegate_->requestDidLoad(*this, handler.rootObject());
}

void TMOBRequest::httpTaskDidReceiveResponse(platform::HttpTask& /*task*/,
                                             const platform::HttpResponse& response) {
  // Drops bytes gathered before this response, so the text holds only the body that follows the
  // latest one.
  responseText_.clear();
  if (delegate_) delegate_->requestDidReceiveResponse(*this, response);
}

void TMOBRequest::httpTaskDidReceiveData(platform::HttpTask& /*task*/,
                                         std::span<const uint8_t> bytes) {
  responseText_.insert(responseText_.end(), bytes.begin(), bytes.end());
}

void TMOBRequest::httpTaskDidFinish(platform::HttpTask& /*task*/) {
  // The body moves to a local and the task is released before the reply is handled. The delegate
  // then finds loading() false, and connect() would not be turned away by the finished task.
  Data data = std::move(responseText_);
  responseText_.clear();
  connection_.reset();
  handleResponseData(data);
}

void TMOBRequest::httpTaskDidFail(platform::HttpTask& /*task*/, const platform::HttpError& error) {
  // A partial body is thrown away; it never reaches the XML handler.
  responseText_.clear();
  connection_.reset();
  if (delegate_) delegate_->requestDidFailWithError(*this, error.toError());
}

// TMOBSession

TMOBSession::TMOBSession(String key, String secret, std::string proxy,
                         TMOBSessionDelegate* delegate)
    : apiKey_(std::move(key)),
      apiSecret_(std::move(secret)),
      getSessionProxy_(std::move(proxy)),
      loop_(platform::RunLoop::current().shared_from_this()),
      client_(std::make_unique<platform::HttpClient>(*loop_)),
      pacer_(*loop_, kBurstWindow, kMaxBurst) {
  // Null is left out because the notifying loops call through each pointer without a check.
  if (delegate) delegates_.push_back(delegate);
}

TMOBSession::~TMOBSession() = default;

std::shared_ptr<TMOBSession> TMOBSession::make(TMOBSession* raw) {
  std::shared_ptr<TMOBSession> session(raw);
  OrbisSettings& s = orbisSettings();
  platform::MutexLock lock(s.mutex);
  // Expired covers both no shared session so far and one that has since been destroyed, so a later
  // session can take the place.
  if (s.shared.expired()) s.shared = session;
  return session;
}

std::shared_ptr<TMOBSession> TMOBSession::sessionForApplication(const String& key,
                                                                const String& secret,
                                                                TMOBSessionDelegate* delegate) {
  return make(new TMOBSession(key, secret, {}, delegate));
}

std::shared_ptr<TMOBSession> TMOBSession::sessionForApplicationGetSessionProxy(
    const String& key, const std::string& getSessionProxy, TMOBSessionDelegate* delegate) {
  return make(new TMOBSession(key, {}, getSessionProxy, delegate));
}

TMOBSession* TMOBSession::session() {
  OrbisSettings& s = orbisSettings();
  platform::MutexLock lock(s.mutex);
  return s.shared.lock().get();  // kept alive by its owner
}

void TMOBSession::setSession(const std::shared_ptr<TMOBSession>& session) {
  OrbisSettings& s = orbisSettings();
  platform::MutexLock lock(s.mutex);
  // A null session clears the shared one, and the next session made then becomes shared.
  s.shared = session;
}

void TMOBSession::setApiHost(std::string host) {
  OrbisSettings& s = orbisSettings();
  platform::MutexLock lock(s.mutex);
  s.apiHost = std::move(host);
}

void TMOBSession::setLoginHost(std::string host) {
  OrbisSettings& s = orbisSettings();
  platform::MutexLock lock(s.mutex);
  s.loginHost = std::move(host);
}

std::string TMOBSession::apiHost() {
  OrbisSettings& s = orbisSettings();
  platform::MutexLock lock(s.mutex);
  // Returns a copy made under the lock, so callers never read the string while setApiHost()
  // replaces it.
  return s.apiHost;
}

std::string TMOBSession::apiURL() {
  return "http://" + apiHost() + "/restapi.php";
}
std::string TMOBSession::apiSecureURL() {
  return "https://" + apiHost() + "/restapi.php";
}

// Replaces all four fields and stores them, without calling the delegates; sessionDidLogin comes
// from resume().
void TMOBSession::begin(uint64_t uid, const String& sessionKey, const String& sessionSecret,
                        std::optional<double> expires) {
  uid_ = uid;
  sessionKey_ = sessionKey;
  sessionSecret_ = sessionSecret;
  expirationDate_ = expires;
  save();
}

bool TMOBSession::resume() {
  platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
  // save() stores no id for user 0, so 0 can stand for no user. The cast undoes the one in save():
  // an id of 2^64 - 1 is stored as -1 and comes back whole.
  const auto uid = static_cast<uint64_t>(defaults.longLongForKey(kUserIdKey));
  if (uid == 0) return false;
  const std::optional<double> expires = defaults.dateForKey(kSessionExpiresKey);
  // An expiry equal to the current time already counts as past, while a session stored without one
  // does not expire here. Nothing is loaded until both checks have passed.
  if (expires && *expires <= platform::Clock::shared().now()) return false;
  uid_ = uid;
  sessionKey_ = defaults.stringForKey(kSessionKeyKey);
  sessionSecret_ = defaults.stringForKey(kSessionSecretKey);
  expirationDate_ = expires;
  // Loops over a copy, so a delegate may add or remove delegates during its callback without
  // disturbing the iteration. One removed meanwhile is still called in this round.
  for (TMOBSessionDelegate* delegate : std::vector(delegates_))
    delegate->sessionDidLogin(*this, uid_);
  return true;
}

void TMOBSession::logout() {
  // Without a session key there is no login to end, so the stored values are removed and no
  // delegate is called.
  if (sessionKey_.empty()) {
    unsave();
    return;
  }
  // Runs before anything is cleared, so delegates can still read the key, secret and user id of
  // the session that is ending.
  for (TMOBSessionDelegate* delegate : std::vector(delegates_))
    delegate->sessionWillLogout(*this, uid_);
  {
    OrbisSettings& s = orbisSettings();
    platform::MutexLock lock(s.mutex);
    platform::CookieStore::shared(platform::CookieJar::kSdk)->deleteCookiesForHost(s.loginHost);
  }
  uid_ = 0;
  sessionKey_.clear();
  sessionSecret_.clear();
  expirationDate_.reset();
  unsave();
  // Comes last, so delegates find isConnected() false and the stored values already gone.
  for (TMOBSessionDelegate* delegate : std::vector(delegates_)) delegate->sessionDidLogout(*this);
}

// Empty fields remove their keys so that nothing survives from an earlier session: a new login
// without an expiry would otherwise pick up the old date in resume().
void TMOBSession::save() {
  platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
  // All 64 bits: a user id above 2^31 must come back whole.
  if (uid_)
    defaults.setInteger(static_cast<int64_t>(uid_), kUserIdKey);
  else
    defaults.removeObjectForKey(kUserIdKey);
  if (!sessionKey_.empty())
    defaults.setObject(Value(sessionKey_), kSessionKeyKey);
  else
    defaults.removeObjectForKey(kSessionKeyKey);
  if (!sessionSecret_.empty())
    defaults.setObject(Value(sessionSecret_), kSessionSecretKey);
  else
    defaults.removeObjectForKey(kSessionSecretKey);
  if (expirationDate_)
    defaults.setDate(*expirationDate_, kSessionExpiresKey);
  else
    defaults.removeObjectForKey(kSessionExpiresKey);
  defaults.synchronize();
}

// Clears the stored values only; the fields in memory stay as they are, and logout() resets those
// itself.
void TMOBSession::unsave() {
  platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
  for (const char16_t* key : {kUserIdKey, kSessionKeyKey, kSessionSecretKey, kSessionExpiresKey})
    defaults.removeObjectForKey(key);
  defaults.synchronize();
}

bool TMOBSession::performRequest(TMOBRequest& request, bool enqueue) {
  return pacer_.perform(request, enqueue);
}

void TMOBSession::forget(TMOBRequest& request) {
  pacer_.forget(request);
}

void TMOBSession::addDelegate(TMOBSessionDelegate* delegate) {
  // The pointer must not be null, and a delegate added twice is called twice for each event.
  delegates_.push_back(delegate);
}

void TMOBSession::removeDelegate(TMOBSessionDelegate* delegate) {
  // Removes every copy of the pointer, so one call undoes repeated additions.
  std::erase(delegates_, delegate);
}

}  // namespace ombrix
