// The social family of page operations: the messenger's friends, avatars, tab badges, mail
// flags, the game sound switch, the game runtime, ads, the currency exchange panel and
// purchases (which this client does not offer). The application's side goes through BridgeServices.
#include <array>
#include <utility>
#include <vector>

#include "core/MainTab.h"
#include "uikit/ExchangeChipsView.h"
#include "uikit/OmbrixWidget.h"
#include "web/BridgeServices.h"
#include "web/OMXWebUIHelper.h"
#include "web/OmbrixWebCache.h"
#include "web/OmbrixWebScript.h"
#include "web/OmbrixWebScriptOperations.h"
#include "web/OmbrixWebView.h"
#include "web/WebViewPageController.h"

namespace ombrix {

using platform::String;
using platform::Value;

namespace {

// --- Friends and avatars

Value socialListFriends(OmbrixWebScript&, const BridgeArguments& args) {
  // Builds one flat array in which ids and names alternate, so friends 12 "Ann" and 15 "Bo" become
  // [12,"Ann",15,"Bo"]. A page walks it in steps of two.
  const bool onlineOnly = args.intAt(0) != 0;
  platform::Array flat;
  for (const BridgeServices::Friend& f : BridgeServices::current()->friends()) {
    // A friend without a name is left out in both modes. State 0 counts as offline and matters
    // only when the page asked for online friends.
    if (f.name.empty() || (onlineOnly && f.state == 0)) continue;
    flat.emplace_back(f.userId);
    flat.emplace_back(f.name);
  }
  return Value(OmbrixWidget::jsonString(Value(std::move(flat))).value_or(String(u"{}")));
}

Value socialIsFriend(OmbrixWebScript&, const BridgeArguments& args) {
  return Value(BridgeServices::current()->isFriend(args.intAt(0)) ? 1 : 0);
}

Value socialFindAvatar(OmbrixWebScript& script, const BridgeArguments& args) {
  const int32_t userId = args.intAt(0);
  const int32_t type = args.intAt(1);
  const std::shared_ptr<BridgeServices> services = BridgeServices::current();
  // The two calls take their numbers in opposite orders: user then type here, type then user in
  // addAvatarId. Both are plain integers, so the compiler will not catch a swap.
  const std::optional<String> path = services->findAvatarPath(userId, type, args.intAt(2) != 0);
  // Registered even when a file was found, so that a later change of the picture can reach this
  // page as well as a first arrival. Subscribing needs the script to be owned by a shared pointer,
  // as shared_from_this requires.
  script.addAvatarId(type, userId);
  services->subscribeAvatarUpdates(script.shared_from_this());
  // The page shows it: the address of the file in the folder serving it, never a file: one.
  return Value(path ? OmbrixWebCache::pageAddressOfFile(*path) : String());
}

// --- Badges and mail

std::optional<String> socialBadge(const BridgeArguments& args) {
  // Missing and empty text both become no value, so the two badge setters have a single way to say
  // that there is no badge.
  std::optional<String> text = args.stringAt(0);
  if (text && text->empty()) text.reset();
  return text;
}

Value socialBadgeTextSetTab(OmbrixWebScript&, const BridgeArguments& args) {
  const int32_t tab = args.intAt(1);
  // The tab number comes from the page, so it is checked against the tab count first; -1 or a
  // number past the last tab is ignored without an answer.
  if (tab >= 0 && tab < kTabCount) BridgeServices::current()->setTabBadge(tab, socialBadge(args));
  return {};
}
Value socialBadgeTextSet(OmbrixWebScript& script, const BridgeArguments& args) {
  if (WebViewPageController* controller = bridgePageController(script))
    BridgeServices::current()->setControllerBadge(controller, socialBadge(args));
  return {};
}
// The flag belongs to the application's services and not to the page, so a value set by one page
// is what mailChanged reports to another.
Value socialMailSetChangeFlag(OmbrixWebScript&, const BridgeArguments& args) {
  BridgeServices::current()->setNewMail(args.intAt(0) != 0);
  return {};
}
Value socialMailChanged(OmbrixWebScript&, const BridgeArguments&) {
  return Value(BridgeServices::current()->newMail() ? 1 : 0);
}
Value socialMailUnreadCount(OmbrixWebScript&, const BridgeArguments&) {
  return Value(BridgeServices::current()->unreadMail());
}

// --- Game sound: a switch of 0 or 1, toggled and stored

Value socialGetGameAudioEnable(OmbrixWebScript&, const BridgeArguments&) {
  return Value(BridgeServices::current()->gameAudioEnable());
}
// Takes no value from the page: it flips the stored switch. A stored 1 becomes 0 and a stored 0
// becomes 1, and the new value is returned so the page need not read it back.
Value socialSetGameAudioEnable(OmbrixWebScript&, const BridgeArguments&) {
  const std::shared_ptr<BridgeServices> services = BridgeServices::current();
  const int32_t value = services->gameAudioEnable() > 0 ? 0 : 1;
  services->setGameAudioEnable(value);
  return Value(value);
}

// --- Games

Value socialGameDownloadExists(OmbrixWebScript&, const BridgeArguments&) {
  return Value(BridgeServices::current()->gameDownloadExists() ? 1 : 0);
}
Value socialGameDownloadShow(OmbrixWebScript&, const BridgeArguments&) {
  BridgeServices::current()->gameDownloadShow();
  return {};
}
Value socialGameDownload(OmbrixWebScript&, const BridgeArguments& args) {
  const bool started =
      BridgeServices::current()->gameDownload(args.textAt(0), args.textAt(1), args.textAt(2));
  // A page must compare with 1 and not just test for a nonzero answer, because a download that did
  // not start gives -1.
  return Value(started ? 1 : -1);
}
Value socialGameVersion(OmbrixWebScript&, const BridgeArguments& args) {
  return Value(BridgeServices::current()->gameVersion(args.textAt(0), args.textAt(1)));
}
Value socialGameScriptCall(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<String> name = args.stringAt(0);
  WebViewPageController* controller = bridgePageController(script);
  // Needs both a name and a controller to run against; if either is missing the call is dropped.
  // An empty name that was passed still goes through.
  if (name && controller)
    BridgeServices::current()->callGameScript(controller, *name, args.jsonAt(1));
  return {};
}

Value socialGameInviteShow(OmbrixWebScript&, const BridgeArguments& args) {
  BridgeServices::current()->showGameInvite(args.jsonAt(0));
  return {};
}

// --- Offers

Value socialShowAdOffer(OmbrixWebScript& script, const BridgeArguments& args) {
  const int32_t kind = args.intAt(0);
  // Kinds 0, 1 and 2 are accepted; any other number from the page is ignored.
  if (kind >= 0 && kind <= 2)
    BridgeServices::current()->showAdOffer(kind, bridgePageController(script));
  return {};
}

Value socialRefreshAd(OmbrixWebScript& script, const BridgeArguments&) {
  OmbrixWebView* view = script.webView();
  WebViewPageController* controller = bridgePageController(script);
  // The view is passed by reference, so it has to be tested along with the controller before the
  // scan.
  if (view != nullptr && controller != nullptr) controller->detectAds(*view);
  return {};
}

// --- Currency exchange: panels placed in the page's scrolling content. Their results go to
// the page controller that shows the page when the user answers; every panel leaves the
// page at the next load (the device removed only the newest and left older ones, still
// answering, over the next page).
class BridgeExchangePanels final : public OmbrixWebScriptPart, public ExchangeChipsViewDelegate {
 public:
  // The script owns this part and the part refers back to the script, so it must not be kept
  // beyond the script's life.
  explicit BridgeExchangePanels(OmbrixWebScript& script) : script_(script) {}
  // A panel is also held by the page's view and can outlive this object. Without the detach, its
  // next answer would go through a dangling delegate pointer.
  ~BridgeExchangePanels() override { detach(); }

  static BridgeExchangePanels& of(OmbrixWebScript& script) {
    auto* panels =
        static_cast<BridgeExchangePanels*>(script.part(OmbrixWebScript::Part::kExchangeView));
    // Made on first use. The plain pointer is taken before ownership moves into the script's slot,
    // and stays valid while the part remains there. The cast above relies on nothing but this
    // class being stored under kExchangeView.
    if (panels == nullptr) {
      auto made = std::make_unique<BridgeExchangePanels>(script);
      panels = made.get();
      script.setPart(OmbrixWebScript::Part::kExchangeView, std::move(made));
    }
    return *panels;
  }

  void place(std::shared_ptr<ExchangeChipsView> panel) {
    // Each panel answers to this one object, so several panels on a page share the same route to
    // the controller.
    panel->setExchangeChipsViewDelegate(this);
    panels_.push_back(std::move(panel));
  }
  // The newest panel; none when the page placed none since it loaded.
  ExchangeChipsView* exchangeView() const {
    return panels_.empty() ? nullptr : panels_.back().get();
  }

  void clearSessionState() override {
    // The exchange empties the member first and loops over its old contents, so a panel that calls
    // back into this object cannot disturb the loop. The delegate is cleared before the panel is
    // removed, so the removal cannot produce an answer.
    for (const auto& panel : std::exchange(panels_, {})) {
      panel->setExchangeChipsViewDelegate(nullptr);
      panel->removeFromSuperview();
    }
  }
  // Silences the panels but leaves them in their views, unlike clearSessionState, which also takes
  // them off the page.
  void detach() override {
    for (const auto& panel : std::exchange(panels_, {}))
      panel->setExchangeChipsViewDelegate(nullptr);
  }

  // The controller is looked up when the user answers, since the page may have moved to another
  // one after the panel was placed. With no controller the answer is dropped; exchangeOmbrix
  // follows the same rule.
  void cancelExchange() override {
    if (WebViewPageController* controller = bridgePageController(script_))
      controller->cancelExchange();
  }
  void exchangeOmbrix(int32_t amount) override {
    if (WebViewPageController* controller = bridgePageController(script_))
      controller->exchangeOmbrix(amount);
  }

 private:
  OmbrixWebScript& script_;
  std::vector<std::shared_ptr<ExchangeChipsView>> panels_;
};

Value socialShowExchangeChips(OmbrixWebScript& script, const BridgeArguments& args) {
  OmbrixWebView* view = script.webView();
  if (view == nullptr) return {};
  auto panel = std::make_shared<ExchangeChipsView>(args.intAt(2));
  // The page gives only a position, and the panel supplies its own size: arguments 10 and 20 with
  // a fitting size of 200 by 80 give a frame at 10, 20 that is 200 wide and 80 high.
  const platform::Size fits = panel->sizeThatFits(platform::Size());
  panel->setFrame(platform::Rect(static_cast<float>(args.intAt(0)),
                                 static_cast<float>(args.intAt(1)), fits.width, fits.height));
  // Registered before it is added to the view, so the panel already has its delegate when the user
  // can first touch it.
  BridgeExchangePanels::of(script).place(panel);
  view->addSubViewToScroller(panel);
  return {};
}

// --- Purchases: none offered

Value socialZero(OmbrixWebScript&, const BridgeArguments&) {
  return Value(0);
}
// Answers a boolean, where the operations sharing socialZero answer a number.
Value socialNo(OmbrixWebScript&, const BridgeArguments&) {
  return Value(false);
}
Value socialTransaction(OmbrixWebScript&, const BridgeArguments&) {
  return Value(platform::Array());
}
// Serves startPurchase without arguments, which ends silently; the two forms that take arguments
// show the alert instead.
Value socialNothing(OmbrixWebScript&, const BridgeArguments&) {
  return {};
}
Value socialStartPurchase(OmbrixWebScript&, const BridgeArguments&) {
  BridgeServices::current()->showAlert(String(),
                                       u"This version of Ombrix doesn't support In-App Purchase");
  return {};
}

// Names differ by their colons, so startPurchase, startPurchase: and startPurchase:quantity: are
// three operations, each needing its own row. Several rows share one handler where the answer does
// not depend on the arguments.
constexpr std::array kBridgeSocialOperations{
    BridgeOperation{u"listFriends:", BridgePattern::kWait, &socialListFriends},
    BridgeOperation{u"isFriend:", BridgePattern::kWait, &socialIsFriend},
    BridgeOperation{u"findAvatar:type:grayscale:", BridgePattern::kDirect, &socialFindAvatar},
    BridgeOperation{u"badgeTextSet:tab:", BridgePattern::kPost, &socialBadgeTextSetTab},
    BridgeOperation{u"badgeTextSet:", BridgePattern::kPost, &socialBadgeTextSet},
    BridgeOperation{u"mailSetChangeFlag:", BridgePattern::kDirect, &socialMailSetChangeFlag},
    BridgeOperation{u"mailChanged", BridgePattern::kDirect, &socialMailChanged},
    BridgeOperation{u"mailUnreadCount", BridgePattern::kDirect, &socialMailUnreadCount},
    BridgeOperation{u"getGameAudioEnable", BridgePattern::kDirect, &socialGetGameAudioEnable},
    BridgeOperation{u"setGameAudioEnable", BridgePattern::kDirect, &socialSetGameAudioEnable},
    BridgeOperation{u"gameDownloadExists", BridgePattern::kDirect, &socialGameDownloadExists},
    BridgeOperation{u"gameDownloadShow", BridgePattern::kDirect, &socialGameDownloadShow},
    BridgeOperation{u"gameDownload:lang:name:", BridgePattern::kDirect, &socialGameDownload},
    BridgeOperation{u"gameVersion:lang:", BridgePattern::kDirect, &socialGameVersion},
    BridgeOperation{u"gameScriptCall:args:", BridgePattern::kDirect, &socialGameScriptCall},
    BridgeOperation{u"gameInviteShow:", BridgePattern::kPost, &socialGameInviteShow},
    BridgeOperation{u"showAdOffer:", BridgePattern::kPost, &socialShowAdOffer},
    BridgeOperation{u"refreshAd", BridgePattern::kPost, &socialRefreshAd},
    BridgeOperation{u"showExchangeChipsx:y:ombrix:", BridgePattern::kPost,
                    &socialShowExchangeChips},
    BridgeOperation{u"supportPurchase", BridgePattern::kDirect, &socialZero},
    BridgeOperation{u"canPurchase", BridgePattern::kDirect, &socialZero},
    BridgeOperation{u"transactionCount", BridgePattern::kDirect, &socialZero},
    BridgeOperation{u"containsTransaction:", BridgePattern::kDirect, &socialNo},
    BridgeOperation{u"containsTransaction", BridgePattern::kDirect, &socialNo},
    BridgeOperation{u"transaction:", BridgePattern::kDirect, &socialTransaction},
    BridgeOperation{u"startPurchase", BridgePattern::kDirect, &socialNothing},
    BridgeOperation{u"startPurchase:", BridgePattern::kDirect, &socialStartPurchase},
    BridgeOperation{u"startPurchase:quantity:", BridgePattern::kDirect, &socialStartPurchase},
};

}  // namespace

// Gives a view of the constant table, valid for the life of the program, with no copy made.
std::span<const BridgeOperation> bridgeSocialOperations() {
  return kBridgeSocialOperations;
}

}  // namespace ombrix
