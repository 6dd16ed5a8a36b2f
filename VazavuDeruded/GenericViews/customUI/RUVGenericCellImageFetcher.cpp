/*
 * Loads a picture for a table row and puts it on screen. A load marks its loader busy on the main
 * thread, then a reader thread makes the blocking HTTP call and posts the outcome back. There the
 * loader clears the busy mark, builds and shows the picture if bytes came, and reports. The
 * completion holds a shared pointer to the loader, and all loads share one thread group and one
 * request counter.
 */
#include "VazavuDeruded/GenericViews/customUI/RUVGenericCellImageFetcher.h"

#include <exception>

#include "VazavuDeruded/Core/RUVLinkSource.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "VazavuDeruded/Utility/UtilXML/RUVParser.h"
#include "VazavuDeruded/WebService/RUV_WSCentralObj.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/ThreadGroup.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"

namespace ombrix {

using platform::Data;
using platform::ImagePtr;
using platform::Rect;
using platform::String;

namespace {

std::atomic<int32_t> gRUVIconRequests{0};

// The icon reads' threads. Lives for the process; the offer SDK's end (RUVCellIcon::endReads)
// stops the reads under way, joins their threads and drops the completions that have not run.
platform::ThreadGroup& ruvIconReaders() {
  static auto* group = new platform::ThreadGroup();
  return *group;
}

// Reads the URL on a thread of its own and hands the outcome to the main thread: the bytes of
// a 200 reply, or nothing. The main loop runs `done`, unless the SDK has ended by then.
void ruvReadOnThread(const String& url, std::function<void(std::optional<Data>)> done) {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::ThreadGroup& readers = ruvIconReaders();
  auto completion = readers.whileRunning(std::move(done));
  // Counted before the thread starts, so that runningCount cannot return 0 between this call and
  // the thread's first instruction.
  ++gRUVIconRequests;
  readers.spawn("ruv-icon", [address = platform::toUtf8(url), stop = readers.stopToken(),
                             completion = std::move(completion)]() mutable {
    platform::HttpRequest request;
    request.cookieJar = platform::CookieJar::kSdk;
    request.source = rezizaSource().allowance();
    request.url = address;
    platform::HttpResult result = platform::HttpClient::sendSynchronous(std::move(request), stop);
    std::optional<Data> bytes;
    // A reply with any other status, 404 for example, leaves the optional empty and ends as a
    // failure. A 200 with an empty body still holds a value and takes the success path.
    if (result.ok() && result.response.status == 200) bytes = std::move(result.body);
    platform::postToMainThread(
        [completion = std::move(completion), bytes = std::move(bytes)]() mutable {
          completion(std::move(bytes));
        });
    // The last thing the thread does: once the count is down, it touches nothing more.
    --gRUVIconRequests;
  });
}

// The loader's completion on the main thread: the bytes read, or nothing.
template <class Loader>
void ruvLoad(const String& url, std::shared_ptr<Loader> loader) {
  ruvReadOnThread(url, [loader = std::move(loader)](std::optional<Data> bytes) {
    if (bytes)
      loader->loadDidFinishWithData(*bytes);
    else
      loader->loadDidFinishWithError();
  });
}

void ruvShowPictureError() {
  auto alert = std::make_shared<platform::AlertView>(RUVCellIcon::kErrorTitle, String(), nullptr,
                                                     String(), std::vector<String>{u"OK"});
  alert->show();
}

}  // namespace

// ---- RUVCellIcon

ImagePtr RUVCellIcon::pictureFromData(const Data& bytes, int32_t type) {
  if (type != kTypeServiceIcon) return platform::Image::decode(bytes);
  const RUVReplyDictionary reply = RUVParser::sharedParserInstance().parseXMLData(&bytes);
  // The reply stays in a named local because the root is only a pointer and may refer into it.
  const platform::Dictionary* root = RUV_WSCentralObj::replyRoot(reply);
  if (!root) return nullptr;
  const String icon = RUVUtil::getXMLRootStrValueWithDict(*root, u"Icon");
  if (icon.empty()) return nullptr;
  return platform::Image::decode(RUVUtil::dataWithBase64EncodedString(icon));
}

ImagePtr RUVCellIcon::showInCell(platform::TableViewCell& cell, const Data& bytes, int32_t type) {
  // The height is read when the bytes arrive. A cell 80 high puts the view at y 11.5; one lower
  // than 57 gives a negative y, so the icon sticks out equally above and below.
  const float cellHeight = cell.frame().size.height;
  auto imageView = std::make_shared<platform::ImageView>(
      Rect{kViewX, (cellHeight - kViewSize) / 2, kViewSize, kViewSize});
  ImagePtr scaled = RUVUtil::scaleToSize(platform::Size{kPictureSize, kPictureSize},
                                         pictureFromData(bytes, type));
  imageView->setImage(RUVUtil::makeRoundCornerImage(scaled, kCornerOval, kCornerOval));
  imageView->setTag(kViewTag);
  RUVUtil::animateRUVView(*imageView, kRUVTransitionFadeIn, kFadeSeconds);
  cell.addSubview(std::move(imageView));
  // The caller gets the scaled picture with square corners; the rounding exists only in the view.
  return scaled;
}

// Zero means that the threads have handed over their results; the completions may still be waiting
// in the main loop.
int32_t RUVCellIcon::runningCount() {
  return gRUVIconRequests.load();
}

void RUVCellIcon::endReads() {
  OMBRIX_CHECK_MAIN_THREAD();
  ruvIconReaders().stopAll();
}

// ---- RUVImageLoad

bool RUVImageLoad::beginLoad(const String& url) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (isLoading_) return false;
  isLoading_ = true;
  urlString_ = url;
  return true;
}

void RUVImageLoad::endLoad() {
  OMBRIX_CHECK_MAIN_THREAD();
  isLoading_ = false;
  urlString_.reset();
}

void RUVImageLoad::loadDidFinishWithError() {
  // Cleared before the report, so that the failure action can start the next load itself.
  endLoad();
  report(onLoadFailure_);
}

// ---- RUVGenericCellImageFetcher

RUVGenericCellImageFetcher::~RUVGenericCellImageFetcher() = default;

void RUVGenericCellImageFetcher::loadStringURL(const String& url,
                                               std::shared_ptr<platform::TableViewCell> cell,
                                               int32_t type) {
  if (!beginLoad(url)) return;
  // Set only once beginLoad has accepted the request; otherwise a refused call would redirect the
  // picture under way to another cell or type.
  cell_ = std::move(cell);
  myType_ = type;
  ruvLoad(url, shared_from_this());
}

void RUVGenericCellImageFetcher::loadDidFinishWithData(const Data& bytes) {
  endLoad();
  try {
    if (cell_) bgImage_ = RUVCellIcon::showInCell(*cell_, bytes, myType_);
  } catch (const std::exception& e) {
    RUVLog::logWithLevel(3, "icon failed: %s", e.what());
    ruvShowPictureError();
  }
  // Success here means that bytes arrived: it is also reported without a cell, for bytes that hold
  // no picture, and after a caught exception.
  reportSuccess();
}

// ---- RUVGenericCell

RUVGenericCell::RUVGenericCell(String reuseIdentifier)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

RUVGenericCell::~RUVGenericCell() = default;

void RUVGenericCell::loadStringURL(const String& url) {
  if (!beginLoad(url)) return;
  // The cell has to be owned by a shared_ptr at this point, as the request takes its own reference
  // from it.
  ruvLoad(url, std::static_pointer_cast<RUVGenericCell>(shared_from_this()));
}

void RUVGenericCell::loadDidFinishWithData(const Data& bytes) {
  endLoad();
  try {
    auto imageView = std::make_shared<platform::ImageView>(Rect{5, 35, 50, 55});
    // Stored before the holder is looked up, so bgImage is set even when the cell has no subview
    // tagged 111 and nothing is shown.
    bgImage_ = platform::Image::decode(bytes);
    imageView->setImage(bgImage_);
    if (View* holder = viewWithTag(kImageHolderTag)) {
      // The raw pointer is taken first because the move empties imageView; the holder then keeps
      // the view alive for the call that brings it to the front.
      View* shown = imageView.get();
      holder->addSubview(std::move(imageView));
      holder->bringSubviewToFront(shown);
    }
  } catch (const std::exception& e) {
    RUVLog::logWithLevel(3, "picture failed: %s", e.what());
    ruvShowPictureError();
  }
  reportSuccess();
}

}  // namespace ombrix
