/*
 * Stands in for the program around a page controller and lets a test read back what was asked of
 * it. Requests that do something append a line to one shared log in call order, while questions
 * such as the selected tab or a friend's presence are answered from public fields and leave no
 * line. A test fills those fields first, drives the page, then compares the log as a whole.
 * Screens are made in one place that logs, keeps and returns them, and switching tabs writes the
 * same field that later questions read.
 */
#pragma once
// Services for page controller tests: records every call to the shell, the messenger and
// the screens of other parts as one line, and answers with plain controllers that stand for
// the pickers.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Format.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "web/pages/PageServices.h"

namespace pagetest {

using platform::String;

inline std::string text8(const String& text) {
  return platform::toUtf8(text);
}

// A screen another part builds: a plain controller that remembers what it was made for.
class FakeScreen : public platform::ViewController {
 public:
  FakeScreen(std::string kind, platform::Value ctx, ombrix::PageControllerWeak delegate)
      : kind(std::move(kind)), ctx(std::move(ctx)), delegate(std::move(delegate)) {}
  std::string kind;
  platform::Value ctx;
  ombrix::PageControllerWeak delegate;
};

class FakeAdView : public ombrix::PageAdView {
 public:
  explicit FakeAdView(int32_t type) : type_(type) {}
  int32_t contentType() const override { return type_; }
  int32_t displayMode() const override { return mode_; }
  void setDisplayMode(int32_t mode) override { mode_ = mode; }
  platform::View& view() override { return *view_; }
  // Hands out shared ownership, so a test can hold the view beyond the life of this object; view()
  // gives only a reference.
  const std::shared_ptr<platform::View>& sharedView() const { return view_; }

 private:
  int32_t type_;
  int32_t mode_ = kDisplayInline;
  std::shared_ptr<platform::View> view_ = std::make_shared<platform::View>();
};

class FakePageServices : public ombrix::PageServices {
 public:
  void showAlert(const String& title, const String& message) override {
    // An empty title still leaves the bar, as in "alert:|showsearchbar has been deprecated".
    add("alert:" + text8(title) + "|" + text8(message));
  }
  void logout() override { add("logout"); }
  void clearCache() override { add("clearCache"); }
  int32_t selectedTab() const override { return selected; }
  void switchTab(int32_t index, bool animated) override {
    add("switchTab:" + std::to_string(index) + (animated ? ",animated" : ""));
    // Stored so that a later selectedTab() answers the new tab, as after a real switch.
    selected = index;
  }
  std::shared_ptr<ombrix::PAdvancedWebViewController> tabPageController(int32_t index) override {
    auto found = tabs.find(index);
    // An index the test did not fill gives null, and find() keeps the lookup from adding an entry
    // to the map.
    return found == tabs.end() ? nullptr : found->second;
  }
  // Null until the test sets tabBar; the fake keeps ownership of the view.
  platform::View* tabBarView() override { return tabBar.get(); }
  platform::ViewController* contentController() override { return content.get(); }
  platform::ViewControllerPtr newOfferListController() override {
    return screen("offers", platform::Value(), {});
  }
  void openExternalURL(const platform::URL& url) override {
    add("external:" + text8(url.absoluteString()));
  }
  String ownPhoneNumber() const override { return ownNumber; }
  void syncContacts(ombrix::ContactSyncKind kind, bool showAlert) override {
    // The kind is written as its number: a sync of kind 2 that asks gives "sync:2,ask".
    add("sync:" + std::to_string(kind) + (showAlert ? ",ask" : ",noask"));
  }
  bool hasFriend(int32_t userId) const override { return friends.count(userId) != 0; }
  void showChat(int32_t userId) override { add("chat:" + std::to_string(userId)); }
  platform::ViewControllerPtr newChatGroupInviteController(const String& groupId,
                                                           const String& name) override {
    return screen("groupInvite:" + text8(groupId) + "|" + text8(name), platform::Value(), {});
  }
  platform::ViewControllerPtr newPeoplePicker(ombrix::PageControllerWeak d) override {
    return screen("people", platform::Value(), std::move(d));
  }
  void openReferralURL(const platform::URL& url) override {
    add("referral:" + text8(url.absoluteString()));
  }
  std::shared_ptr<ombrix::PageAdView> newAdViewWithType(int32_t type) override {
    add("newAd:" + std::to_string(type));
    // Types 0 to 3 get a view. Type 4 gives null, yet its "newAd:4" line is already in the log.
    if (type < 0 || type > 3) return nullptr;
    return std::make_shared<FakeAdView>(type);
  }

  platform::ViewControllerPtr screen(std::string kind, platform::Value ctx,
                                     ombrix::PageControllerWeak delegate) {
    // Logged before the kind is moved into the screen, since the moved-from string could no longer
    // be relied on.
    add("screen:" + kind);
    auto made = std::make_shared<FakeScreen>(std::move(kind), std::move(ctx), std::move(delegate));
    // The extra reference keeps the screen alive for inspection after the controller has let go of
    // it.
    screens.push_back(made);
    return made;
  }
  void add(std::string line) { log.push_back(std::move(line)); }

  std::vector<std::string> log;
  std::vector<std::shared_ptr<FakeScreen>> screens;
  int32_t selected = 1;
  std::map<int32_t, std::shared_ptr<ombrix::PAdvancedWebViewController>> tabs;
  std::set<int32_t> friends;
  String ownNumber = u"14155550000";
  std::shared_ptr<platform::View> tabBar;
  std::shared_ptr<platform::ViewController> content;
};

}  // namespace pagetest
