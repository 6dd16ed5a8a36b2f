// Arbitrary bytes as the messenger's two storage files (split at the first byte's share of
// the input): loading must keep the lists consistent and never crash.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/NetworkingSupport/StorageFiles.h"
#include "core/OmbrixAppDelegate.h"
#include "fuzz/FuzzHome.h"
#include "fuzz/FuzzSetup.h"
#include "messaging/IMController.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsetup::quietConsole();
    fuzzhome::make("storage");
    platform::createDirectories(ombrix::storagePath(u"x").parent_path());
    platform::RunLoop::setMainThisThread();
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  const size_t split = 1 + (size - 1) * data[0] / 255;
  // Plain writes: the atomic writer's syncs would make each run take milliseconds.
  const auto put = [](const char16_t* name, const uint8_t* from, const uint8_t* to) {
    std::ofstream(ombrix::storagePath(name), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(from), to - from);
  };
  put(u"ombrixcontact2", data + 1, data + split);
  put(u"ombrixim", data + split, data + size);
  auto im = std::make_shared<ombrix::IMController>();
  im->loadStorage();
  if (im->contacts().all().size() !=
      im->contacts().ombrixFriends().size() + im->contacts().abContacts().size())
    std::abort();
  for (const ombrix::vCardPtr& card : im->contacts().all())
    if (im->contacts().getcontactid(card->contactid()) == nullptr) std::abort();
  im.reset();
  // What the controller posted for the next turn runs now, so nothing outlives the input.
  while (platform::RunLoop::main().runFor(0)) {
  }
  return 0;
}
