#pragma once
// The messenger as the application shows it: the root of the third of five tabs, selected,
// in a key window, with its list on screen (so it reloads when told to); and the other tabs
// as it reaches them.
#include <cstdint>
#include <memory>
#include <vector>

#include "messaging/IMController.h"
#include "messaging/MessengerTabs.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace messagingtest {

struct MessengerTab {
  explicit MessengerTab(const std::shared_ptr<ombrix::IMController>& im) {
    nav = platform::NavigationController::create(im);
    nav->setDelegate(&im->navigation());
    tabs = std::make_shared<platform::TabBarController>();
    std::vector<platform::ViewControllerPtr> controllers;
    for (int i = 0; i < 5; ++i)
      controllers.push_back(i == 2 ? platform::ViewControllerPtr(nav)
                                   : std::make_shared<platform::ViewController>());
    tabs->setViewControllers(controllers);
    tabs->setSelectedIndex(2);
    window = std::make_shared<platform::Window>();
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    im->viewWillAppear(false);
  }

  std::shared_ptr<platform::NavigationController> nav;
  std::shared_ptr<platform::TabBarController> tabs;
  std::shared_ptr<platform::Window> window;
};

// The application's other tabs as the messenger reaches them: what it asked of them, in
// order; a page screen is a plain controller.
struct RecordedTabs final : ombrix::MessengerTabs {
  void switchTab(int32_t tab) override { switched.push_back(tab); }
  void openHome(const platform::String& url) override { homes.push_back(url); }
  platform::ViewControllerPtr newPageController(const platform::String& url) override {
    pages.push_back(url);
    return std::make_shared<platform::ViewController>();
  }

  std::vector<int32_t> switched;
  std::vector<platform::String> homes;
  std::vector<platform::String> pages;
};

}  // namespace messagingtest
