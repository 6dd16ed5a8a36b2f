// Feeds arbitrary bytes, as the body of a 200 reply, to the high-score filter, screenshot and
// picture reply handlers while a board, a score detail and a picture view listen: the board
// fills its table (every cell is drawn), the detail ends its loading, the picture decodes.
// Nothing may crash. The views are made once (their own requests name a port no address has:
// they fail from the loop, no socket opened); each input is heard as a fresh query's answer
// by the board, and by the detail until a screenshot ends its loading; the models the input
// filled go with it.
#include <cstdlib>
#include <memory>

#include "VazavuDeruded/HighScores/HighScoreFilterPanel.h"
#include "VazavuDeruded/HighScores/HighScoreImageController.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/PictureQuote/ShowPictureQuote.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/WebService/RUVWebServiceInterface.h"
#include "VazavuDeruded/WebService/VDGWebServiceFetcher.h"
#include "fuzz/FuzzMainThread.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"

namespace {

using ombrix::RUVWebServiceInterface;
using ombrix::VDGWebServiceFetcher;

std::shared_ptr<VDGWebServiceFetcher> scoreReply(const platform::Data& body) {
  auto fetcher = VDGWebServiceFetcher::create();
  fetcher->setBindings(platform::Dictionary{{u"AppID", u"fuzz"}});
  fetcher->setFinishedForTesting(200, body);
  return fetcher;
}

// Lets the failing requests end, so none piles up.
void settleRequests() {
  for (int i = 0; i < 200 && VDGWebServiceFetcher::runningCount() > 0; ++i)
    platform::RunLoop::main().runFor(0.001);
  platform::RunLoop::main().runFor(0);
}

struct Views {
  std::shared_ptr<ombrix::HighScoreFilterPanel> board;
  std::shared_ptr<ombrix::HighScoreImageController> detail;
  std::shared_ptr<ombrix::ShowPicture> picture;
};

Views& views() {
  static auto* made = new Views;
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzmain::setUp("score-replies");
  ombrix::RUVLog::setLogThreshold(0);  // every refused reply logs an error
  platform::DeviceIdentity device;
  device.uniqueIdentifier = u"fuzz";
  platform::DeviceIdentity::setCurrent(device);
  ombrix::RUV_WSCentralObj::setServiceHost(u"127.0.0.1:65536");
  views().board = ombrix::HighScoreFilterPanel::initWithFrame({0, 0, 320, 480}, {});
  views().detail = std::make_shared<ombrix::HighScoreImageController>();
  views().detail->setChallId(u"h");
  views().detail->view();
  views().picture = ombrix::ShowPicture::initWithFrame({0, 0, 100, 100});
  settleRequests();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Data body(data, data + size);
  RUVWebServiceInterface& ws = RUVWebServiceInterface::sharedInstance();
  auto& panel = *views().board;

  // The board: a fresh query hears the reply and draws every row.
  panel.todayButtonAction();
  ws.getHighScoreRequestDidRecieveData(*scoreReply(body));
  auto& table = *panel.myView()->table();
  table.reloadData();
  const int32_t rows = table.numberOfRowsInSection(0);
  for (int32_t row = 0; row < rows && row < 200; ++row)
    panel.myView()->tableViewCellForRowAtIndexPath(table, {0, row});
  if (rows > 0) panel.myView()->tableViewDidSelectRowAtIndexPath(table, {0, 0});

  // The detail screen's screenshot, and the picture view.
  ws.showHighScoresImageRequestDidRecieveData(*scoreReply(body));
  views().picture->removeObservers();  // a reply it did not take left them
  views().picture->addObservers();
  ws.getPictureInfoRequestDidRecieveData(*scoreReply(body));

  // Failing requests end on later turns; what the animations recorded is let go.
  while (platform::RunLoop::main().runFor(0)) {
  }
  platform::AnimationLog::clear();
  for (const auto& alert : platform::AlertView::visibleAlerts())
    alert->dismissWithClickedButtonIndex(0, false);
  views().picture->image()->setImage(nullptr);  // the picture goes with its input
  auto& models = ombrix::RUVModelController::sharedInstance();
  models.releaseCacheBestScores();
  models.releaseHighScoresObject();
  return 0;
}
