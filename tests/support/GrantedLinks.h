#pragma once
// Opens links as the client's window does: only with a grant for the link's source (a
// person's tap), recording each address that opened. The handler goes with the object.
#include <vector>

#include "platform/foundation/String.h"
#include "platform/ui/Application.h"

namespace testsupport {

class GrantedLinks {
 public:
  GrantedLinks() {
    platform::Application::shared().setOpenURLHandler(
        [this](const platform::String& url, platform::LinkSource source) {
          if (!platform::Application::shared().takeLinkGrant(source)) return false;
          opened.push_back(url);
          return true;
        });
  }
  ~GrantedLinks() { platform::Application::shared().setOpenURLHandler(nullptr); }
  GrantedLinks(const GrantedLinks&) = delete;
  GrantedLinks& operator=(const GrantedLinks&) = delete;

  std::vector<platform::String> opened;
};

}  // namespace testsupport
