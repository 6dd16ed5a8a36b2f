// Arbitrary offer and status fields through the offer SDK's two mail builders (the offer
// details' "Email Link" and the status help's support mail). Nothing may crash and the links
// are ASCII.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "VazavuDeruded/Offers/GetOffersView.h"
#include "VazavuDeruded/Offers/OffersDetailView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/TextMeasurer.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"

namespace {

// Splits the input into fields at NUL bytes; invalid UTF-8 is read as it comes.
std::vector<platform::String> fields(const uint8_t* data, size_t size, size_t count) {
  std::vector<platform::String> out(count);
  size_t field = 0;
  std::string current;
  for (size_t i = 0; i < size && field < count; ++i) {
    if (data[i] == 0) {
      out[field++] = platform::fromUtf8(current);
      current.clear();
    } else {
      current += char(data[i]);
    }
  }
  if (field < count) out[field] = platform::fromUtf8(current);
  return out;
}

void checkAscii(const platform::String& link) {
  for (char16_t c : link)
    if (c >= 0x80) {
      std::fprintf(stderr, "NONASCII %s\n", platform::toUtf8(link).c_str());
      std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::RunLoop::setMainThisThread();
  platform::TextMeasurer::setShared(std::make_shared<platform::FixedTextMeasurer>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto f = fields(data, size, 9);
  ombrix::RUVOfferReturnClass offer;
  offer.offerName = f[0];
  offer.amount = f[1];
  offer.currency = f[2];
  offer.timeDelay = f[3];
  offer.instructions = f[4];
  offer.emailURL = f[5];
  for (int mode : {0, 1}) {
    checkAscii(ombrix::OffersDetailView::mailLink(offer, mode, std::nullopt));
    checkAscii(ombrix::OffersDetailView::mailLink(offer, mode, f[6]));
  }

  auto wall = std::make_shared<ombrix::GetOffersView>(platform::Rect{0, 0, 320, 480});
  auto row = std::make_shared<ombrix::UserOfferStatusReturn>();
  row->canEmail = u"true";
  row->prizmoOfferID = platform::Value(f[6]);
  row->sNUID = f[7];
  row->statusId = f[8];
  row->supportEmailAddress = u"help@x.invalid";
  auto button = std::make_shared<ombrix::RUVGenericButtons>(platform::Rect{0, 0, 35, 33});
  button->setCustomParams(ombrix::CustBtnParams{row, platform::IndexPath{0, 0}, {}});
  wall->page().questionMarkButtonAction(*button);
  auto& application = platform::Application::shared();
  const size_t before = application.openedURLs().size();
  // The help alert's "Email" (button 0 of tag 12).
  platform::AlertView answer;
  answer.setTag(ombrix::GetOffersView::kTagHelp);
  wall->alertViewClickedButtonAtIndex(answer, 0);
  for (const auto& alert : platform::AlertView::visibleAlerts()) alert->removeFromSuperview();
  if (application.openedURLs().size() != before + 1) std::abort();
  checkAscii(application.openedURLs().back());
  platform::Application::resetForTesting();
  // Layouts and completions posted for the next turn run now, so nothing outlives the input.
  while (platform::RunLoop::main().runFor(0)) {
  }
  return 0;
}
