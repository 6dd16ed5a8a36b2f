/*
 * Keeps settings in memory and saves them as an XML property list. Loading fills a dictionary and
 * a separate set of the keys whose values are dates, since dates are held as plain doubles.
 * Setters check that a value can be written before storing it, which lets synchronize() encode
 * without failing halfway. Each change raises a generation number, and comparing it with the last
 * saved one tells whether the file needs writing.
 */
#include "platform/defaults/UserDefaults.h"

#include <cstdlib>

#include "platform/foundation/Console.h"
#include "platform/foundation/FileSystem.h"
#include "platform/xml/PropertyList.h"

namespace platform {

namespace {

// The files stay small; anything larger is not ours.
constexpr size_t kMaxFileBytes = 8 * 1024 * 1024;

Mutex& sharedMutex() {
  static Mutex mutex;
  return mutex;
}

std::unique_ptr<UserDefaults>& sharedInstance() {
  static std::unique_ptr<UserDefaults> instance;
  return instance;
}

// A value with a property-list form, all the way down.
bool isStorable(const Value& value) {
  // One null or absent item anywhere inside, or one non-string key, refuses the whole container.
  switch (value.type()) {
    case Value::Type::Absent:
    case Value::Type::Null:
      return false;
    case Value::Type::Array:
      for (const Value& item : value.arrayValue())
        if (!isStorable(item)) return false;
      return true;
    case Value::Type::Dictionary:
      for (const auto& [key, item] : value.dictionary())
        if (!key.isString() || !isStorable(item)) return false;
      return true;
    default:
      return true;
  }
}

}  // namespace

UserDefaults& UserDefaults::standardUserDefaults() {
  MutexLock lock(sharedMutex());
  std::unique_ptr<UserDefaults>& instance = sharedInstance();
  if (!instance) instance = std::make_unique<UserDefaults>(standardFilePath());
  return *instance;
}

void UserDefaults::resetStandardUserDefaults() {
  // Declared outside the block so that the old instance is destroyed, and its file written, after
  // the shared lock is released. References from standardUserDefaults() to that instance are
  // invalid afterwards.
  std::unique_ptr<UserDefaults> old;
  {
    MutexLock lock(sharedMutex());
    old = std::move(sharedInstance());
  }
}

std::filesystem::path UserDefaults::standardFilePath() {
  return sandboxRoot() / "Library" / "Preferences" / (toUtf8(bundleIdentifier()) + ".plist");
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
  load();
}

UserDefaults::~UserDefaults() {
  synchronize();
}

// All or nothing: entries gather in locals and are moved into place once the whole file has
// parsed, so a bad entry near the end leaves the defaults empty. Loading does not count as a
// change.
void UserDefaults::load() {
  if (!fileExists(file_)) return;
  auto unreadable = [this](const std::string& reason) {
    consoleLog(format(u"UserDefaults: ignoring unreadable %@ (%@)", stringFromPath(file_),
                      fromUtf8(reason)));
  };
  std::optional<Data> bytes = readFileContents(file_);
  if (!bytes) return unreadable("cannot read");
  if (bytes->size() > kMaxFileBytes) return unreadable("too large");
  std::string error;
  std::optional<xml::XmlElement> root = xml::parseXml(*bytes, &error);
  if (!root) return unreadable(error);
  if (root->name != u"plist" || root->children.size() != 1 || root->children[0].name != u"dict")
    return unreadable("not a dictionary property list");
  // Walked here rather than through readPropertyList, to see which values are dates.
  const std::vector<xml::XmlElement>& entries = root->children[0].children;
  Dictionary values;
  std::unordered_set<String> dates;
  for (size_t i = 0; i < entries.size(); i += 2) {
    std::optional<String> key =
        entries[i].name == u"key" ? xml::propertyListText(entries[i]) : std::nullopt;
    // Entries alternate between key and value, so with 3 entries the key at index 2 has no partner
    // and the file is rejected.
    if (!key || i + 1 == entries.size()) return unreadable("bad key");
    std::optional<Value> value = xml::propertyListValue(entries[i + 1], &error);
    if (!value) return unreadable(error);
    // If a key appears twice, its date mark follows the later entry. This has to come before the
    // key is moved from below.
    if (entries[i + 1].name == u"date")
      dates.insert(*key);
    else
      dates.erase(*key);
    values.set(Value(std::move(*key)), std::move(*value));
  }
  MutexLock lock(mutex_);
  values_ = std::move(values);
  dateKeys_ = std::move(dates);
}

Value UserDefaults::objectForKey(StringView key) const {
  MutexLock lock(mutex_);
  return values_.get(Value(String(key)));
}

bool UserDefaults::setObject(const Value& value, StringView key) {
  if (value.isAbsent()) {
    removeObjectForKey(key);
    return true;
  }
  if (!isStorable(value)) {
    consoleLog(
        format(u"UserDefaults: refusing a value with no stored form for key %@", String(key)));
    return false;
  }
  MutexLock lock(mutex_);
  values_.set(Value(String(key)), value);
  // A key that held a date becomes an ordinary one; a stale mark would make synchronize() write
  // the new value as a date.
  dateKeys_.erase(String(key));
  ++generation_;
  return true;
}

void UserDefaults::removeObjectForKey(StringView key) {
  MutexLock lock(mutex_);
  // Removing a key that is not there is no change, so it causes no write.
  if (!values_.remove(Value(String(key)))) return;
  dateKeys_.erase(String(key));
  ++generation_;
}

String UserDefaults::stringForKey(StringView key) const {
  return objectForKey(key).string();
}
Data UserDefaults::dataForKey(StringView key) const {
  return objectForKey(key).data();
}
Array UserDefaults::arrayForKey(StringView key) const {
  return objectForKey(key).arrayValue();
}
Dictionary UserDefaults::dictionaryForKey(StringView key) const {
  return objectForKey(key).dictionary();
}

namespace {
// Text reads through its leading number, as the device's text does.
double numberFromText(const String& text) {
  const std::string utf8 = toUtf8(text);
  // "12.5 km" gives 12.5, and text that starts with no number gives 0.
  return std::strtod(utf8.c_str(), nullptr);
}
}  // namespace

int32_t UserDefaults::integerForKey(StringView key) const {
  return Value(longLongForKey(key)).intValue();
}
// Text is parsed as an integer rather than through a double, which could not hold 9007199254740993
// exactly. "3.9" gives 3.
int64_t UserDefaults::longLongForKey(StringView key) const {
  const Value v = objectForKey(key);
  if (!v.isString()) return v.longLongValue();
  const std::string utf8 = toUtf8(v.string());
  return std::strtoll(utf8.c_str(), nullptr, 10);  // saturates, like the device's
}
double UserDefaults::doubleForKey(StringView key) const {
  const Value v = objectForKey(key);
  return v.isString() ? numberFromText(v.string()) : v.doubleValue();
}
// "Yes" and "0.5" are true; "no" has no leading number, reads as 0 and is false.
bool UserDefaults::boolForKey(StringView key) const {
  const Value v = objectForKey(key);
  if (v.isString()) {
    // The device's reading of text: YES/true (any case) or a non-zero number.
    String lower = v.string();
    for (char16_t& c : lower)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (lower == u"yes" || lower == u"true") return true;
    return numberFromText(v.string()) != 0.0;
  }
  return v.boolValue();
}

bool UserDefaults::setDate(double secondsSince1970, StringView key) {
  // Formatting serves here as the range check: synchronize() dereferences the same call's result
  // without testing it, so a date that cannot be formatted must not be stored.
  if (!xml::formatPropertyListDate(secondsSince1970)) {
    consoleLog(
        format(u"UserDefaults: refusing a date with no stored form for key %@", String(key)));
    return false;
  }
  MutexLock lock(mutex_);
  values_.set(Value(String(key)), Value(secondsSince1970));
  dateKeys_.insert(String(key));
  ++generation_;
  return true;
}

// Reads the mark and the value under one lock, so they belong together. Calling objectForKey()
// here would lock the mutex a second time.
std::optional<double> UserDefaults::dateForKey(StringView key) const {
  MutexLock lock(mutex_);
  const String k(key);
  if (!isDate(k)) return std::nullopt;
  return values_.get(Value(k)).doubleValue();
}

Dictionary UserDefaults::dictionaryRepresentation() const {
  MutexLock lock(mutex_);
  return values_;
}

// Encodes a snapshot under mutex_, then writes the file with only writeMutex_ held, so readers and
// setters do not wait for the disk. The write lock is taken first, here and by any caller that
// needs both.
bool UserDefaults::synchronize() {
  MutexLock writing(writeMutex_);
  std::string out(xml::kPropertyListHeader);
  uint64_t generation = 0;
  {
    MutexLock lock(mutex_);
    if (generation_ == savedGeneration_) return true;
    generation = generation_;
    out += "<dict>\n";
    for (const auto& [key, value] : values_) {
      out += '\t';
      xml::appendPropertyListText(out, "key", key.string());
      if (isDate(key.string())) {
        out += "\t<date>";
        out += *xml::formatPropertyListDate(value.doubleValue());
        out += "</date>\n";
      } else {
        xml::appendPropertyListValue(out, value, 1);  // storable: checked when set
      }
    }
    out += "</dict>\n";
  }
  out += xml::kPropertyListFooter;
  if (!createDirectories(file_.parent_path()) || !writeFileAtomically(file_, dataFromBytes(out))) {
    consoleLog(format(u"UserDefaults: cannot write %@", stringFromPath(file_)));
    return false;
  }
  MutexLock lock(mutex_);
  // Records the generation that was encoded, not the current one. If 5 was encoded and a setter
  // made it 6 during the write, 5 is saved and the next call writes again. A failed write returns
  // before this, so the change stays pending.
  savedGeneration_ = generation;
  return true;
}

}  // namespace platform
