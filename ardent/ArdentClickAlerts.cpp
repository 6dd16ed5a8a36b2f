/*
 * Turns a click answer into a call or an address book entry. Each create() checks its input and
 * builds the question with the new object as its delegate; showing it stores a shared pointer to
 * the object in self_, so the caller may let go. An accepting button starts the action and, when
 * there is an acquisition address, a download that reports it. The paths that end the work move
 * self_ into a local, so the object can be destroyed only as that function or block ends.
 */
#include "ardent/ArdentClickAlerts.h"

#include "ardent/ArdentLinkSource.h"
#include "ardent/ArdentLocalizer.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Application.h"

namespace ombrix {

namespace {

// The translated title with the value in place of its first "%@" (a translation is outside
// text: it is never used as a format).
platform::String fillIn(platform::StringView key, platform::StringView value) {
  // With the value "5551234", "Call %@?" becomes "Call 5551234?"; a translation without "%@" is
  // returned unchanged, without the value.
  platform::String text = ArdentLocalizer::sharedLocalizer().localizedStringForKey(key);
  const size_t at = text.find(u"%@");
  if (at != platform::String::npos) text.replace(at, 2, value);
  return text;
}

platform::String localized(platform::StringView key) {
  return ArdentLocalizer::sharedLocalizer().localizedStringForKey(key);
}

// Reads the leading digits only: "2.2.1" gives 2, and a text that starts with no digit gives 0,
// which counts as older than 3.
int majorSystemVersion() {
  const platform::String version = platform::DeviceIdentity::current().systemVersion;
  int major = 0;
  for (char16_t c : version) {
    if (c < u'0' || c > u'9') break;
    major = major * 10 + (c - u'0');
    // Keeps a long run of digits from overflowing: the value is at most 1000 before each step, so
    // it never passes 10009.
    if (major > 1000) break;
  }
  return major;
}

// Each search resumes where the last match was cut out. The text to remove must not be empty, or
// the loop would never end.
void removeAll(platform::String& text, platform::StringView what) {
  for (size_t at = text.find(what); at != platform::String::npos; at = text.find(what, at))
    text.erase(at, what.size());
}

}  // namespace

std::shared_ptr<ArdentClickToCallAlert> ArdentClickToCallAlert::create(
    const std::optional<platform::URL>& phoneNumberURL,
    std::optional<platform::String> acquisitionURL) {
  if (!phoneNumberURL) {
    platform::consoleLog(u"No phone number in click response.");
    return nullptr;
  }
  platform::String number = phoneNumberURL->absoluteString();
  removeAll(number, u"tel:");
  removeAll(number, u"//");
  if (number.empty()) {
    platform::consoleLog(u"Empty phone number in click response.");
    return nullptr;
  }
  std::shared_ptr<ArdentClickToCallAlert> alert(new ArdentClickToCallAlert());
  alert->phoneNumberURL_ = *phoneNumberURL;
  alert->number_ = number;
  alert->acquisitionEventURL_ = std::move(acquisitionURL);
  alert->alert_ = std::make_shared<platform::AlertView>(
      fillIn(u"Call %@?", number), u"", static_cast<platform::AlertViewDelegate*>(alert.get()),
      localized(u"Cancel"), std::vector<platform::String>{localized(u"Call")});
  // Its "Call" is a tap on the ad's own question.
  alert->alert_->setLinkSource(ardentLinkSource());
  return alert;
}

// The alert view is shared through alertView() and may outlive this object, so its plain pointer
// back is cleared.
ArdentClickToCallAlert::~ArdentClickToCallAlert() {
  if (alert_) alert_->setDelegate(nullptr);
}

void ArdentClickToCallAlert::showOrCall() {
  OMBRIX_CHECK_MAIN_THREAD();
  // From here the object owns itself; dial() or the Cancel branch must give self_ up, or it would
  // never be freed.
  self_ = shared_from_this();
  if (majorSystemVersion() < 3) {
    alert_->show();
  } else {
    startClickToCall();
  }
}

void ArdentClickToCallAlert::alertViewClickedButtonAtIndex(platform::AlertView& alert,
                                                           int32_t buttonIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (buttonIndex != alert.cancelButtonIndex()) {
    startClickToCall();
  } else {
    // The last reference may go at the end of this block, so no member may be used after it.
    std::shared_ptr<ArdentClickToCallAlert> done = std::move(self_);
  }
}

void ArdentClickToCallAlert::startClickToCall() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!acquisitionEventURL_) {
    dial();
    return;
  }
  download_ = std::make_unique<ArdentURLDownload>(static_cast<ArdentURLDownloadDelegate*>(this),
                                                  std::nullopt);
  download_->loadContentsOfURLAtString(*acquisitionEventURL_);
}

// Both owners move into locals first, so phoneNumberURL_ is still alive for openURL. At the end
// the download goes before the alert, being declared later. A caller must touch neither of them
// afterwards.
void ArdentClickToCallAlert::dial() {
  std::shared_ptr<ArdentClickToCallAlert> done = std::move(self_);
  std::unique_ptr<ArdentURLDownload> ended = std::move(download_);
  platform::Application::shared().openURL(phoneNumberURL_.absoluteString(), ardentLinkSource());
}

void ArdentClickToCallAlert::downloadDidSucceed(ArdentURLDownload& download) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Cancelled before dial(), which destroys the download that is calling here.
  download.cancel();
  dial();
}

void ArdentClickToCallAlert::downloadDidFail(ArdentURLDownload& download) {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::consoleLog(u"Failed to record click-to-call acquisition.");
  download.cancel();
  dial();
}

std::shared_ptr<ArdentClickToContactsAlert> ArdentClickToContactsAlert::create(
    const std::optional<platform::Dictionary>& contact,
    std::optional<platform::String> acquisitionURL) {
  if (!contact) {
    platform::consoleLog(u"No contact information in click response.");
    return nullptr;
  }
  // The card is built first because only its parsed form tells whether the organization is really
  // text.
  std::shared_ptr<ArdentContact> card = ArdentContact::create(*contact);
  if (!card->organization()) {
    platform::consoleLog(u"No organization name in the contact information in click response.");
    return nullptr;
  }
  std::shared_ptr<ArdentClickToContactsAlert> alert(new ArdentClickToContactsAlert());
  alert->contact_ = card;
  alert->acquisitionEventURL_ = std::move(acquisitionURL);
  alert->alert_ = std::make_shared<platform::AlertView>(
      fillIn(u"Add %@ to your Address Book?", *card->organization()), u"",
      static_cast<platform::AlertViewDelegate*>(alert.get()), localized(u"Cancel"),
      std::vector<platform::String>{localized(u"Add")});
  return alert;
}

ArdentClickToContactsAlert::~ArdentClickToContactsAlert() {
  if (alert_) alert_->setDelegate(nullptr);
}

void ArdentClickToContactsAlert::show() {
  OMBRIX_CHECK_MAIN_THREAD();
  self_ = shared_from_this();
  alert_->show();
}

void ArdentClickToContactsAlert::alertViewClickedButtonAtIndex(platform::AlertView& alert,
                                                               int32_t buttonIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The card is written before the report starts, so the report's outcome cannot affect it.
  if (buttonIndex != alert.cancelButtonIndex()) {
    contact_->addToAddressBook();
    if (acquisitionEventURL_) {
      download_ = std::make_unique<ArdentURLDownload>(static_cast<ArdentURLDownloadDelegate*>(this),
                                                      std::nullopt);
      download_->loadContentsOfURLAtString(*acquisitionEventURL_);
      return;  // alive until the report ends
    }
  }
  // Reached on Cancel, and on Add when there is no address to report to; nothing is pending in
  // either case.
  std::shared_ptr<ArdentClickToContactsAlert> done = std::move(self_);
}

void ArdentClickToContactsAlert::downloadDidSucceed(ArdentURLDownload& download) {
  OMBRIX_CHECK_MAIN_THREAD();
  download.cancel();
  // The download is still running this callback, so it is moved to a local and destroyed only when
  // the body has ended.
  std::unique_ptr<ArdentURLDownload> ended = std::move(download_);
  std::shared_ptr<ArdentClickToContactsAlert> done = std::move(self_);
}

void ArdentClickToContactsAlert::downloadDidFail(ArdentURLDownload& download) {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::consoleLog(u"Failed to record click-to-contacts acquisition.");
  download.cancel();
  std::unique_ptr<ArdentURLDownload> ended = std::move(download_);
  std::shared_ptr<ArdentClickToContactsAlert> done = std::move(self_);
}

}  // namespace ombrix
