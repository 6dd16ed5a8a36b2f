/*
 * Carries an organization's details from a click answer to the address book and back. create()
 * keeps only entries of the expected kind, and the later steps rely on that filtering. Adding
 * saves the card at once, then starts the logo download; when that succeeds, image_ is filled and
 * adding runs a second time, replacing the first card with one that has the logo. The filled
 * image_ is also what stops a second download. keepAlive_ holds the contact while the download
 * runs.
 */
#include "ardent/ArdentContact.h"

#include "ardent/ArdentSettings.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/URL.h"

namespace ombrix {

namespace {

// An empty string still counts as text; only a missing value or one of another kind gives nullopt.
std::optional<platform::String> textFor(const platform::Dictionary& dictionary,
                                        const char16_t* key) {
  const platform::Value& value = dictionary.get(platform::Value(key));
  if (!value.isString()) return std::nullopt;
  return value.string();
}

// Label -> text entries (or label -> dictionary for addresses); others are dropped.
platform::Dictionary labelled(const platform::Dictionary& dictionary, const char16_t* key,
                              bool dictionaries) {
  // For phone numbers, {"work": "5551234", "fax": 7} keeps only "work". With the flag set, the
  // test is reversed in kind: dictionaries stay and plain text goes.
  platform::Dictionary out;
  for (const auto& [label, value] : dictionary.get(platform::Value(key)).dictionary()) {
    if (!label.isString()) continue;
    if (dictionaries ? value.isDictionary() : value.isString()) out.set(label, value);
  }
  return out;
}

// Reads labels and values as strings without a check, so it takes only dictionaries that
// labelled() or dictionaryOf() has filled with text.
std::vector<platform::LabeledValue> labelledValues(const platform::Dictionary& entries) {
  std::vector<platform::LabeledValue> values;
  for (const auto& [label, value] : entries) values.push_back({label.string(), value.string()});
  return values;
}

// The way back from the address book. A dictionary has one entry per label, so two numbers both
// labelled "work" end up as one.
platform::Dictionary dictionaryOf(const std::vector<platform::LabeledValue>& values) {
  platform::Dictionary out;
  for (const platform::LabeledValue& value : values)
    out.set(platform::Value(value.label), platform::Value(value.value));
  return out;
}

}  // namespace

std::shared_ptr<ArdentContact> ArdentContact::create(const platform::Dictionary& dictionary) {
  std::shared_ptr<ArdentContact> contact(new ArdentContact());
  contact->organization_ = textFor(dictionary, u"organization");
  contact->phoneNumbers_ = labelled(dictionary, u"phonenums", false);
  contact->emailAddresses_ = labelled(dictionary, u"emails", false);
  contact->addresses_ = labelled(dictionary, u"addresses", true);
  contact->links_ = labelled(dictionary, u"links", false);
  contact->note_ = textFor(dictionary, u"note");
  contact->imageLocation_ = textFor(dictionary, u"image");
  // Only the logo is given up here; the rest of the card is still usable.
  if (contact->imageLocation_ && !ArdentSettings::isWebAddress(*contact->imageLocation_))
    contact->imageLocation_.reset();
  return contact;
}

ArdentContact::~ArdentContact() = default;

// The card is saved before the logo is fetched, so a slow or failed download still leaves an
// entry. On the second pass image_ is set, and the download call returns at its own guard.
void ArdentContact::addToAddressBook() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!organization_) return;
  saveToAddressBook();
  if (imageLocation_) downloadContactImageAndAddToAddressBook();
}

void ArdentContact::saveToAddressBook() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!organization_) return;
  std::shared_ptr<platform::AddressBook> book = platform::AddressBook::deviceBook();
  // Must come before addRecord: the match is by organization name, so a later call would remove
  // the new card too.
  deleteContact(*organization_, *book);
  platform::PersonPtr person = platform::AddressBook::createPerson();
  person->setKind(platform::PersonKind::Organization);
  person->setValue(platform::PersonProperty::Organization, *organization_);
  // Lists without entries are not set on the person at all.
  if (!phoneNumbers_.empty())
    person->setMultiValue(platform::PersonMultiProperty::Phone, labelledValues(phoneNumbers_));
  if (!emailAddresses_.empty())
    person->setMultiValue(platform::PersonMultiProperty::Email, labelledValues(emailAddresses_));
  if (!links_.empty())
    person->setMultiValue(platform::PersonMultiProperty::URL, labelledValues(links_));
  if (!addresses_.empty()) {
    std::vector<platform::LabeledDictionary> addresses;
    for (const auto& [label, value] : addresses_)
      addresses.push_back({label.string(), value.dictionary()});
    person->setAddresses(std::move(addresses));
  }
  if (note_) person->setValue(platform::PersonProperty::Note, *note_);
  // Empty on the first pass of a fresh contact, filled on the pass that follows the download.
  if (image_) person->setImageData(*image_);
  book->addRecord(person);
  if (book->save()) platform::consoleLogf("Added contact %@ to the address book.", *organization_);
}

bool ArdentContact::deleteContact(platform::StringView organization, platform::AddressBook& book) {
  OMBRIX_CHECK_MAIN_THREAD();
  bool removed = false;
  for (const platform::PersonPtr& person : book.copyArrayOfAllPeople()) {
    // Both the kind and the exact name must match, so a person's card that merely names the same
    // organization stays.
    if (person->kind() != platform::PersonKind::Organization ||
        person->value(platform::PersonProperty::Organization) != platform::String(organization))
      continue;
    platform::consoleLogf(
        "Address %@ is already in the address book.  Erasing the old entry before adding the "
        "new one.",
        platform::String(organization));
    removed = book.removeRecord(person.get());
  }
  if (removed) {
    platform::Error error;
    // A failed save is only logged; the result still speaks of the removal, and saveToAddressBook
    // goes on to add the new card.
    if (!book.save(&error))
      platform::consoleLogf("Error removing old contact %@ from the address book:  %@",
                            platform::String(organization), error.description());
  }
  return removed;
}

void ArdentContact::removeFromAddressBook() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (organization_) deleteContact(*organization_, *platform::AddressBook::deviceBook());
}

std::shared_ptr<ArdentContact> ArdentContact::initWithAddressBookEntryForOrganization(
    platform::StringView organization) {
  for (const platform::PersonPtr& person :
       platform::AddressBook::deviceBook()->copyArrayOfAllPeople()) {
    if (person->kind() != platform::PersonKind::Organization ||
        person->value(platform::PersonProperty::Organization) != platform::String(organization))
      continue;
    // The picture is not read back and imageLocation_ stays empty, so a contact made here has no
    // logo to fetch.
    std::shared_ptr<ArdentContact> contact(new ArdentContact());
    contact->organization_ = platform::String(organization);
    contact->phoneNumbers_ = dictionaryOf(person->multiValue(platform::PersonMultiProperty::Phone));
    contact->emailAddresses_ =
        dictionaryOf(person->multiValue(platform::PersonMultiProperty::Email));
    contact->links_ = dictionaryOf(person->multiValue(platform::PersonMultiProperty::URL));
    for (const platform::LabeledDictionary& address : person->addresses())
      contact->addresses_.set(platform::Value(address.label), platform::Value(address.value));
    contact->note_ = person->value(platform::PersonProperty::Note);
    return contact;
  }
  return nullptr;
}

void ArdentContact::downloadContactImageAndAddToAddressBook() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Nothing to fetch, already fetched, or under way: the last test keeps a repeated call from
  // replacing a running download.
  if (!imageLocation_ || image_ || download_) return;
  // Set before loading starts, as is download_, so whenever the callback comes it finds both in
  // place.
  keepAlive_ = shared_from_this();
  download_ = std::make_unique<ArdentURLDownload>(static_cast<ArdentURLDownloadDelegate*>(this),
                                                  std::nullopt);
  download_->loadContentsOfURLAtString(*imageLocation_);
}

void ArdentContact::downloadDidSucceed(ArdentURLDownload& download) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The bytes are taken while the download still exists; it is destroyed at the end of this
  // function.
  image_ = download.data();
  download.cancel();
  std::unique_ptr<ArdentURLDownload> ended = std::move(download_);
  // Clearing keepAlive_ may leave this local as the last owner, so it must last until
  // addToAddressBook() has returned.
  std::shared_ptr<ArdentContact> keep = std::move(keepAlive_);
  addToAddressBook();
}

// The card saved earlier stays in the book without a logo. With download_ empty again, a later add
// can retry the fetch.
void ArdentContact::downloadDidFail(ArdentURLDownload& download) {
  OMBRIX_CHECK_MAIN_THREAD();
  download.cancel();
  std::unique_ptr<ArdentURLDownload> ended = std::move(download_);
  std::shared_ptr<ArdentContact> keep = std::move(keepAlive_);
}

}  // namespace ombrix
