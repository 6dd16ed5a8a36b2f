/*
 * Empties the Plexa queue to the data server from a background thread. sync() starts that thread
 * unless one is running; it then selects a batch, posts it, waits for the reply and deletes the
 * rows once they are acknowledged, until nothing but the session row is left. A refused or failed
 * post ends the whole run and leaves the rows queued for a later sync(). The flag isCancelled_
 * ties the parts together: stop() and the HTTP callbacks set it, and the loops watch it.
 */
#include "analytics/Plexa/PlexaMessenger.h"

#include <chrono>
#include <thread>

#include "analytics/Plexa/PlexaController.h"
#include "analytics/Plexa/PlexaLinkSource.h"
#include "analytics/Plexa/PlexaReachability.h"
#include "analytics/Plexa/PlexaStrings.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/StringCase.h"

namespace ombrix {
namespace {

platform::Mutex& plexaMessengerMutex() {
  static platform::Mutex mutex;
  return mutex;
}

// Never destroyed: threads may still use it while the process exits.
std::shared_ptr<PlexaMessenger>& plexaMessengerInstance() {
  static auto* instance = new std::shared_ptr<PlexaMessenger>();
  return *instance;
}

platform::String plexaEnvironmentText(const platform::Dictionary& environment,
                                      const char16_t* key) {
  const platform::Value& value = environment.get(key);
  return value.isString() ? value.string() : platform::String();
}

}  // namespace

std::shared_ptr<PlexaMessenger> PlexaMessenger::getInstance() {
  // The controller first, outside the lock: making it may sync, which comes back here.
  auto controller = PlexaController::existingInstance();
  if (!controller) controller = PlexaController::getInstance();
  if (!controller) return nullptr;
  // Held over both the test and the creation, so threads that arrive together get the same
  // messenger.
  platform::MutexLock lock(plexaMessengerMutex());
  auto& instance = plexaMessengerInstance();
  if (!instance) instance.reset(new PlexaMessenger(std::move(controller)));
  return instance;
}

// Never makes a messenger, so the answer may be null.
std::shared_ptr<PlexaMessenger> PlexaMessenger::existingInstance() {
  platform::MutexLock lock(plexaMessengerMutex());
  return plexaMessengerInstance();
}

void PlexaMessenger::resetForTesting() {
  // Swapped out under the lock but stopped after it: stop() waits for the sync thread, and
  // getInstance() callers should not wait with it.
  std::shared_ptr<PlexaMessenger> old;
  {
    platform::MutexLock lock(plexaMessengerMutex());
    old.swap(plexaMessengerInstance());
  }
  if (old) old->stop();
}

// The environment is read once, here. The version is encoded at this point, so uploadBody()
// inserts it as it is. A null database is allowed; the sync thread then finds no batch and ends.
PlexaMessenger::PlexaMessenger(std::shared_ptr<PlexaController> controller)
    : controller_(std::move(controller)),
      databaseUtility_(PlexaDatabase::getInstance()),
      applicationId_(plexaEnvironmentText(controller_->applicationEnvironment(), u"j")),
      deviceId_(plexaEnvironmentText(controller_->applicationEnvironment(), u"p")),
      applicationVersion_(PXCreatePostEncodedString(
          plexaEnvironmentText(controller_->applicationEnvironment(), u"7"))) {}

// The sync thread uses a bare this, so it has to be joined before the members go.
PlexaMessenger::~PlexaMessenger() {
  stop();
}

void PlexaMessenger::sync() {
  // Nothing goes out before the user has answered, nor after a "Don't Allow".
  if (!controller_->isPlexaEnabledKnown() || !controller_->isPlexaEnabled()) return;
  platform::MutexLock lock(mutex_);
  // The running thread selects again after each batch, so it can pick up rows queued in the
  // meantime.
  if (isSyncThreadRunning_) return;
  syncThread_.reset();  // the previous thread has finished; this joins it
  // The last run left this true. Both flags are set before the thread is made, because the new
  // thread may finish and change them at once.
  isCancelled_ = false;
  isSyncThreadRunning_ = true;
  syncThread_ =
      std::make_unique<platform::Thread>("PlexaSync", [this] { syncThreadMainRoutine(); });
}

void PlexaMessenger::stop() {
  platform::MutexLock lock(mutex_);
  if (!syncThread_) return;
  if (isSyncThreadRunning_) {
    isCancelled_ = true;
    syncThread_->runLoop().post([] {});  // wakes the loop to see the cancel
  }
  // The join happens with mutex_ held, so nothing that runs on the sync thread may take that lock.
  syncThread_.reset();  // joins: the thread leaves after its loop's next slice
}

// The batch is encoded because JSON text may hold '&' or '=', which would otherwise split the form
// fields.
std::string PlexaMessenger::uploadBody(const platform::String& batchJson) const {
  return platform::toUtf8(platform::format(u"a=%@&d=%@&m=%@&v=%@&j=%@", applicationId_, deviceId_,
                                           PlexaController::kSdkVersion, applicationVersion_,
                                           PXCreatePostEncodedString(batchJson)));
}

// A body that is not valid UTF-8, or whose number is not 1, counts as a refusal.
bool PlexaMessenger::replyAcknowledges(std::span<const uint8_t> body) {
  const auto text = platform::decodeUtf8(
      std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  return text && plexaIntValue(*text) == 1;
}

void PlexaMessenger::syncThreadMainRoutine() {
  if (PlexaReachability::getInstance().internetConnectionStatus() !=
      PlexaReachability::NotReachable) {
    platform::HttpClient client(platform::RunLoop::current());
    while (!isCancelled_) {
      const auto batch = databaseUtility_ ? databaseUtility_->selectMessage() : std::nullopt;
      if (!batch) break;
      // Only the current session row is left: it is never sent alone.
      if (batch->messageCount == 1 &&
          platform::caseInsensitiveCompare(batch->messageKey, batch->messageSession) == 0)
        break;
      if (!postBatch(client, *batch)) break;
      // Rows go only after the acknowledgement. With session row 7 and messages 8 and 9, the batch
      // has key "9" and session "7"; the delete removes 8 and 9, and the next batch is row 7
      // alone, which ends the loop. A failed delete must end it too, or the same rows would be
      // posted again at once.
      if (!databaseUtility_->deleteMessageWithPrimaryKey(batch->messageKey, batch->messageSession))
        break;
    }
  }
  isCancelled_ = true;
  isSyncThreadRunning_ = false;
}

// Makes one blocking call out of an asynchronous request by running the thread's own loop until a
// callback clears isConnecting_.
bool PlexaMessenger::postBatch(platform::HttpClient& client, const PlexaBatch& batch) {
  platform::HttpRequest request;
  request.cookieJar = platform::CookieJar::kSdk;
  request.source = plexaSource().allowance();
  request.url = PlexaController::dataServerURL() + kUploadPath;
  request.method = "POST";
  const std::string body = uploadBody(batch.messageJson);
  request.body.assign(body.begin(), body.end());
  request.headers.set("Accept-Encoding", "gzip,deflate");
  request.acceptGzip = true;
  request.timeout = kUploadTimeout;
  request.maxBodyBytes = kMaxReplyBytes;
  request.maxRedirects = 0;

  // Reset before the start, since the callbacks write these and an earlier batch's result must not
  // count for this one.
  data_.clear();
  status_ = 0;
  isConnecting_ = true;
  wasMessageSent_ = false;
  auto connection = client.start(std::move(request), *this);
  platform::RunLoop& loop = client.runLoop();
  // Slices of at most a second let the cancel flag be looked at even when the server is silent.
  while (isConnecting_ && !isCancelled_) {
    // A manual clock never lets a slice wait; give the socket a moment in real time instead
    // of spinning.
    if (!loop.runFor(1.0) && loop.clock().isManual())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  connection.reset();  // cancels it when still out
  // A batch acknowledged just as stop() is called counts as unsent: its rows stay and are posted
  // again by a later run.
  return wasMessageSent_ && !isCancelled_;
}

void PlexaMessenger::httpTaskDidReceiveResponse(platform::HttpTask& /*task*/,
                                                const platform::HttpResponse& response) {
  if (isCancelled_) return;
  // The body is collected afresh for each response, so only bytes that follow the latest one are
  // judged.
  data_.clear();
  status_ = response.status;
}

void PlexaMessenger::httpTaskDidReceiveData(platform::HttpTask& /*task*/,
                                            std::span<const uint8_t> bytes) {
  if (isCancelled_) {
    isConnecting_ = false;
    return;
  }
  data_.insert(data_.end(), bytes.begin(), bytes.end());
}

void PlexaMessenger::httpTaskDidFinish(platform::HttpTask& /*task*/) {
  // An error page that happens to read "1" is no acknowledgement.
  if (status_ >= 200 && status_ < 300 && replyAcknowledges(data_))
    wasMessageSent_ = true;
  else
    isCancelled_ = true;
  isConnecting_ = false;
}

// There is no retry within the run: the cancel flag ends the outer loop as well.
void PlexaMessenger::httpTaskDidFail(platform::HttpTask& /*task*/,
                                     const platform::HttpError& /*error*/) {
  isCancelled_ = true;
  isConnecting_ = false;
}

}  // namespace ombrix
