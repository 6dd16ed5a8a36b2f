#pragma once
// The user defaults: small settings kept in one property-list file under the sandbox
// ("Library/Preferences/<bundle identifier>.plist"), read once at creation and written
// atomically by synchronize() (and by destruction, when something changed).
//
// Values are the property-list kinds: strings, 64-bit integers, doubles, booleans, data,
// arrays and dictionaries with string keys; the null object and non-string keys have no
// stored form and are refused. Dates are kept apart by key (setDate/dateForKey) and written as
// <date>, so they come back as dates; objectForKey() of a date key gives its seconds since
// 1970 as a double. A date inside an array or dictionary reads back as such a double.
//
// A missing file is empty defaults; a truncated or corrupt one is empty defaults and a console
// line, and is replaced by the next synchronize().
// Threads: every operation is safe from any thread.
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_set>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace platform {

class UserDefaults {
 public:
  // The application's defaults, created on first use from the sandbox of that moment.
  static UserDefaults& standardUserDefaults();
  // Drops the shared instance (writing what changed), so the next use reads the file again
  // from the sandbox then in place: a restart, for tests.
  static void resetStandardUserDefaults();
  // <sandbox>/Library/Preferences/<bundle identifier>.plist
  static std::filesystem::path standardFilePath();

  explicit UserDefaults(std::filesystem::path file);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  const std::filesystem::path& filePath() const { return file_; }

  // Absent when the key has no value.
  Value objectForKey(StringView key) const;
  // Absent removes the key. False (and nothing changes) for a value with no stored form.
  bool setObject(const Value& value, StringView key);
  void removeObjectForKey(StringView key);

  // Typed readers: the value when it is of that kind, else the empty one.
  String stringForKey(StringView key) const;
  Data dataForKey(StringView key) const;
  Array arrayForKey(StringView key) const;
  Dictionary dictionaryForKey(StringView key) const;
  // Number readers as the device's: a number or numeric text, else 0 / NO.
  int32_t integerForKey(StringView key) const;
  int64_t longLongForKey(StringView key) const;
  double doubleForKey(StringView key) const;
  bool boolForKey(StringView key) const;

  void setInteger(int64_t value, StringView key) { setObject(Value(value), key); }
  void setDouble(double value, StringView key) { setObject(Value(value), key); }
  void setBool(bool value, StringView key) { setObject(Value(value), key); }

  // Dates as seconds since 1970 (fractions kept to the nanosecond). False for NaN, infinities
  // and times outside the years 1 to 9999.
  bool setDate(double secondsSince1970, StringView key);
  // Absent when the key holds no date.
  std::optional<double> dateForKey(StringView key) const;

  // Every key and value (dates as doubles), in the order the keys were first set.
  Dictionary dictionaryRepresentation() const;

  // Writes the file when something changed since the last write; true when the file holds
  // what was set (nothing to write included).
  bool synchronize() EXCLUDES(mutex_, writeMutex_);

 private:
  void load();
  bool isDate(const String& key) const REQUIRES(mutex_) { return dateKeys_.count(key) > 0; }

  const std::filesystem::path file_;
  // Held across encoding and writing, so that writes land in the order of their snapshots.
  Mutex writeMutex_ ACQUIRED_BEFORE(mutex_);
  mutable Mutex mutex_;
  Dictionary values_ GUARDED_BY(mutex_);
  std::unordered_set<String> dateKeys_ GUARDED_BY(mutex_);
  uint64_t generation_ GUARDED_BY(mutex_) = 0;       // bumped by every change
  uint64_t savedGeneration_ GUARDED_BY(mutex_) = 0;  // what the file holds
};

}  // namespace platform
