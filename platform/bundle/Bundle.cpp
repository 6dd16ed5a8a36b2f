/*
 * Finds the application's resource files and serves its information property list. One
 * process-wide state holds the chosen folder and the parsed list, both under a single lock. The
 * list is read on first request and kept until another folder is set.
 */
#include "platform/bundle/Bundle.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/foundation/Console.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Mutex.h"
#include "platform/xml/PropertyList.h"

namespace platform {

namespace {

struct BundleState {
  Mutex mutex;
  std::optional<std::filesystem::path> directory GUARDED_BY(mutex);
  std::optional<Dictionary> info GUARDED_BY(mutex);
};

BundleState& state() {
  static BundleState s;
  return s;
}

// Takes the state with its lock already held, so infoDictionary() can use it without locking
// twice. With neither a set folder nor the variable, the path is empty and lookups are relative to
// the working directory.
std::filesystem::path directoryLocked(BundleState& s) REQUIRES(s.mutex) {
  if (s.directory) return *s.directory;
  const char* env = std::getenv("OMBRIX_RESOURCES");
  return env ? std::filesystem::path(env) : std::filesystem::path();
}

Dictionary readInfo(const std::filesystem::path& file) {
  const std::optional<Data> bytes = readFileContents(file);
  if (!bytes) {
    consoleLogf("Bundle: no information property list at %s", file.string());
    return {};
  }
  std::string error;
  std::optional<Value> value = xml::readPropertyList(*bytes, &error);
  if (!value || !value->isDictionary()) {
    consoleLogf("Bundle: unreadable information property list %s: %s", file.string(), error);
    return {};
  }
  return value->dictionary();
}

}  // namespace

std::filesystem::path Bundle::resourceDirectory() {
  BundleState& s = state();
  MutexLock lock(s.mutex);
  return directoryLocked(s);
}

// Name "a", type "wav" and localization "fr" give "fr.lproj/a.wav" in the resource folder. There
// is no fallback to the unlocalized file; the caller must ask again without a localization.
std::optional<std::filesystem::path> Bundle::pathForResource(StringView name, StringView type,
                                                             StringView localization) {
  if (name.empty() || name.find(u'/') != StringView::npos || name == u"." || name == u".." ||
      type.find(u'/') != StringView::npos || localization.find(u'/') != StringView::npos)
    return std::nullopt;
  String file(name);
  if (!type.empty()) file += u"." + String(type);
  std::filesystem::path path = resourceDirectory();
  if (!localization.empty()) path /= toUtf8(String(localization) + u".lproj");
  path /= toUtf8(file);
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  return path;
}

void Bundle::setResourceDirectory(std::filesystem::path directory) {
  BundleState& s = state();
  MutexLock lock(s.mutex);
  s.directory = std::move(directory);
  // The list belongs to the old folder, so both change under one lock.
  s.info.reset();
}

Dictionary Bundle::infoDictionary() {
  BundleState& s = state();
  MutexLock lock(s.mutex);
  // Reading under the lock makes simultaneous first callers share one read. A failed read is kept
  // too, as an empty dictionary, so the file is not tried again on each call.
  if (!s.info) s.info = readInfo(directoryLocked(s) / "Info.plist");
  return *s.info;
}

Value Bundle::objectForInfoDictionaryKey(StringView key) {
  return infoDictionary().get(Value(String(key)));
}

}  // namespace platform
