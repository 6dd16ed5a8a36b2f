#pragma once
// An advertiser's organization card, built from a click answer's "contact" dictionary and
// written to the device's address book, replacing any older card of the same organization. Its
// logo (an http or https address) is fetched afterwards and the card written again with it.
// Threads: the main thread.
#include <memory>
#include <optional>

#include "ardent/ArdentURLDownload.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class ArdentContact : public std::enable_shared_from_this<ArdentContact>,
                      private ArdentURLDownloadDelegate {
 public:
  // "organization", "phonenums", "emails", "addresses", "links", "note" and "image"; values of
  // the wrong kind count as absent.
  static std::shared_ptr<ArdentContact> create(const platform::Dictionary& dictionary);
  // The first organization card of that name read back; null when there is none.
  static std::shared_ptr<ArdentContact> initWithAddressBookEntryForOrganization(
      platform::StringView organization);
  ~ArdentContact() override;

  // Nothing without an organization; else the card, then the logo when there is one to fetch.
  void addToAddressBook();
  void saveToAddressBook();
  // Fetches the logo when it has an address and is not there yet; the contact stays alive until
  // the fetch ends.
  void downloadContactImageAndAddToAddressBook();
  void removeFromAddressBook();
  // Removes every organization card of that name; whether the last removal succeeded.
  static bool deleteContact(platform::StringView organization, platform::AddressBook& book);

  const std::optional<platform::String>& organization() const { return organization_; }
  const platform::Dictionary& phoneNumbers() const { return phoneNumbers_; }
  const platform::Dictionary& emailAddresses() const { return emailAddresses_; }
  const platform::Dictionary& addresses() const { return addresses_; }
  const platform::Dictionary& links() const { return links_; }
  const std::optional<platform::String>& note() const { return note_; }
  const std::optional<platform::String>& imageLocation() const { return imageLocation_; }
  const std::optional<platform::Data>& image() const { return image_; }

 private:
  ArdentContact() = default;
  void downloadDidSucceed(ArdentURLDownload& download) override;
  void downloadDidFail(ArdentURLDownload& download) override;

  std::optional<platform::String> organization_;
  platform::Dictionary phoneNumbers_, emailAddresses_, addresses_, links_;
  std::optional<platform::String> note_, imageLocation_;
  std::optional<platform::Data> image_;
  std::unique_ptr<ArdentURLDownload> download_;
  std::shared_ptr<ArdentContact> keepAlive_;
};

}  // namespace ombrix
