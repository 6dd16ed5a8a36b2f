// Sign-in with a phone number and password digest, the Orbis and Lattice sign-ins that end
// in it, the sign-in reply, the account's storage files and logout.
#include <algorithm>
#include <utility>

#include "core/ArrayCategories.h"
#include "core/LocalizedStrings.h"
#include "core/NetworkingSupport/StorageFiles.h"
#include "core/OmbrixAppDelegate.h"
#include "core/OmbrixCmd.h"
#include "core/PacketReader.h"
#include "core/Tracer.h"
#include "core/Utilities.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"

namespace ombrix {

namespace {

using platform::Value;

// Text of a packet element that should be text: numbers and the like as they print.
platform::String textOf(const Value& value) {
  if (value.isString()) return value.string();
  // Tested before description(), so a missing or null element becomes empty text instead of
  // whatever such a value would print.
  if (value.isAbsent() || value.isNull()) return {};
  return value.description();
}

// A password digest as it travels: byte data, or text taken as its UTF-8 bytes.
platform::Data digestOf(const Value& value) {
  if (value.isData()) return value.data();
  // The characters are taken as they stand, with no hex or other decoding: a text of 32 ASCII
  // characters gives a digest of 32 bytes.
  if (value.isString()) {
    const std::string bytes = platform::toUtf8(value.string());
    return platform::Data(bytes.begin(), bytes.end());
  }
  // Other kinds, a missing element included, give an empty digest and no error;
  // acceptServerAccount stores and sends it like any other.
  return {};
}

// A stored value: absent when the file is missing. A file that is there and cannot be read
// stops the loading, as the device's unarchiver raised on a damaged archive.
Value storedValue(const platform::String& name) {
  // The existence test has to come first: after it, an absent result from readfile can only mean
  // damage, while a file that was never written is a normal case.
  if (!existfile(name)) return Value();
  Value value = readfile(name);
  if (value.isAbsent())
    throw platform::Exception(u"NSInvalidArchiveOperationException",
                              platform::format("incomprehensible archive \"%@\"", name));
  return value;
}

// Never returns, so callers can use the value they tested right after the call. loadstorage and
// latticeResume catch the exception and log it.
[[noreturn]] void unexpectedContent(const platform::String& name) {
  throw platform::Exception(platform::kNSInvalidArgumentException,
                            platform::format("unexpected content in \"%@\"", name));
}

// Element 0 and 1 of a stored pair of texts (or text and digest).
const Value& pairElement(const Value& stored, const platform::String& name, size_t index) {
  // Extra elements are tolerated, fewer than two are not. The result refers into the stored value,
  // so the caller must keep that value alive while using it.
  if (!stored.isArray() || stored.count() < 2) unexpectedContent(name);
  return stored[index];
}

}  // namespace

// Built once, on the first call. The list holds both sign-in files, kAccountFile and kLatticeFile,
// so logout leaves no stored credentials behind; a new file that belongs to the account has to be
// added here to go with them.
const std::vector<platform::String>& OmbrixAppDelegate::logoutFiles() {
  static const std::vector<platform::String> files{u"ombrixaccount",
                                                   u"ombrixcontact2",
                                                   u"ombrixim",
                                                   u"ombrixfact",
                                                   u"ombrix_game_displayguide",
                                                   u"ombrix_chatroom_rulelog",
                                                   u"ombrixsetting",
                                                   u"ombrixorder",
                                                   u"ombrixgameicons",
                                                   u"ombrixsignupv2",
                                                   u"ombrixlattice"};
  return files;
}

// Called from the constructor. The handlers run on the network thread under the routing lock, so
// what touches screens has to be handed to the main thread, either here or inside the handler.
void OmbrixAppDelegate::installShellCommandHandlers() {
  router_.setCommandHandler(ServerCmd::kCmdLogin, [this](const Value& packet) {
    network_.signInAnswered();
    // The packet is captured by value because the posted task runs after this handler has
    // returned.
    onMainThread(MainThreadCall::kPost, [this, packet] { handleLoginResult(packet); });
  });
  // There is no signInAnswered here because sessionDidLogin sends its command without signInSent,
  // so this reply has no pending mark to clear.
  router_.setCommandHandler(ServerCmd::kCmdOrbisLogin,
                            [this](const Value& packet) { handleOrbisLoginReply(packet); });
  router_.setCommandHandler(ServerCmd::kCmdLatticeLogin, [this](const Value& packet) {
    network_.signInAnswered();  // a success goes on with a phone sign-in of its own
    handleLatticeLoginReply(packet);
  });
}

// --- Signing in

void OmbrixAppDelegate::trylogin(const platform::String& phoneNumber,
                                 const platform::Data& digest) {
  // Stays disabled until the reply: handleLoginResult enables the timer again on each of its three
  // exits, and a new exit there must do the same.
  services_.screens()->setIdleTimerDisabled(true);
  // A splash that is already up keeps its own title and message, which showSplash would overwrite.
  if (!splashVisible()) showSplash(PLS(u"loggingsplash"), u"");
  std::shared_ptr<MessengerService> messenger = services_.im();
  // Marked before the packet is queued, so the network thread cannot send it, and no answer can
  // arrive, before the mark is in place.
  network_.signInSent(PendingSignIn::kPhone);
  // The fields go by position. The sixth value is the messenger's revision, or 0 when no messenger
  // is installed. send() queues the packet whatever the session state, which matters because the
  // session key only comes with the reply.
  send(Value::array({Value(ClientCmd::kCmdLogin), Value(4), Value(ClientAccount::kClientVersion),
                     Value(phoneNumber), Value(digest), Value(messenger ? messenger->rev() : 0),
                     Value(u"appStore"), Value(u"240"), Value(PLS(u"ombrix_app_language"))}));
}

void OmbrixAppDelegate::latticetrylogin(const platform::String& latticeId,
                                        const platform::String& latticePassword) {
  if (!splashVisible()) showSplash(PLS(u"loggingsplash"), u"");
  // Kept in the account only; savelogin later takes the pair from there when it writes
  // kLatticeFile. When latticeResume is the caller, this puts the stored pair back in memory.
  account_.setLattice(latticeId, latticePassword);
  network_.signInSent(PendingSignIn::kLattice);
  send(
      Value::array({Value(ClientCmd::kCmdLatticeLogin), Value(latticeId), Value(latticePassword)}));
}

// Two kinds of sign-in end here. One started by a page is reported to that page and goes no
// further; otherwise the session key is exchanged with the server for a phone account, which
// handleOrbisLoginReply then signs in with.
void OmbrixAppDelegate::sessionDidLogin(OrbisSession& session, uint64_t uid) {
  const platform::String key = session.sessionKey();
  // The id is printed as unsigned decimal and passed in quotes, so the script receives text and
  // ids above 2^53 keep all their digits. Without a game room nobody is told.
  if (account_.obLoginType() == kObLoginByPage) {
    // The page that started the sign-in gets the result.
    if (std::shared_ptr<GameRoomService> room = services_.newgamerooms())
      room->callJS(
          platform::format("obLoginResult('%@','%@');", key,
                           platform::format("%llu", static_cast<unsigned long long>(uid))));
    return;
  }
  send(Value::array({Value(ClientCmd::kCmdOrbisLogin), Value(static_cast<int64_t>(uid)), Value(key),
                     Value(kOrbisLoginClient)}));
  // Shown without asking splashVisible, so this title replaces the one on a splash that is already
  // up.
  showSplash(PLS(u"loggingsplash"), u"");
}

// Element 1 decides the outcome by its type: a number is a failure code, a text is the new session
// key, and anything else is only logged. Runs on the main thread, since it works on the screens
// directly.
void OmbrixAppDelegate::handleLoginResult(const Value& packet) {
  const PacketReader p(packet);
  const Value& result = p.objectAt(1);
  if (result.isNumber()) {
    // The refused phone account is forgotten on disk and in memory. With the phone empty,
    // savelogin cannot write kAccountFile again until a new account is set.
    deletefile(kAccountFile);
    if (std::shared_ptr<MessengerService> messenger = services_.im()) messenger->resetAllData();
    account_.setPhone(platform::String());
    account_.setPass(platform::Data());
    hideSplash();
    std::shared_ptr<MainScreens> mainScreens = services_.screens();
    // A welcome screen that started the sign-in only stops waiting; otherwise one is presented.
    // Either way this comes before welcomeShowError, which needs the screen to show the text on.
    if (mainScreens->welcomeExists())
      mainScreens->welcomeStopwait();
    else
      mainScreens->presentWelcomeController();
    platform::String text;
    switch (result.intValue()) {
      case LoginFailure::kFailed1:
        text = PLS(u"loginFailed1");
        break;
      case LoginFailure::kFailed2:
        text = PLS(u"loginFailed2");
        break;
      case LoginFailure::kFailed3:
        text = PLS(u"loginFailed3");
        break;
      // For this code the wording comes from the server, in element 2; a reply without it shows an
      // empty text.
      case LoginFailure::kServerText:
        text = textOf(p.objectAt(2));
        break;
      default:
        text = u"Unkown error";
        break;
    }
    mainScreens->welcomeShowError(text);
    mainScreens->setIdleTimerDisabled(false);
    return;
  }
  if (!result.isString()) {
    // Neither a failure code nor a session key: nothing to sign in with.
    OMX_LOG_WARN("sign-in reply without a session key: %@",
                 platform::loggedOutsideText(packet.description()));
    services_.screens()->setIdleTimerDisabled(false);
    return;
  }

  std::shared_ptr<MainScreens> mainScreens = services_.screens();
  if (mainScreens->welcomeExists()) mainScreens->dismissWelcome();
  // Writes what the account holds, not what trylogin was given: trylogin does not store its
  // arguments, so whoever starts a phone sign-in must have set them in the account, as
  // acceptServerAccount does.
  savelogin();
  account_.setHaslogin(true);
  // Goes straight to the send queue, so it leaves ahead of the packets that session_.flush()
  // releases below.
  sendDeviceInfo();
  sendNotificationToken(false);
  OmbrixPacket features(ClientCmd::kCmdFeatureVisibility);
  features.addObjects({Value(u"imads"), Value(u"chatads")});
  sendPacket(features);  // no session key yet: it joins the waiting packets
  services_.crashReporter()->sendCrashReport();
  // Releases the waiting packets, the feature request above included, in front of anything sent
  // once the key is set. A packet that joins the list between this call and setSessionKey is not
  // lost: setting a non-empty key sends it.
  session_.flush();

  // The key first (its observers hear of it at once), then the account the reply carries.
  setSessionKey(result.string());
  account_.setProfile(p.objectAt(2), textOf(p.objectAt(3)), textOf(p.objectAt(4)));
  account_.setUserId(intValueOf(p.objectAt(9)));
  // Sent after the key is set, so sendPacket passes it on at once instead of adding it to the
  // waiting list.
  sendUserOptions();

  const LoginType type = account_.loginType();
  // A Lattice or Orbis account without a country gets the picker, and its contact synchronisation
  // is left to didSelectCountry. For example, a Lattice reply with 0 in element 4 makes
  // obCountry() false and leads here. Other accounts synchronise only on a first sign-in.
  if ((type == kLoginByOrbis || type == kLoginByLattice) && !account_.obCountry()) {
    mainScreens->presentCountryPicker();
    showInfo(u"", PLS(type == kLoginByLattice ? u"lt_countryselect" : u"ob_countryselect"));
  } else if (account_.firstSignin()) {
    if (std::shared_ptr<MessengerService> messenger = services_.im())
      messenger->syncContacts(kContactSyncMerge, true);
  }
  hideSplash();
  mainScreens->setIdleTimerDisabled(false);
}

// The friend ids follow two fixed numbers: with friends 7 and 9 the values after the command are
// 1, 0, 7, 9. Without a messenger only 1 and 0 are sent.
void OmbrixAppDelegate::sendUserOptions() {
  OmbrixPacket options(ClientCmd::kCmdUserOptions);
  options.addInt(1);
  options.addInt(0);
  if (std::shared_ptr<MessengerService> messenger = services_.im())
    for (int32_t friendId : messenger->friendUserIds()) options.addInt(friendId);
  sendPacket(options);
}

// Second half of both outside sign-ins: elements 2, 3 and 4 carry the phone number, the digest and
// the country mark. They go into the account first, then the ordinary phone sign-in starts, whose
// reply ends in handleLoginResult.
void OmbrixAppDelegate::acceptServerAccount(const Value& packet, LoginType type) {
  const PacketReader p(packet);
  const platform::String phoneNumber = textOf(p.objectAt(2));
  const platform::Data digest = digestOf(p.objectAt(3));
  account_.setPhoneAndPass(phoneNumber, digest);
  account_.setObCountry(intValueOf(p.objectAt(4)) > 0);
  // Must precede trylogin: when the reply comes, savelogin chooses the file by this type and the
  // country step depends on it as well.
  account_.setLoginType(type);
  trylogin(phoneNumber, digest);
}

void OmbrixAppDelegate::handleOrbisLoginReply(const Value& packet) {
  const PacketReader p(packet);
  const Value& result = p.objectAt(1);
  if (!result.isNumber()) return;
  switch (result.intValue()) {
    case AccountReply::kAccepted:
      acceptServerAccount(packet, kLoginByOrbis);
      break;
    case AccountReply::kRefused:
      hideSplash();
      // A refusal of just two elements carries no text, so the splash goes away and no empty box
      // appears.
      if (p.count() > 2) showAlert(u"", textOf(p.objectAt(2)));
      break;
    default:
      break;
  }
}

// Unlike the Orbis handler, which ignores replies it does not know, this one takes everything but
// a numeric kAccepted as a refusal, a missing or textual element 1 included.
void OmbrixAppDelegate::handleLatticeLoginReply(const Value& packet) {
  const PacketReader p(packet);
  if (p.objectAt(1).isNumber() && p.intAt(1) == AccountReply::kAccepted) {
    acceptServerAccount(packet, kLoginByLattice);
    return;
  }
  // Without this, latticeResume would sign in again with the pair the server has just refused.
  deletefile(kLatticeFile);
  hideSplash();
  if (p.count() > 2) showAlert(u"", textOf(p.objectAt(2)));
  // This handler runs on the network thread, while presentWelcomeController works on the screens
  // directly, hence the post.
  onMainThread(MainThreadCall::kPost, [this] { presentWelcomeController(); });
}

void OmbrixAppDelegate::didSelectCountry(const platform::String& name,
                                         const platform::String& code) {
  services_.screens()->dismissCountryPicker();
  // An empty code means that nothing was chosen: the picker closes, but no country is sent and the
  // contacts are not synchronised.
  if (code.empty()) return;
  OmbrixPacket country(ClientCmd::kCmdCountrySet);
  country.addInt(intValueOf(Value(code)));
  country.addObject(Value(name));
  sendPacket(country);
  // Makes up for the synchronisation that handleLoginResult skipped when it showed the picker.
  if (std::shared_ptr<MessengerService> messenger = services_.im())
    messenger->syncContacts(kContactSyncMerge, true);
}

// The last field is a hash over the device identifier followed by kDeviceSalt, so it changes when
// either does.
void OmbrixAppDelegate::sendDeviceInfo() {
  const DeviceDescription d = platform::DeviceIdentity::current();
  send(Value::array({Value(ClientCmd::kCmdDeviceInfo), Value(d.uniqueIdentifier), Value(d.name),
                     Value(d.model), Value(d.localizedModel), Value(d.systemName),
                     Value(d.systemVersion), Value(platform::bundleIdentifier()),
                     Value(newMD5String(d.uniqueIdentifier + kDeviceSalt))}));
}

// --- Storage

void OmbrixAppDelegate::setGameAudioEnable(int32_t enable) {
  // This setter changes only the field, so the file is written separately. loadstorage uses the
  // same setter, which spares it from writing back what it has just read.
  account_.setGameAudioEnableUnsaved(enable);
  writefile(kGameAudioFile, Value(enable));
}

// The steps run in order inside one try, so the first bad file ends the rest: a damaged
// "ombrixfact" leaves the account, the messenger and the sound switch loaded, but none of the
// three tables.
void OmbrixAppDelegate::loadstorage() {
  try {
    const Value account = storedValue(kAccountFile);
    if (!account.isAbsent()) {
      const Value& storedPhone = pairElement(account, kAccountFile, 0);
      const Value& storedPass = pairElement(account, kAccountFile, 1);
      // The digest must be byte data here, as savelogin writes it; text, which digestOf accepts
      // from a packet, is refused.
      if (!storedPhone.isString() || !storedPass.isData()) unexpectedContent(kAccountFile);
      account_.setPhoneAndPass(storedPhone.string(), storedPass.data());
    }

    if (std::shared_ptr<MessengerService> messenger = services_.im()) messenger->loadStorage();

    const Value audio = storedValue(kGameAudioFile);
    if (!audio.isAbsent() && !audio.isNumber()) unexpectedContent(kGameAudioFile);
    // A switch: any other stored number would make the toggle (1 - value) go astray.
    account_.setGameAudioEnableUnsaved(audio.isAbsent() ? 0 : std::clamp(audio.intValue(), 0, 1));

    const Value fact = storedValue(u"ombrixfact");
    if (!fact.isAbsent()) {
      if (!fact.isString()) unexpectedContent(u"ombrixfact");
      account_.setFunnyfact(fact.string());
    }

    auto loadDictionary = [this](const platform::String& name, AccountTable table, bool orEmpty) {
      const Value stored = storedValue(name);
      if (!stored.isAbsent() && !stored.isDictionary()) unexpectedContent(name);
      // Reached for a missing file too, with an absent value, unlike the account and fact steps,
      // which then leave their fields alone.
      account_.loadTable(table, stored, orEmpty);
    };
    loadDictionary(u"ombrixgameicons", AccountTable::GameIcons, false);
    loadDictionary(u"ombrix_game_displayguide", AccountTable::DisplayGuide, true);
    loadDictionary(u"ombrix_chatroom_rulelog", AccountTable::ChatRoomRuleLogs, true);
  } catch (const platform::Exception& e) {
    // Logged and not passed on, so the caller carries on with whatever was loaded.
    OMX_LOG_ERROR("failed to load storage %@, %@", e.name(), e.reason());
  } catch (const std::exception& e) {
    OMX_LOG_ERROR("failed to load storage %@, %@", platform::String(u"NSGenericException"),
                  platform::fromUtf8(e.what()));
  }
}

bool OmbrixAppDelegate::latticeResume() {
  try {
    const Value stored = storedValue(kLatticeFile);
    if (stored.isAbsent()) return false;
    const Value& storedId = pairElement(stored, kLatticeFile, 0);
    const Value& storedPassword = pairElement(stored, kLatticeFile, 1);
    if (!storedId.isString() || !storedPassword.isString()) unexpectedContent(kLatticeFile);
    latticetrylogin(storedId.string(), storedPassword.string());
    // True means only that the request was queued; whether the server accepts the pair shows
    // later, in handleLatticeLoginReply.
    return true;
  } catch (const platform::Exception& e) {
    OMX_LOG_WARN("failed to load lattice storage %@, %@", e.name(), e.reason());
    return false;
  }
}

void OmbrixAppDelegate::savelogin() {
  std::shared_ptr<OrbisSession> session = services_.orbisSession();
  const bool orbisConnected = session && session->isConnected();
  const AccountState::Credentials c = account_.credentials();
  // Only a phone account with no connected Orbis session reaches the second write. The other cases
  // save the Lattice pair if there is one; an Orbis account without such a pair writes nothing.
  if (c.phone.empty() || orbisConnected || account_.loginType() == kLoginByLattice) {
    // Half a pair is not written, as latticeResume needs both texts.
    if (c.ltid.empty() || c.ltpwd.empty()) return;
    writefile(kLatticeFile, Value::array({Value(c.ltid), Value(c.ltpwd)}));
    return;
  }
  // The order is fixed by loadstorage, which reads the phone from element 0 and the digest from
  // element 1.
  writefile(kAccountFile, Value::array({Value(c.phone), Value(c.pass)}));
}

void OmbrixAppDelegate::savestorage() {
  // Without this test, a save after logout could write back the files that logout has deleted.
  if (account_.loggedout()) return;
  savelogin();
  if (std::shared_ptr<MessengerService> messenger = services_.im()) messenger->saveStorage();
}

void OmbrixAppDelegate::logout() {
  sendNotificationToken(true);
  for (const platform::String& name : logoutFiles()) deletefile(name);
  if (std::shared_ptr<OrbisSession> session = services_.orbisSession())
    if (session->isConnected()) session->logout();
  if (std::shared_ptr<WebCacheService> cache = services_.ombrixWebCache()) cache->clearWebData();
  // Asks the screens directly instead of going through showSplash.
  services_.screens()->showSimpleSplashNotice(PLS(u"logoutAlert"));
  // From here on routePacket drops incoming packets, savestorage writes nothing and showSplash
  // does nothing, so the notice above is not replaced by a later splash.
  account_.setLoggedout(true);
}

}  // namespace ombrix
