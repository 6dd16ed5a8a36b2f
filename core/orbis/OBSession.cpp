/*
 * Keeps the signed-in user's session in memory and in the user defaults, and feeds requests to the
 * pacer. begin() installs a new session and resume() reloads a stored one, while logout() clears
 * both copies. The hosts and the shared session are process-wide settings behind one mutex; the
 * rest is per-session state without a lock. Delegates are told from a copy of their list, so they
 * may add or remove themselves during a callback.
 */
#include "core/orbis/OBSession.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Mutex.h"
#include "platform/net/CookieStore.h"

namespace ombrix {

using platform::String;
using platform::Value;

namespace {

constexpr char16_t kOBUserIdKey[] = u"OBUserId";
constexpr char16_t kOBSessionKeyKey[] = u"OBSessionKey";
constexpr char16_t kOBSessionSecretKey[] = u"OBSessionSecret";
constexpr char16_t kOBSessionExpiresKey[] = u"OBSessionExpires";

struct OBSettings {
  platform::Mutex mutex;
  std::string apiHost GUARDED_BY(mutex) = "api.orbis.invalid";
  std::string loginHost GUARDED_BY(mutex) = "www.orbis.invalid";
  std::weak_ptr<OBSession> shared GUARDED_BY(mutex);
};

// Built on first use, so it is ready even for a caller that runs during static initialization.
OBSettings& obSettings() {
  static OBSettings s;
  return s;
}

}  // namespace

// client_ and pacer_ are built on *loop_, so the class has to declare loop_ before them: members
// are initialized in declaration order and destroyed in reverse.
OBSession::OBSession(String key, String secret, std::string proxy, OBSessionDelegate* delegate)
    : apiKey_(std::move(key)),
      apiSecret_(std::move(secret)),
      getSessionProxy_(std::move(proxy)),
      loop_(platform::RunLoop::current().shared_from_this()),
      client_(std::make_unique<platform::HttpClient>(*loop_)),
      pacer_(*loop_, kBurstWindow, kMaxBurst) {
  if (delegate) delegates_.push_back(delegate);
}

OBSession::~OBSession() = default;

// Takes ownership of the raw pointer; the shared_ptr made here is also what lets requests obtain a
// weak reference. With A alive, making B leaves A shared; once A is destroyed, the next session
// made takes its place.
std::shared_ptr<OBSession> OBSession::make(OBSession* raw) {
  std::shared_ptr<OBSession> session(raw);
  OBSettings& s = obSettings();
  platform::MutexLock lock(s.mutex);
  if (s.shared.expired()) s.shared = session;
  return session;
}

std::shared_ptr<OBSession> OBSession::sessionForApplication(const String& key, const String& secret,
                                                            OBSessionDelegate* delegate) {
  return make(new OBSession(key, secret, {}, delegate));
}

// apiSecret_ stays empty here, so ordinary calls depend on the session secret for their signature.
std::shared_ptr<OBSession> OBSession::sessionForApplicationGetSessionProxy(
    const String& key, const std::string& getSessionProxy, OBSessionDelegate* delegate) {
  return make(new OBSession(key, {}, getSessionProxy, delegate));
}

OBSession* OBSession::session() {
  OBSettings& s = obSettings();
  platform::MutexLock lock(s.mutex);
  return s.shared.lock().get();  // kept alive by its owner
}

// Replaces the shared session even while the old one lives, unlike make(). A null pointer clears
// it, and the next session made becomes shared.
void OBSession::setSession(const std::shared_ptr<OBSession>& session) {
  OBSettings& s = obSettings();
  platform::MutexLock lock(s.mutex);
  s.shared = session;
}

void OBSession::setApiHost(std::string host) {
  OBSettings& s = obSettings();
  platform::MutexLock lock(s.mutex);
  s.apiHost = std::move(host);
}

void OBSession::setLoginHost(std::string host) {
  OBSettings& s = obSettings();
  platform::MutexLock lock(s.mutex);
  s.loginHost = std::move(host);
}

// Returns a copy taken under the lock, since a reference could be read while setApiHost() changes
// the string. A request keeps the URL it was given in call(), so a later host change does not
// reach one already queued.
std::string OBSession::apiHost() {
  OBSettings& s = obSettings();
  platform::MutexLock lock(s.mutex);
  return s.apiHost;
}

std::string OBSession::loginHost() {
  OBSettings& s = obSettings();
  platform::MutexLock lock(s.mutex);
  return s.loginHost;
}

std::string OBSession::apiURL() {
  return "http://" + apiHost() + "/restapi.php";
}
std::string OBSession::apiSecureURL() {
  return "https://" + apiHost() + "/restapi.php";
}

void OBSession::begin(uint64_t uid, const String& sessionKey, const String& sessionSecret,
                      std::optional<double> expires) {
  uid_ = uid;
  sessionKey_ = sessionKey;
  sessionSecret_ = sessionSecret;
  expirationDate_ = expires;
  save();
}

bool OBSession::resume() {
  platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
  // Zero means no stored user, as save() removes the key for it. The cast undoes the one in
  // save(), so ids from 2^63 up, stored as negative numbers, come back unchanged.
  const auto uid = static_cast<uint64_t>(defaults.longLongForKey(kOBUserIdKey));
  if (uid == 0) return false;
  const std::optional<double> expires = defaults.dateForKey(kOBSessionExpiresKey);
  // An expiry equal to the current time already counts as past; no expiry passes. Both refusals
  // come before any member is written, so a session in memory is untouched.
  if (expires && *expires <= platform::Clock::shared().now()) return false;
  uid_ = uid;
  sessionKey_ = defaults.stringForKey(kOBSessionKeyKey);
  sessionSecret_ = defaults.stringForKey(kOBSessionSecretKey);
  expirationDate_ = expires;
  // A delegate removed by another one during this round is still in the copy and still gets
  // called, so it must stay alive until the round ends.
  for (OBSessionDelegate* delegate : std::vector(delegates_))
    delegate->sessionDidLogin(*this, uid_);
  return true;
}

void OBSession::logout() {
  // Without a session in memory there may still be a stored one, for instance an expired one that
  // resume() refused. It is erased, with no delegate told and no cookies touched.
  if (sessionKey_.empty()) {
    unsave();
    return;
  }
  // Runs before anything is cleared, so delegates can still read the session key and uid. By
  // sessionDidLogout both the members and the stored values are gone.
  for (OBSessionDelegate* delegate : std::vector(delegates_))
    delegate->sessionWillLogout(*this, uid_);
  platform::CookieStore::shared(platform::CookieJar::kClient)->deleteCookiesForHost(loginHost());
  uid_ = 0;
  sessionKey_.clear();
  sessionSecret_.clear();
  expirationDate_.reset();
  unsave();
  for (OBSessionDelegate* delegate : std::vector(delegates_)) delegate->sessionDidLogout(*this);
}

// Each empty value removes its key instead of being skipped, so nothing of an earlier session
// mixes with the new one. If begin() without an expiry left an old date behind, resume() could
// refuse the new session.
void OBSession::save() {
  platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
  // All 64 bits: a user id above 2^31 must come back whole.
  if (uid_)
    defaults.setInteger(static_cast<int64_t>(uid_), kOBUserIdKey);
  else
    defaults.removeObjectForKey(kOBUserIdKey);
  if (!sessionKey_.empty())
    defaults.setObject(Value(sessionKey_), kOBSessionKeyKey);
  else
    defaults.removeObjectForKey(kOBSessionKeyKey);
  if (!sessionSecret_.empty())
    defaults.setObject(Value(sessionSecret_), kOBSessionSecretKey);
  else
    defaults.removeObjectForKey(kOBSessionSecretKey);
  if (expirationDate_)
    defaults.setDate(*expirationDate_, kOBSessionExpiresKey);
  else
    defaults.removeObjectForKey(kOBSessionExpiresKey);
  defaults.synchronize();
}

void OBSession::unsave() {
  platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
  for (const char16_t* key :
       {kOBUserIdKey, kOBSessionKeyKey, kOBSessionSecretKey, kOBSessionExpiresKey})
    defaults.removeObjectForKey(key);
  defaults.synchronize();
}

bool OBSession::performRequest(OBRequest& request, bool enqueue) {
  return pacer_.perform(request, enqueue);
}

// Each request destroyed while its session lives comes through here, whether it was ever queued or
// not.
void OBSession::forget(OBRequest& request) {
  pacer_.forget(request);
}

// The pointer must not be null, as the notifying loops call through it unchecked, and it has to be
// removed before the delegate is destroyed. One added twice is told twice; removeDelegate() drops
// every entry at once.
void OBSession::addDelegate(OBSessionDelegate* delegate) {
  delegates_.push_back(delegate);
}

void OBSession::removeDelegate(OBSessionDelegate* delegate) {
  std::erase(delegates_, delegate);
}

}  // namespace ombrix
