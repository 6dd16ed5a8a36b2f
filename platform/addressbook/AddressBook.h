#pragma once
// The device's address book, kept in memory: people with names, organisation, job title,
// note, birthday, and labelled phones, e-mail addresses and URLs. An AddressBook handle
// may be used from a background job; its people are shared objects that each guard their
// own fields. Nothing is stored on disk (the executable starts with an empty book).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace platform {

// The single-valued text properties of a person.
enum class PersonProperty : int32_t { FirstName, LastName, Organization, JobTitle, Note };
// The multi-valued (labelled) properties.
enum class PersonMultiProperty : int32_t { Phone, Email, URL };
// A record stands for a person or for an organization.
enum class PersonKind : int32_t { Person, Organization };

// Labels of multi-value entries.
inline constexpr const char16_t* kPersonPhoneMobileLabel = u"mobile";
inline constexpr const char16_t* kPersonPhoneMainLabel = u"main";
inline constexpr const char16_t* kPersonPhoneHomeFaxLabel = u"home fax";
inline constexpr const char16_t* kPersonPhoneWorkFaxLabel = u"work fax";
inline constexpr const char16_t* kPersonHomePageLabel = u"home page";

struct LabeledValue {
  String label;
  String value;
  bool operator==(const LabeledValue&) const = default;
};

// A labelled dictionary: a postal address, its parts by key (street, city, ZIP, ...).
struct LabeledDictionary {
  String label;
  Dictionary value;
  bool operator==(const LabeledDictionary&) const = default;
};

// Seconds from 1970 to the address book's reference date, 1 January 2001.
inline constexpr double kTimeIntervalSince1970To2001 = 978307200.0;

class Person {
 public:
  std::optional<String> value(PersonProperty property) const EXCLUDES(mutex_);
  void setValue(PersonProperty property, String value) EXCLUDES(mutex_);
  void removeValue(PersonProperty property) EXCLUDES(mutex_);

  // Seconds since 1 January 2001.
  std::optional<double> birthday() const EXCLUDES(mutex_);
  void setBirthday(std::optional<double> secondsSince2001) EXCLUDES(mutex_);

  // Empty when the property is not set.
  std::vector<LabeledValue> multiValue(PersonMultiProperty property) const EXCLUDES(mutex_);
  void setMultiValue(PersonMultiProperty property, std::vector<LabeledValue> values)
      EXCLUDES(mutex_);
  void removeMultiValue(PersonMultiProperty property) EXCLUDES(mutex_);

  PersonKind kind() const EXCLUDES(mutex_);
  void setKind(PersonKind kind) EXCLUDES(mutex_);
  // The record's picture (image file bytes); absent when it has none.
  std::optional<Data> imageData() const EXCLUDES(mutex_);
  void setImageData(std::optional<Data> data) EXCLUDES(mutex_);
  // The postal addresses; empty when there are none.
  std::vector<LabeledDictionary> addresses() const EXCLUDES(mutex_);
  void setAddresses(std::vector<LabeledDictionary> addresses) EXCLUDES(mutex_);

 private:
  mutable Mutex mutex_;
  PersonKind kind_ GUARDED_BY(mutex_) = PersonKind::Person;
  std::optional<Data> image_ GUARDED_BY(mutex_);
  std::vector<LabeledDictionary> addresses_ GUARDED_BY(mutex_);
  std::map<PersonProperty, String> values_ GUARDED_BY(mutex_);
  std::optional<double> birthday_ GUARDED_BY(mutex_);
  std::map<PersonMultiProperty, std::vector<LabeledValue>> multi_ GUARDED_BY(mutex_);
};

using PersonPtr = std::shared_ptr<Person>;

class AddressBook {
 public:
  // A new person that is in no book yet.
  static PersonPtr createPerson() { return std::make_shared<Person>(); }

  // Records change the book at once; save() counts the saves (what a store would write).
  void addRecord(PersonPtr person) EXCLUDES(mutex_);
  // False when the person is not in the book.
  bool removeRecord(const Person* person) EXCLUDES(mutex_);
  // False (with the error) while a failure is injected; nothing is counted then.
  bool save(Error* error = nullptr) EXCLUDES(mutex_);
  int32_t saveCount() const EXCLUDES(mutex_);
  // Every later save fails with the error (tests); nullopt lets saves succeed again.
  void setSaveFailure(std::optional<Error> error) EXCLUDES(mutex_);
  // The people in the order they were added.
  std::vector<PersonPtr> copyArrayOfAllPeople() const EXCLUDES(mutex_);

  // The device's own book, which the SDKs open; one per process until reset (tests).
  static std::shared_ptr<AddressBook> deviceBook();
  static void resetDeviceBookForTesting();

 private:
  mutable Mutex mutex_;
  std::optional<Error> saveFailure_ GUARDED_BY(mutex_);
  std::vector<PersonPtr> people_ GUARDED_BY(mutex_);
  int32_t saves_ GUARDED_BY(mutex_) = 0;
};

}  // namespace platform
