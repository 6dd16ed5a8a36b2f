#include "game/cache/OMXGameVersion.h"

#include "core/NetworkingSupport/StorageFiles.h"

namespace ombrix {

OMXGameVersion::OMXGameVersion() {
  const platform::Value stored = readfile(kStorageName);
  platform::MutexLock lock(mutex_);
  if (stored.isDictionary()) versionMap_ = stored.dictionary();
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
