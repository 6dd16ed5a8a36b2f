// The messenger's accounts on other IM networks (adding, signing in and out, deleting,
// showing offline contacts), the user's own presence sheet and the new-contact screen.
#include "messaging/MessengerAccountCallbacks.h"

#include "core/LocalizedStrings.h"
#include "core/OmbrixClient.h"
#include "messaging/IMCommands.h"
#include "messaging/IMConfigController.h"
#include "messaging/IMController.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

using platform::String;
using platform::Value;

// --- IM accounts

void MessengerAccountCallbacks::actionAddIM() {
  // The screen gets this object as its delegate and no account to start from; the account it
  // produces comes back through imAccountConfigured.
  OMBRIX_CHECK_MAIN_THREAD();
  auto screen = std::make_shared<IMConfigController>();
  screen->setImConfigDelegate(this);
  screen->setIm(nullptr);
  if (platform::NavigationController* nav = owner_.navigationController())
    nav->pushViewController(screen, true);
}

// Sends the account's network, user name and password and marks it as signing in at once, without
// waiting for the server. The outcome arrives later in MessengerCommands::imAccountStatus, which
// finds the account by network and user name and warns of a failure only while the status is still
// kImSigningIn.
void MessengerAccountCallbacks::signInIM(imGroup& account) {
  ombrixClient().send(Value::array({Value(ClientCmd::kCmdImSignIn), Value(account.prot()),
                                    Value(account.user()), Value(account.pass())}));
  account.setConnectionStatus(kImSigningIn);
}

// A null account, or one whose network and user name are already listed, adds nothing; the screen
// is popped in every case.
void MessengerAccountCallbacks::imAccountConfigured(const imGroupPtr& account,
                                                    IMConfigController&) {
  OMBRIX_CHECK_MAIN_THREAD();
  IMAccounts& accounts = owner_.accounts();
  // Network and user name together identify an account, and imAccountStatus looks it up by that
  // pair, so a second entry with the same pair could not be told apart from the first.
  if (account && !accounts.findIM(account->prot(), account->user())) {
    accounts.add(account);
    // Stored before the sign-in, so the account is kept however the server answers.
    owner_.saveIMStorage();
    signInIM(*account);
    if (platform::TableView* table = owner_.tableView()) {
      // The reload comes before the scroll, which reads the table's section and row counts.
      table->reloadData();
      owner_.countReload();
      // The count, not the count less one, because the target is one section further down than the
      // account's index: with three accounts after the add, the new one has index 2 and the target
      // is section 3. The test below skips the scroll if that section is missing or has no rows.
      const int32_t section = static_cast<int32_t>(accounts.count());
      if (section < table->numberOfSections() && table->numberOfRowsInSection(section) > 0)
        table->scrollToRowAtIndexPath({section, 0}, platform::TableViewScrollPosition::Bottom,
                                      false);
    }
  }
  if (platform::NavigationController* nav = owner_.navigationController())
    nav->popToViewController(&owner_, true);
}

void MessengerAccountCallbacks::actionIMLogin(int32_t index) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The index is the tag of the tapped button; at() may give null, and then nothing happens.
  imGroupPtr account = owner_.accounts().at(index);
  if (!account) return;
  signInIM(*account);
  owner_.safeReload();
}

void MessengerAccountCallbacks::actionIMLogout(int32_t index) {
  OMBRIX_CHECK_MAIN_THREAD();
  imGroupPtr account = owner_.accounts().at(index);
  if (!account) return;
  // Keeps the account itself, not its index, since the list can change while the alert is open.
  // Delete uses the same field, so the alert's tag tells buttonClickedFromAlert which action was
  // confirmed.
  selectedIM_ = account;
  owner_.showAlert(platform::format(u"Sign out of \"%@\" ?", account->user()), kAlertIMSignOut)
      ->setDelegate(this);
}

void MessengerAccountCallbacks::actionIMDelete(int32_t index) {
  OMBRIX_CHECK_MAIN_THREAD();
  imGroupPtr account = owner_.accounts().at(index);
  if (!account) return;
  selectedIM_ = account;
  owner_.showAlert(platform::format(PLS(u"delete%@?"), account->user()), kAlertIMDelete)
      ->setDelegate(this);
}

void MessengerAccountCallbacks::actionIMShowOffline(int32_t index) {
  OMBRIX_CHECK_MAIN_THREAD();
  imGroupPtr account = owner_.accounts().at(index);
  if (!account) return;
  // Only the account's own flag flips; nothing is sent to the server and no confirmation is asked.
  account->setShowoffline(!account->showoffline());
  owner_.safeReload();
}

// The confirmed account is the one the alert asked about, wherever it now stands in the
// list (an earlier answer may have removed another).
void MessengerAccountCallbacks::signOutIM(const imGroupPtr& account) {
  if (!account || !owner_.accounts().contains(account)) return;
  // Sign-out names the account by the im_id that imAccountStatus stored, not by the user name and
  // password that sign-in sends.
  ombrixClient().send(Value::array({Value(ClientCmd::kCmdImSignOut), Value(account->im_id())}));
  // Set before the server replies: imAccountStatus warns about a wrong name only for an account
  // still signing in, so the reply to this sign-out raises no such warning.
  account->setConnectionStatus(kImSignedOut);
  // Only the conversations are closed here; imAccountStatus clears the contacts when the server
  // reports the sign-out.
  owner_.chat()->closeIMGroup(*account);
  owner_.safeReload();
}

void MessengerAccountCallbacks::deleteIM(const imGroupPtr& account) {
  // remove() also serves as the test for presence: if the account is no longer listed, nothing is
  // saved or reloaded.
  if (!account || !owner_.accounts().remove(account)) return;
  owner_.saveIMStorage();
  owner_.safeReload();
}

// --- Own presence

namespace {
// One row joins a button's title, the command sent for it and the state shown for it. The sheet's
// titles, its icons and the handling of a tap all run off this table, so they stay in step.
struct PresenceChoice {
  const char16_t* key;  // the keys carry the blanks that line the titles up
  int32_t command;      // the presence command friends receive, sent in [24, command]
  // Picks the button's icon and becomes the user's own state once the choice is made.
  int32_t state;
};
constexpr PresenceChoice kPresenceChoices[] = {
    {u"Online ", ServerCmd::kCmdFriendOnline, kPresenceOnline},
    {u"Idle     ", ServerCmd::kCmdFriendIdle, kPresenceIdle},
    {u"Busy   ", ServerCmd::kCmdFriendBusy, kPresenceBusy},
};
constexpr int32_t kPresenceSheetTag = 1;
}  // namespace

void MessengerAccountCallbacks::actionOmbrixStatus() {
  OMBRIX_CHECK_MAIN_THREAD();
  std::vector<String> titles;
  for (const PresenceChoice& choice : kPresenceChoices) titles.push_back(PLS(choice.key));
  // The delegate base is private, so the conversion has to happen here, inside a member;
  // make_shared could not do it from the derived pointer.
  platform::ActionSheetDelegate* answers = this;
  auto sheet = std::make_shared<platform::ActionSheet>(PLS(u"changeStatus"), answers,
                                                       PLS(u"Cancel"), String(), titles);
  sheet->setTag(kPresenceSheetTag);
  sheet->setActionSheetStyle(platform::ActionSheetStyle::BlackOpaque);
  // Buttons are matched by title, not by position, because the sheet also holds Cancel, which gets
  // no icon.
  for (int32_t i = 0; i < sheet->numberOfButtons(); ++i)
    for (const PresenceChoice& choice : kPresenceChoices)
      if (sheet->buttonTitleAtIndex(i) == PLS(choice.key))
        if (platform::Button* button = sheet->buttonAtIndex(i))
          button->setImage(OmbrixWidget::stateIcon(choice.state));
  platform::TabBarController* tabs = owner_.tabBarController();
  sheet->showInView(tabs ? tabs->view().get() : owner_.view().get());
  // Keeps a reference to the sheet after this method returns, until the next one replaces it.
  lastSheet_ = sheet;
}

void MessengerAccountCallbacks::actionSheetClickedButtonAtIndex(platform::ActionSheet& sheet,
                                                                int32_t buttonIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (sheet.tag() != kPresenceSheetTag) return;
  // The title decides the choice, so it must come from the same localized keys that built the
  // sheet. A tap on the "Busy   " title sends kCmdPresenceSet with kCmdFriendBusy and sets
  // kPresenceBusy.
  const String title = sheet.buttonTitleAtIndex(buttonIndex);
  if (title == PLS(u"Cancel")) return;
  for (const PresenceChoice& choice : kPresenceChoices) {
    if (title != PLS(choice.key)) continue;
    ombrixClient().send(Value::array({Value(ClientCmd::kCmdPresenceSet), Value(choice.command)}));
    // The own state changes at once, without waiting for an answer from the server.
    owner_.setOmbrixState(choice.state);
    owner_.safeReload();
    return;
  }
}

// --- The confirmations

void MessengerAccountCallbacks::buttonClickedFromAlert(PSimpleAlertView& alert, const String&,
                                                       int32_t buttonIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Button 1 confirms; any other answer leaves the account as it was.
  const bool yes = buttonIndex == 1;
  if (yes && alert.tag() == kAlertIMSignOut) signOutIM(selectedIM_);
  if (yes && alert.tag() == kAlertIMDelete) deleteIM(selectedIM_);
  alert.setAlertId(Value());
}

// --- A new contact

void MessengerAccountCallbacks::actionNewProfile() {
  OMBRIX_CHECK_MAIN_THREAD();
  auto screen = std::make_shared<platform::NewPersonViewController>();
  screen->setAddressBook(owner_.sharedAddressBook());
  screen->setNewPersonViewDelegate(this);
  screen->view()->setBackgroundColor(platform::Color::grey(0.4f, 1.0f));
  if (platform::NavigationController* nav = owner_.navigationController())
    nav->pushViewController(screen, true);
}

void MessengerAccountCallbacks::newPersonViewControllerDidCompleteWithNewPerson(
    platform::NewPersonViewController&, const platform::PersonPtr& person) {
  // The screen is popped before the person is checked, so it also closes when no person was made.
  OMBRIX_CHECK_MAIN_THREAD();
  if (platform::NavigationController* nav = owner_.navigationController())
    nav->popToViewController(&owner_, true);
  if (!person) return;
  // The new contact lives in the contact list only: the person leaves the book again.
  vCardPtr card = vCard::initWithPerson(*person);
  // The card has already been built from the person, so the record can now go.
  platform::AddressBook& book = owner_.addressBook();
  book.removeRecord(person.get());
  book.save();
  ContactBook& contacts = owner_.contacts();
  {
    // The card and the new revision go in under one lock, so no other holder of the mutex sees one
    // without the other. The lock ends before the packet is sent and the list reloaded.
    platform::RecursiveMutexLock lock(contacts.mutex());
    contacts.addWaiting(card);
    contacts.bumpRev();
  }
  ombrixClient().send(Value::array({Value(ClientCmd::kCmdContactsAdd), Value(card->ui())}));
  owner_.safeReload();
}

}  // namespace ombrix
