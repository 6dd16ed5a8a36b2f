// The commands the application delegate handles itself, when no receiver holds them. They
// run on the network thread under the routing lock: each does its small job there or hands
// the packet to the main thread without waiting. A packet with missing elements or elements
// of the wrong kind is logged once and dropped; the connection stays.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/ArrayCategories.h"
#include "core/LocalizedStrings.h"
#include "core/MainTab.h"
#include "core/NetworkingSupport/StorageFiles.h"
#include "core/OmbrixAppDelegate.h"
#include "core/OmbrixCmd.h"
#include "core/PacketReader.h"
#include "core/Tracer.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Format.h"
#include "platform/gfx/Image.h"

namespace ombrix {

using platform::String;
using platform::Value;

namespace {

// The welcome screen's replies, handed to it on the network thread.
constexpr int32_t kWelcomeReplies[] = {100, 101, 102, 104, 105};

// The storage file of the last tip.
constexpr const char16_t* kFunnyFactFile = u"ombrixfact";
// The web dialog that command 10005 opens when it names none.
constexpr const char16_t* kEmailBindingDialog = u"dlgbindemail";
// The HappyRewards application key (command 87).
constexpr const char16_t* kHappyRewardsKey = u"Qm7TzPw2LkR9vXs4NbY6cHd8JfG3aUe5";
// The session database's kv rows of the mail pages, dropped when the count changes.
constexpr const char16_t* kMailKeysPattern = u"k_mail_0%";
constexpr const char16_t* kMailStatusScript = u"updatemailstatus()";
constexpr const char16_t* kUploadFailedText = u"Failed to upload your photo.";

void commandMalformed(const Value& packet) {
  OMX_LOG_WARN("malformed cmd dropped: %@", platform::loggedOutsideText(packet.description()));
}

// Runs a handler's reads and work over the packet: an element that its strict reads refuse
// ends the command with the one log line, before anything is done.
template <class Body>
void readCommand(const Value& packet, Body&& body) {
  const PacketReader reader(packet);
  try {
    body(reader);
  } catch (const PacketFormatError&) {
    commandMalformed(packet);
  }
}

bool isNumberOrNumericText(const Value& value) {
  return value.isNumber() || value.isString();
}

// The 64-bit value of a number, or of a text's leading decimal digits (0 when none).
int64_t commandLongLongValue(const Value& value) {
  if (value.isNumber()) return value.longLongValue();
  if (!value.isString()) return 0;
  const std::string text = platform::toUtf8(value.string());
  return std::strtoll(text.c_str(), nullptr, 10);
}

std::vector<String> commandSplit(const String& text, char16_t separator) {
  std::vector<String> parts(1);
  for (char16_t c : text) {
    if (c == separator)
      parts.emplace_back();
    else
      parts.back().push_back(c);
  }
  return parts;
}

}  // namespace

void OmbrixAppDelegate::installOwnCommandHandlers() {
  // Every number here has a handler, so none reaches "undefined cmd"; the numbers dropped
  // without a word are the router's own list.
  for (int32_t cmd : kWelcomeReplies)
    router_.setCommandHandler(cmd, [this](const Value& packet) {
      services_.screens()->welcomeHandleServerResponse(packet);
    });
  router_.setCommandHandler(ServerCmd::kCmdServerRedirect,
                            [this](const Value& packet) { handleServerRedirect(packet); });
  router_.setCommandHandler(ServerCmd::kCmdVoip, [this](const Value& packet) {
    onMainThread(MainThreadCall::kPost, [this, packet] { services_.voip()->handleVoip(packet); });
  });
  router_.setCommandHandler(ServerCmd::kCmdServerNotice, [this](const Value& packet) {
    readCommand(packet, [this](const PacketReader& p) {
      const String notice = p.requiredString(1);
      if (splashVisible())
        showSplash(PLS(u"loggingsplash"), notice);
      else
        showInfo(String(), notice);
    });
  });
  router_.setCommandHandler(ServerCmd::kCmdFunnyFact,
                            [this](const Value& packet) { handleFunnyFact(packet); });
  router_.setCommandHandler(ServerCmd::kCmdGameIcons,
                            [this](const Value& packet) { handleGameIcons(packet); });
  router_.setCommandHandler(ServerCmd::kCmdGameIconList,
                            [this](const Value& packet) { handleGameIconList(packet); });
  router_.setCommandHandler(ServerCmd::kCmdUnreadMail,
                            [this](const Value& packet) { handleUnreadMail(packet); });
  router_.setCommandHandler(ServerCmd::kCmdPhotoUploadResult,
                            [this](const Value& packet) { handlePhotoUploadResult(packet); });
  router_.setCommandHandler(ServerCmd::kCmdAdNetworks, [this](const Value& packet) {
    onMainThread(MainThreadCall::kPost, [this, packet] { turnOnAdsInMainThread(packet); });
  });
  router_.setCommandHandler(ServerCmd::kCmdServerAlert, [this](const Value& packet) {
    readCommand(packet, [this](const PacketReader& p) {
      // No button: the alert stays until the application ends. The server uses it to stop a
      // client for good (a withdrawn version, a banned device), so it is kept as it is.
      const String message = p.requiredString(2);
      onMainThread(MainThreadCall::kPost, [this, message] {
        services_.alerts()->showSystemAlert(PLS(u"ombrixInformation"), message);
      });
    });
  });
  router_.setCommandHandler(ServerCmd::kCmdPageUpdate, [this](const Value& packet) {
    onMainThread(MainThreadCall::kPost,
                 [this, packet] { services_.webPageManager()->updatePagesFromResponse(packet); });
  });
  router_.setCommandHandler(ServerCmd::kCmdPageVersion, [this](const Value& packet) {
    onMainThread(MainThreadCall::kPost,
                 [this, packet] { services_.webPageManager()->checkUpdateRequest(packet); });
  });
  // The server's SQL is handed to its helper at once, in the order it came, and kept there
  // (never refused for a count): the helper runs it on the server's allowance, an overdrawn
  // server's statements waiting there for its time, and while the helper's queue holds the
  // server's share the server's commands wait, its connection reading nothing more
  // (holdServerCommandsWhileSqlFull). A later command on the same files (62's session keys)
  // thus never overtakes it.
  router_.setCommandHandler(ServerCmd::kCmdDbUpdate, [this](const Value& packet) {
    onMainThread(MainThreadCall::kPost, [this, packet] {
      services_.webDatabaseManager()->serverPushedUpdate(packet);
      holdServerCommandsWhileSqlFull();
    });
  });
  router_.setCommandHandler(ServerCmd::kCmdFeatureVisibility, [this](const Value& packet) {
    onMainThread(MainThreadCall::kPost, [this, packet] {
      services_.webDatabaseManager()->updateFeatureVisible(packet);
      holdServerCommandsWhileSqlFull();
    });
  });
  router_.setCommandHandler(ServerCmd::kCmdTabBar, [this](const Value& packet) {
    onMainThread(MainThreadCall::kPost, [this, packet] { increaseTabbarInMainThread(packet); });
  });
  router_.setCommandHandler(ServerCmd::kCmdFirstRunExtras, [this](const Value& packet) {
    if (account_.firstSignin()) return;
    const Value& address = PacketReader(packet).objectAt(1);
    if (!address.isAbsent() && !address.isNull() && !address.isString())
      return commandMalformed(packet);
    const String dialog = address.isString() ? address.string() : String();
    onMainThread(MainThreadCall::kPost, [this, dialog] { showEmailBinding(dialog); });
  });
  router_.setCommandHandler(ServerCmd::kCmdShareDialog,
                            [this](const Value& packet) { handleShareDialog(packet); });
}

// Network thread. The hosts are read from every thread: they change under the services
// lock and are handed out as copies.
void OmbrixAppDelegate::handleServerRedirect(const Value& packet) {
  const PacketReader p(packet);
  const Value& gameHost = p.objectAt(1);
  const Value& webHost = p.objectAt(2);
  if ((!gameHost.isNull() && !gameHost.isString()) ||
      (!webHost.isAbsent() && !webHost.isNull() && !webHost.isString()))
    return commandMalformed(packet);
  if (webHost.isString()) endpoints_.moveWebServer(webHost.string());
  if (gameHost.isNull() || gameHost.string() == ombrixHost()) return;
  endpoints_.setOmbrixHost(gameHost.string());
  // The close makes the next slice reconnect to the new host and sign in again there.
  if (std::shared_ptr<TCPConnection> connection = network_.connection()) connection->invalidate();
}

// Network thread: the file is written here, the field changes on the main thread, where the
// pages read it.
void OmbrixAppDelegate::handleFunnyFact(const Value& packet) {
  readCommand(packet, [this](const PacketReader& p) {
    const String fact = p.requiredString(1);
    writefile(kFunnyFactFile, Value(fact));
    onMainThread(MainThreadCall::kPost, [this, fact] { account_.setFunnyfact(fact); });
  });
}

// Network thread: the images are made here, the table replaced on the main thread.
void OmbrixAppDelegate::handleGameIcons(const Value& packet) {
  const Value& list = PacketReader(packet).objectAt(1);
  if (list.isNull()) return;
  if (!list.isArray()) return commandMalformed(packet);
  std::vector<std::pair<int32_t, platform::Data>> icons;
  for (size_t i = 0; i < list.count(); ++i) {
    const Value& element = list[i];
    if (!element.isData() || !platform::Image::decode(element.data())) continue;
    icons.emplace_back(static_cast<int32_t>(i + 1), element.data());
  }
  onMainThread(MainThreadCall::kPost, [this, icons = std::move(icons)] {
    const Value current = account_.table(AccountTable::GameIcons);
    platform::Dictionary table =
        current.isDictionary() ? current.dictionary() : platform::Dictionary();
    for (const auto& [game, data] : icons) table.set(Value(game), Value(data));
    account_.setTable(AccountTable::GameIcons, Value(std::move(table)));
  });
}

// Network thread: asks for the icons of the listed games that have none yet.
void OmbrixAppDelegate::handleGameIconList(const Value& packet) {
  const Value& list = PacketReader(packet).objectAt(1);
  if (!list.isDictionary()) return commandMalformed(packet);
  if (account_.table(AccountTable::GameIcons).isAbsent())
    account_.loadTable(AccountTable::GameIcons, Value(), true);
  const Value icons = account_.table(AccountTable::GameIcons);
  platform::Array request{Value(ClientCmd::kCmdGameIconsRequest)};
  for (const auto& [key, value] : list.dictionary()) {
    const Value& icon = icons.isDictionary() ? icons.dictionary().get(key) : Value();
    if (icon.isAbsent() || icon.isNull()) request.push_back(key);
  }
  if (request.size() > 1) send(Value(std::move(request)));
}

void OmbrixAppDelegate::handleUnreadMail(const Value& packet) {
  const Value& unread = PacketReader(packet).objectAt(1);
  if (!unread.isNumber()) return commandMalformed(packet);
  const int32_t count = unread.intValue();
  account_.setUnreadMail(count);
  account_.setNewMail(true);
  onMainThread(MainThreadCall::kPost, [this, count] {
    if (std::shared_ptr<TabBarBadges> badges = services_.tabBadges())
      badges->setBadgeValue(kTabHome, count > 0 ? platform::format("%d", count) : String());
    updateApplicationBadge();
    if (std::shared_ptr<PageControllerHandle> home = services_.pageControllers()->homes())
      home->callJS(kMailStatusScript);
  });
}

void OmbrixAppDelegate::updateApplicationBadge() {
  services_.screens()->setApplicationIconBadgeNumber(account_.unreadMail());
  services_.webDatabaseManager()->deleteSessionKeysLike(kMailKeysPattern);
}

void OmbrixAppDelegate::handlePhotoUploadResult(const Value& packet) {
  // A failed status needs nothing else: the target is read only for a success.
  const PacketReader p(packet);
  if (!isNumberOrNumericText(p.objectAt(1))) return commandMalformed(packet);
  if (intValueOf(p.objectAt(1)) <= 0) {
    showAlert(String(), kUploadFailedText);
    return;
  }
  if (!isNumberOrNumericText(p.objectAt(2))) return commandMalformed(packet);
  const Value target = p.objectAt(2);
  const int32_t photoId = p.intAt(3);
  onMainThread(MainThreadCall::kPost,
               [this, target, photoId] { handleImageUploadOMT(target, photoId); });
}

void OmbrixAppDelegate::handleImageUploadOMT(const Value& target, int32_t photoId) {
  if (target.isNumber()) {
    if (std::shared_ptr<PageControllerHandle> home = services_.pageControllers()->homes())
      home->imageUploaded(target.intValue(), photoId);
    return;
  }
  const std::vector<String> parts = commandSplit(target.string(), u'-');
  if (parts.size() != 2) return;
  const int32_t pageTarget = intValueOf(Value(parts[1]));
  for (const std::shared_ptr<PageControllerHandle>& page : services_.pageControllers()->instances())
    if (page && page->uniqueId() == parts[0]) page->imageUploaded(pageTarget, photoId);
}

void OmbrixAppDelegate::turnOnAdsInMainThread(const Value& packet) {
  const PacketReader p(packet);
  for (int32_t i = 1; i < p.count(); ++i) {
    const String name = p.stringAt(i);
    if (name == u"reziza") {
      services_.adViews()->initializeReziza();
    } else if (name == u"plexa") {
      services_.adViews()->initializePlexa();
    } else if (name == u"happyrewards") {
      services_.offerWalls()->happyRewardsSetKey(kHappyRewardsKey);
      services_.offerWalls()->happyRewardsSetUID(platform::format("%d", account_.userId()));
    }
  }
}

void OmbrixAppDelegate::showEmailBinding(const String& address) {
  services_.screens()->showEmailBinding(address.empty() ? String(kEmailBindingDialog) : address);
}

void OmbrixAppDelegate::handleShareDialog(const Value& packet) {
  const PacketReader p(packet);
  switch (account_.loginType()) {
    case kLoginByOrbis:
      if (!isNumberOrNumericText(p.objectAt(2))) return commandMalformed(packet);
      showOBFeedDialog(commandLongLongValue(p.objectAt(2)), p.objectAt(3));
      break;
    case kLoginByLattice:
      readCommand(packet, [this](const PacketReader& reader) {
        const String text = reader.requiredString(2);
        onMainThread(MainThreadCall::kPost, [this, text] { showPostLTAlertInMainThread(text); });
      });
      break;
    default:
      break;
  }
}

void OmbrixAppDelegate::showOBFeedDialog(int64_t templateBundleId, const Value& templateData) {
  onMainThread(MainThreadCall::kAtOnceOnMain, [this, templateBundleId, templateData] {
    std::shared_ptr<OrbisSession> session = services_.orbisSession();
    if (!session || !session->isConnected()) return;
    const bool empty = templateData.isAbsent() || templateData.isNull() ||
                       (templateData.isString() && templateData.string().empty());
    session->showFeedDialog(templateBundleId, empty ? Value() : templateData);
  });
}

}  // namespace ombrix
