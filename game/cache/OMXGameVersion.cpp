/*
 * Keeps the version map and the slot for the running download session. A start fills the slot and
 * hands control to the session, which asks back for the local version and later calls
 * downloadFinished or downloadFailed. Both empty the slot before they close the session, and only
 * success changes the map. Since the session calls back into this class, it must be called with
 * the lock released.
 */
#include "game/cache/OMXGameVersion.h"

#include <utility>

#include "core/NetworkingSupport/StorageFiles.h"
#include "core/Tracer.h"
#include "game/cache/OMXGameDownloadView.h"

namespace ombrix {

OMXGameVersion::OMXGameVersion() {
  const platform::Value stored = readfile(kStorageName);
  platform::MutexLock lock(mutex_);
  if (stored.isDictionary()) versionMap_ = stored.dictionary();
}

OMXGameVersion::~OMXGameVersion() {
  // The routing table may still hold the session after this, so its pointer to this map has to be
  // cut.
  if (std::shared_ptr<OMXGameDownloadView> session = takeSession()) session->ownerGone();
}

bool OMXGameVersion::startDownload(int32_t gameId, const platform::String& language,
                                   const platform::String& name) {
  std::shared_ptr<OMXGameDownloadView> session;
  {
    platform::MutexLock lock(mutex_);
    // Test and assignment share one lock, so two threads cannot both start a session.
    if (download_) {
      OMX_LOG_WARN("Won't start new download session, a session in processing...");
      return false;
    }
    download_ = std::make_shared<OMXGameDownloadView>(*this);
    session = download_;
  }
  // Outside the lock, because the session calls getLocaleVersion, which takes it.
  session->startDownload(gameId, language, name);
  return true;
}

bool OMXGameVersion::hasDownloadView() const {
  platform::MutexLock lock(mutex_);
  return download_ != nullptr;
}

void OMXGameVersion::showDownloadView() {
  if (std::shared_ptr<OMXGameDownloadView> session = download()) session->showProgressView();
}

std::shared_ptr<OMXGameDownloadView> OMXGameVersion::download() const {
  platform::MutexLock lock(mutex_);
  return download_;
}

std::shared_ptr<OMXGameDownloadView> OMXGameVersion::takeSession() {
  platform::MutexLock lock(mutex_);
  // Emptying the slot and taking the pointer is one step, so of two callers only one gets the
  // session to close.
  return std::exchange(download_, nullptr);
}

void OMXGameVersion::endSession() {
  if (std::shared_ptr<OMXGameDownloadView> session = takeSession()) session->setClose(true);
}

void OMXGameVersion::downloadFinished(int32_t gameId, const platform::String& language,
                                      int32_t version) {
  // language may be a string inside the session; the session's finish holds itself alive until
  // this returns.
  endSession();
  setLocaleVersion(gameId, language, version);
}

void OMXGameVersion::downloadFailed() {
  endSession();
}

int32_t OMXGameVersion::getLocaleVersion(int32_t gameId, const platform::String& language) const {
  platform::MutexLock lock(mutex_);
  // The file is outside input: anything but a dictionary of numbers reads as unknown.
  const platform::Value& languages = versionMap_.get(gameId);
  if (!languages.isDictionary()) return -1;
  const platform::Value& version = languages.dictionary().get(language);
  return version.isNumber() ? version.intValue() : -1;
}

void OMXGameVersion::setLocaleVersion(int32_t gameId, const platform::String& language,
                                      int32_t version) {
  platform::MutexLock lock(mutex_);
  // The inner dictionary is changed as a separate value and put back, which keeps the game's other
  // languages. A stored entry of another kind is replaced.
  platform::Value languages = versionMap_.get(gameId);
  if (!languages.isDictionary()) languages = platform::Dictionary();
  languages.mutableDictionary().set(language, version);
  versionMap_.set(gameId, std::move(languages));
  saveLocked();
}

void OMXGameVersion::saveStorage() {
  platform::MutexLock lock(mutex_);
  saveLocked();
}

void OMXGameVersion::clear() {
  platform::MutexLock lock(mutex_);
  versionMap_.clear();
  saveLocked();
}

void OMXGameVersion::saveLocked() {
  writefile(kStorageName, versionMap_);
}

}  // namespace ombrix
