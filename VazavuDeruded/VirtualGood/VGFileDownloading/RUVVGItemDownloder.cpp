/*
 * Fetches an item's thumbnail, full image and zipped data file one after another into the item's
 * own directory, then records the item in the database. Each finished file starts the next, and a
 * file with an empty address is skipped. One connection is held at a time, and HTTP callbacks from
 * another task are ignored, so resetting it is how a transfer is cut off. The data file is
 * unpacked and its zip deleted, with one follow-up request if the first answer is an HTML page. A
 * run ends by posting success or error with the downloader as the object; a restart begins again
 * at the thumbnail.
 */
#include "VazavuDeruded/VirtualGood/VGFileDownloading/RUVVGItemDownloder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "VazavuDeruded/Core/RUVLinkSource.h"
#include "VazavuDeruded/Database/SqliteController.h"
#include "VazavuDeruded/Skins/RUVSettings.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpUrl.h"
#include "platform/ui/AlertView.h"

namespace ombrix {

using platform::Color;
using platform::Rect;
using platform::String;

namespace {

// A file's slice of the row's 0 to 100 percent: `base` is where the slice begins and `share` is
// how many points the file adds.
struct FileShare {
  uint64_t base, share;
};

// The slices meet without gaps: 0 + 3 = 3, 3 + 6 = 9, 9 + 91 = 100, so a completed file leaves the
// figure where the next one begins. Any number other than the two images counts as the data file.
FileShare shareOf(int32_t fileNumber) {
  switch (fileNumber) {
    case RUVFileDownloadConnection::kThumbImage:
      return {0, 3};
    case RUVFileDownloadConnection::kFullImage:
      return {3, 6};
    default:
      return {9, 91};
  }
}

std::shared_ptr<platform::Label> rowLabel(const Rect& frame) {
  auto label = std::make_shared<platform::Label>(frame);
  label->setTextColor(Color::darkGrey());
  label->setBackgroundColor(Color::clear());
  label->setFont(platform::Font::fontWithName(u"Helvetica", 12));
  return label;
}

}  // namespace

// ---- The connection

RUVFileDownloadConnection::RUVFileDownloadConnection(platform::HttpClient& client,
                                                     platform::HttpRequest request,
                                                     platform::HttpTaskDelegate& delegate,
                                                     RUVFileHandle fh)
    : fh_(std::move(fh)) {
  task_ = client.start(std::move(request), delegate);
}

// The transfer is dropped before the file is closed, so that no piece is delivered for a closed
// file. The result of the close is ignored, since a connection destroyed with its file still open
// was cut off.
RUVFileDownloadConnection::~RUVFileDownloadConnection() {
  task_.reset();
  closeFile();
}

// Returns true when nothing is open, so a second call does no harm. Written bytes may sit in the
// stdio buffer, so a full disk can show only at the flush or the close, and both results count.
// The handle is released before fclose, or its owner would close the file a second time; the close
// runs even when the flush failed.
bool RUVFileDownloadConnection::closeFile() {
  if (!fh_) return true;
  const bool flushed = std::fflush(fh_.get()) == 0 && !std::ferror(fh_.get());
  return std::fclose(fh_.release()) == 0 && flushed;
}

// ---- The downloader

RUVVGItemDownloder::RUVVGItemDownloder(const RUVAllVGStoreItemClass& item) : itemObj_(item) {
  itemsArrayKey_ = itemObj_.VGStoreItemID;
  row_ = std::make_shared<platform::View>(Rect{0, 0, 229, 20});
  row_->setBackgroundColor(Color::clear());
  loadingTitle_ = rowLabel({7, 0, 130, 20});
  row_->addSubview(loadingTitle_);
  percentTitle_ = rowLabel({107, 0, 42, 20});
  percentTitle_->setText(u"0%");
  row_->addSubview(percentTitle_);
  progressView_ = std::make_shared<platform::ProgressView>(platform::ProgressViewStyle::Default);
  progressView_->setFrame({141, 6, 81, 9});
  progressView_->setProgress(0);
  progressView_->setAlpha(0);
  row_->addSubview(progressView_);
  // The icon at x 108 lies over the percentage at 107, and Retry at 143 over the bar at 141. Each
  // pair shares one place in the row, and alpha decides which of the two is seen, so they have to
  // be switched together.
  infoIcon_ = std::make_shared<RUVGenericButtons>(Rect{108, 0, 20, 20});
  infoIcon_->setBackgroundImage(RUVSettings::getInfoIcon(), platform::ControlState::Normal);
  infoIcon_->setBackgroundImage(RUVSettings::getInfoIcon(), platform::ControlState::Highlighted);
  infoIcon_->addTarget(
      this, [this](platform::Control&) { infoIconAction(); },
      platform::ControlEvents::TouchUpInside);
  infoIcon_->setAlpha(0);
  row_->addSubview(infoIcon_);
  retryBtn_ = std::make_shared<RUVGenericButtons>(Rect{143, 0, 60, 20});
  // The id travels on the button, where the queue's tap handler reads it back as a String; another
  // type there would make the tap do nothing.
  retryBtn_->setCustomParams(itemObj_.VGStoreItemID);
  const auto face = RUVUtil::primaryThemeColorGradientButtonImage(20, 60);
  retryBtn_->setBackgroundImage(face, platform::ControlState::Normal);
  retryBtn_->setBackgroundImage(face, platform::ControlState::Highlighted);
  retryBtn_->setBtnTitle(u"Retry");
  retryBtn_->titleLabel().setFont(platform::Font::boldSystemFont(12));
  retryBtn_->setAlpha(0);
  row_->addSubview(retryBtn_);
}

// Gives null for an empty id or when the directory cannot be made, so a downloader handed out here
// has its itemDir_ set. It is created as a shared pointer because the callbacks and post use
// shared_from_this.
std::shared_ptr<RUVVGItemDownloder> RUVVGItemDownloder::initWithObject(
    const RUVAllVGStoreItemClass& item) {
  auto downloader = std::make_shared<RUVVGItemDownloder>(item);
  if (item.VGStoreItemID.empty()) return nullptr;
  downloader->itemDir_ = platform::stringFromPath(platform::documentsDirectory()) + u"/" +
                         RUVUtil::fileNameForID(item.VGStoreItemID);
  if (!RUVUtil::createDirAtPath(downloader->itemDir_)) {
    RUVLog::logWithLevel(4, "Error: Could not create item directory: %@", downloader->itemDir_);
    return nullptr;
  }
  return downloader;
}

RUVVGItemDownloder::~RUVVGItemDownloder() {
  // A data file cut off here is of use to nobody: it goes, as when the transfer is abandoned.
  const bool dataFile =
      connection_ && connection_->fileNumber() == RUVFileDownloadConnection::kDataFile;
  // The file must be closed before it is removed, and the file number had to be read before the
  // connection went.
  connection_.reset();
  if (dataFile) platform::removeFile(platform::pathFromString(pathOf(kZipName)));
  // A screen may still hold the row after the downloader is gone, and the icon's action captured a
  // plain `this`.
  if (infoIcon_) infoIcon_->removeTarget(this, platform::ControlEvents::AllEvents);
}

std::string RUVVGItemDownloder::userAgent() {
  return "Mozilla/5.0 (iPhone; U; CPU like Mac OS X; en) AppleWebKit/420+ (KHTML, like Gecko) "
         "Version/" +
         platform::toUtf8(platform::DeviceIdentity::current().systemVersion) +
         " Mobile/1A543a Safari/419.3";
}

String RUVVGItemDownloder::pathOf(const char16_t* name) const {
  return itemDir_ + u"/" + name;
}

// Dropping the old connection first makes its late callbacks fail the task check. Clearing
// gatewayPosted_ gives the new run its own follow-up request. Files fetched by an earlier run are
// fetched again.
void RUVVGItemDownloder::startItemDataDownload() {
  connection_.reset();
  gatewayPosted_ = false;
  startThumbImageFileDownload();
}

void RUVVGItemDownloder::startThumbImageFileDownload() {
  // With no address the path is cleared, so the saved item names no thumbnail, and the chain moves
  // on within the same call.
  if (itemObj_.ThumbImageURL.empty()) {
    itemObj_.thumbImageFilePath.clear();
    progressView_->setProgress(0);
    startFullImageFileDownload();
    return;
  }
  if (!startFile(itemObj_.ThumbImageURL, RUVFileDownloadConnection::kThumbImage, kThumbName)) {
    RUVLog::logWithLevel(3, "Could not establish connection");
    fail();
  }
}

void RUVVGItemDownloder::startFullImageFileDownload() {
  if (itemObj_.FullImageURL.empty()) {
    itemObj_.fullImageFilePath.clear();
    progressView_->setProgress(0);
    startDataFileDownload();
    return;
  }
  if (!startFile(itemObj_.FullImageURL, RUVFileDownloadConnection::kFullImage, kFullName)) {
    RUVLog::logWithLevel(3, "Could not establish conneciton");
    fail();
  }
}

// The last link of the chain. An item with three empty addresses passes through all the steps in
// one call and is saved and announced before startItemDataDownload returns.
void RUVVGItemDownloder::startDataFileDownload() {
  if (itemObj_.DatafileURL.empty()) {
    itemObj_.dataFileDirPath.clear();
    progressView_->setProgress(1);
    percentTitle_->setText(u"100%");
    saveItemToLocalDB();
    return;
  }
  if (!startFile(itemObj_.DatafileURL, RUVFileDownloadConnection::kDataFile, kZipName)) {
    RUVLog::logWithLevel(3, "Could not establish conneciton");
    fail();
  }
}

bool RUVVGItemDownloder::startFile(const String& url, int32_t fileNumber, const char16_t* name) {
  platform::HttpRequest request;
  // gatewayStep sets the same cookie jar and source on its own request, so a change to either
  // belongs in both places.
  request.cookieJar = platform::CookieJar::kSdk;
  request.source = rezizaSource().allowance();
  request.url = platform::toUtf8(url);
  return startTransfer(std::move(request), fileNumber, name);
}

// False means that the address did not parse and nothing was reported, so the caller must fail or
// fall back. When the file cannot be opened, the error is posted here and true is returned, which
// keeps the caller from posting it a second time.
bool RUVVGItemDownloder::startTransfer(platform::HttpRequest request, int32_t fileNumber,
                                       const char16_t* name) {
  request.timeout = kTimeout;
  request.maxBodyBytes = kMaxFileBytes;
  request.headers.set("User-Agent", userAgent());
  RUVFileHandle fh = RUVUtil::createWriteableFileAtPath(pathOf(name));
  if (!fh) {
    if (fileNumber == RUVFileDownloadConnection::kThumbImage)
      RUVLog::logWithLevel(3, "Could not create file handle for thumb image file");
    else if (fileNumber == RUVFileDownloadConnection::kFullImage)
      RUVLog::logWithLevel(3, "Could not create file handle for image file");
    else
      RUVLog::logWithLevel(3, "Error: Could not create handle for file: %@", pathOf(name));
    fail();
    return true;
  }
  // No connection can be made to what is not an http(s) address: the caller says so at once.
  if (!platform::HttpUrl::parse(request.url)) return false;
  // One client serves all the files of this downloader, including retries; it is made at the first
  // transfer on the run loop current at that time.
  if (!client_) client_ = std::make_unique<platform::HttpClient>(platform::RunLoop::current());
  // Cleared so that the type of the previous file cannot be taken for this one's when
  // dataFileDownloaded looks for an HTML page.
  mimeType_.clear();
  platform::HttpTaskDelegate& delegate = *this;
  connection_ = std::make_unique<RUVFileDownloadConnection>(*client_, std::move(request), delegate,
                                                            std::move(fh));
  connection_->setFileNumber(fileNumber);
  return true;
}

// Takes whole percents and caps them at 100; 45 gives the text "45%" and a bar at 0.45. The float
// comparison works because the stored progress came from the same division. While the label still
// reads 0% the row is written regardless, so a bar that already matches cannot leave an old 0%
// standing.
void RUVVGItemDownloder::setPercent(uint64_t percent) {
  percent = std::min<uint64_t>(percent, 100);
  // Thousands of pieces arrive per percent: the row changes only when the figure does.
  if (progressView_->progress() == float(percent) / 100 && percentTitle_->text() != u"0%") return;
  percentTitle_->setText(platform::format("%d%@", int32_t(percent), String(u"%")));
  progressView_->setProgress(float(percent) / 100);
}

void RUVVGItemDownloder::httpTaskDidReceiveResponse(platform::HttpTask& task,
                                                    const platform::HttpResponse& response) {
  // A callback from a transfer that has been dropped or replaced is ignored; the other callbacks
  // begin with the same check.
  if (!connection_ || connection_->task() != &task) return;
  mimeType_ = response.mimeType;
  // An error page is not the file.
  if (response.status < 200 || response.status > 299) {
    RUVLog::logWithLevel(3, "Download answered with status %d", int32_t(response.status));
    abandon();
    return;
  }
  // A missing or zero length is kept as 0, which percentFor reads as unknown.
  connection_->setTotalData(
      response.expectedContentLength > 0 ? uint64_t(response.expectedContentLength) : 0);
}

void RUVVGItemDownloder::httpTaskDidReceiveData(platform::HttpTask& task,
                                                std::span<const uint8_t> bytes) {
  if (!connection_ || connection_->task() != &task) return;
  RUVFileDownloadConnection& c = *connection_;
  c.setDataReceived(c.dataReceived() + bytes.size());
  // abandon destroys the connection that `c` refers to, so nothing may use `c` after it.
  if (std::fwrite(bytes.data(), 1, bytes.size(), c.fh()) != bytes.size()) {
    RUVLog::logWithLevel(3, "Could not write the downloaded bytes");
    abandon();
    return;
  }
  setPercent(percentFor(c.fileNumber(), c.dataReceived(), c.totalData()));
}

// Places the received bytes inside the file's slice, rounding down. For the data file, 500 of 1000
// bytes give 9 + 500 * 91 / 1000 = 9 + 45 = 54. With an unknown total the figure stays at the
// slice's base, and bytes beyond the announced length count as the full length, so a file cannot
// run into the next slice.
uint64_t RUVVGItemDownloder::percentFor(int32_t fileNumber, uint64_t received, uint64_t total) {
  const FileShare share = shareOf(fileNumber);
  if (total == 0) return share.base;
  // The product stays far inside 64 bits for any length a file can have.
  const uint64_t part = std::min(received, total);
  // Multiplying first keeps the precision: dividing first would give 0 until the last byte. That
  // coarser form is used only when the product would overflow.
  return share.base + (part <= UINT64_MAX / share.share ? part * share.share / total
                                                        : part / total * share.share);
}

void RUVVGItemDownloder::httpTaskDidFinish(platform::HttpTask& task) {
  if (!connection_ || connection_->task() != &task) return;
  // The steps below may post an outcome on which the queue lets go of the downloader, so it is
  // held until the method ends.
  auto keep = shared_from_this();
  const int32_t fileNumber = connection_->fileNumber();
  // The close is checked before the path is recorded, as buffered bytes may fail to reach the disk
  // only now. The connection is then dropped, so that the next file starts with none and a failure
  // leaves Retry free to appear.
  const bool written = connection_->closeFile();
  connection_.reset();
  if (!written) {
    RUVLog::logWithLevel(3, "Could not write the downloaded file");
    fail();
    return;
  }
  switch (fileNumber) {
    case RUVFileDownloadConnection::kThumbImage:
      itemObj_.thumbImageFilePath = pathOf(kThumbName);
      startFullImageFileDownload();
      break;
    case RUVFileDownloadConnection::kFullImage:
      itemObj_.fullImageFilePath = pathOf(kFullName);
      startDataFileDownload();
      break;
    default:
      // False needs no handling here: either the error has already been posted, or the follow-up
      // request is running and its own finish will come back to this method.
      if (dataFileDownloaded()) {
        progressView_->setProgress(1);
        percentTitle_->setText(u"100%");
        saveItemToLocalDB();
      }
      break;
  }
}

void RUVVGItemDownloder::httpTaskDidFail(platform::HttpTask& task,
                                         const platform::HttpError& /*error*/) {
  if (!connection_ || connection_->task() != &task) return;
  auto keep = shared_from_this();
  const int32_t fileNumber = connection_->fileNumber();
  // Dropped before the error is posted, because showRetryWithDelay keeps the downloading look
  // while a connection exists. A half-fetched image stays on disk, but its path is set on the item
  // only when the file finishes.
  connection_.reset();
  if (fileNumber == RUVFileDownloadConnection::kThumbImage) {
    RUVLog::logWithLevel(3, "Download error for thumb image");
  } else if (fileNumber == RUVFileDownloadConnection::kFullImage) {
    RUVLog::logWithLevel(3, "download error for full image ");
  } else {
    RUVLog::logWithLevel(3, "download error for data file");
    if (!platform::removeFile(platform::pathFromString(pathOf(kZipName))))
      RUVLog::logWithLevel(3, "Could not delete file: %@", pathOf(kZipName));
  }
  fail();
}

// Treats the stored answer as a page whose last double-quoted text is the wanted target, and posts
// that target back to the data file's address. A page ending in "one" and "two", both quoted,
// yields two. Returns false when the page is unreadable, larger than kMaxGatewayPageBytes or has
// fewer than two quotes; dataFileDownloaded then reports the failure.
bool RUVVGItemDownloder::gatewayStep() {
  const auto zip = platform::pathFromString(pathOf(kZipName));
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(zip, error);
  if (error || size > kMaxGatewayPageBytes) return false;
  const std::optional<platform::Data> page = platform::readFileContents(zip);
  if (!page) return false;
  const std::string_view text = platform::bytesOf(*page);
  const size_t last = text.rfind('"');
  // A lone quote at position 0 must stop here: last - 1 would wrap around to the largest size_t,
  // and the next search would find the same quote again.
  if (last == std::string_view::npos || last == 0) return false;
  const size_t first = text.rfind('"', last - 1);
  if (first == std::string_view::npos) return false;
  const std::string target(text.substr(first + 1, last - first - 1));
  const std::string original = platform::toUtf8(itemObj_.DatafileURL);
  platform::HttpRequest request;
  request.cookieJar = platform::CookieJar::kSdk;
  request.source = rezizaSource().allowance();
  request.method = "POST";
  request.url = original;
  request.headers.set("Content-Type", "application/x-www-form-urlencoded");
  request.body = platform::dataFromBytes(
      "GateWayXWM4X1url=" + target + "&GateWayXWM4X1SaveToDisk=NO&GateWayXWM4X1Orig=" + original +
      "&GateWayXWM4X1Cache=N");
  // The answer is the data file: it goes into the file as it arrives, like the first answer.
  gatewayPosted_ = true;
  // This opens the same zip path for writing, which is why the page was read into memory first.
  // With gatewayPosted_ set, a second HTML answer goes to the unzip step instead of causing
  // another request.
  return startTransfer(std::move(request), RUVFileDownloadConnection::kDataFile, kZipName);
}

// True means unpacked. False means either that the follow-up request is under way or that the
// error has been posted, so the caller must not post one itself.
bool RUVVGItemDownloder::dataFileDownloaded() {
  const String zip = pathOf(kZipName);
  const String directory = pathOf(kDataDirName);
  bool unpacked = false;
  if (mimeType_ == "text/html" && !gatewayPosted_) {
    // The early return leaves the zip in place, because the new transfer is now writing to it.
    if (gatewayStep()) return false;  // its answer finishes the data file
    RUVLog::logWithLevel(3, "The gateway page names no file");
  } else {
    unpacked = RUVUtil::unZipFile(zip, directory);
  }
  if (unpacked) {
    RUVLog::logWithLevel(4, "Unzipped directory path: %@", directory);
    itemObj_.dataFileDirPath = directory;
  } else {
    RUVLog::logWithLevel(3, "Unable to unzip file: %@", zip);
  }
  // The zip goes whether or not it unpacked, and before the error is posted, so a retry does not
  // meet the old one.
  if (!platform::removeFile(platform::pathFromString(zip)))
    RUVLog::logWithLevel(3, "Unable to delete zip file: %@", zip);
  if (!unpacked) fail();
  return unpacked;
}

// By now itemObj_ holds the local paths set along the chain, empty for skipped files. The look-up
// after the save is the same one downloadItem uses to refuse an item, so success is announced only
// for an item that would be refused from then on.
void RUVVGItemDownloder::saveItemToLocalDB() {
  SqliteController& database = SqliteController::sharedInstance();
  database.saveVirtualGoodData(itemObj_);
  // An item the database did not take is not downloaded: it is fetched again later.
  post(database.storeItemIDExists(itemObj_.VGStoreItemID) ? kSuccess : kError);
}

// Ends a transfer from inside its own callbacks, on a bad status or a failed write. The file
// number is read before the reset, and the reset closes the file before it is removed.
void RUVVGItemDownloder::abandon() {
  auto keep = shared_from_this();
  const bool dataFile =
      connection_ && connection_->fileNumber() == RUVFileDownloadConnection::kDataFile;
  // The transfer ends here: nothing more arrives, and a retry finds no transfer running.
  connection_.reset();
  if (dataFile) platform::removeFile(platform::pathFromString(pathOf(kZipName)));
  fail();
}

void RUVVGItemDownloder::fail() {
  post(kError);
}

// The shared pointer is both the object that observers filter on and what keeps the downloader
// alive while they run. The success observer erases the queue's entry, so after this returns the
// downloader may be gone: a caller that still needs its members must hold its own pointer.
void RUVVGItemDownloder::post(const char16_t* name) {
  auto keep = shared_from_this();
  platform::NotificationCenter::defaultCenter().postNotification(name, keep);
}

void RUVVGItemDownloder::infoIconAction() {
  auto alert = std::make_shared<platform::AlertView>(
      String(), u"An error occured while downloading the contents of acquired item", nullptr,
      u"OK");
  alert->show();
}

}  // namespace ombrix
