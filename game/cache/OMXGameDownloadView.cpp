/*
 * Carries one game's download session from the file list to its end. The list reply fills
 * requests_ with the files whose stored size differs; startRequestsIfPossible moves them batch by
 * batch into pendingRequests_, and a file's reply takes its entry out again, saving the data or
 * putting the entry into failedUris_. Once both queues are empty, finish stops the receiving and
 * reports to the owner, which in turn closes the session through setClose. Replies hop to the main
 * thread before they touch this state, so it has no lock.
 */
#include "game/cache/OMXGameDownloadView.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/ClientShell.h"
#include "core/OmbrixPacket.h"
#include "core/PacketReader.h"
#include "core/Tracer.h"
#include "game/cache/OMXGameVersion.h"
#include "game/cache/OmbrixGameCache.h"
#include "game/room/GameRoomWebController.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "web/OmbrixWebCache.h"
#include "web/pages/PageReplyScripts.h"

namespace ombrix {

namespace {

using platform::String;
using platform::Value;

// May be null, as may the game cache below; callers then report no path, a size of −1 or a failed
// save.
std::shared_ptr<OmbrixWebCache> downloadWebCache() {
  return OmbrixWebCache::kept().ifHeld(clientServices().ombrixWebCache());
}

std::shared_ptr<OmbrixGameCache> downloadGameCache() {
  return OmbrixGameCache::kept().ifHeld(clientServices().gameCache());
}

}  // namespace

// --- One file

OMXDownloadRequest::OMXDownloadRequest(String path, int32_t type)
    : filepath_(std::move(path)), type_(type) {
  const String host = ombrixClient().ombrixWebHost();
  // For a web file this address is also the key under which the web cache finds, sizes and stores
  // it. A game resource is stored by its path instead.
  uriStr_ = type_ == kTypeWebFile
                ? platform::format(u"http://%@/%@", host, filepath_)
                : platform::format(u"http://%@/iphone/getgameresource?path=%@", host, filepath_);
}

std::optional<String> OMXDownloadRequest::targetPath() const {
  if (type_ == kTypeWebFile) {
    const std::shared_ptr<OmbrixWebCache> web = downloadWebCache();
    if (!web) return std::nullopt;
    return web->cachePath() + u'/' + web->newCacheFilename(uriStr_);
  }
  const std::shared_ptr<OmbrixGameCache> games = downloadGameCache();
  if (!games) return std::nullopt;
  // Under the name the game cache reads a key from.
  return games->cacheFilePath(OmbrixGameCache::resourceFileName(filepath_));
}

// The −1 of a missing file differs from a server size of 0, so even an empty file is fetched when
// no copy is there.
int32_t OMXDownloadRequest::getLocalFileSize() const {
  if (type_ == kTypeWebFile) {
    const std::shared_ptr<OmbrixWebCache> web = downloadWebCache();
    return web ? web->fileSize(uriStr_) : -1;
  }
  const std::optional<String> target = targetPath();
  return target ? OmbrixGameCache::fileSize(*target) : -1;
}

bool OMXDownloadRequest::saveToFile(const platform::Data& data) const {
  if (type_ == kTypeWebFile) {
    // Through the web cache, which keeps its own account of the files it holds.
    const std::shared_ptr<OmbrixWebCache> web = downloadWebCache();
    if (web && web->saveCacheWebFile(uriStr_, data)) return true;
    OMX_LOG_WARN("failed to save cache file %@",
                 web ? platform::fromUtf8(web->cacheFileTarget(uriStr_)) : uriStr_);
    return false;
  }
  const std::optional<String> target = targetPath();
  if (!target) {
    OMX_LOG_WARN("failed to save cache file %@", uriStr_);
    return false;
  }
  const std::filesystem::path file = platform::pathFromString(*target);
  std::filesystem::path temporary = file;
  temporary += ".download";
  std::error_code ec;
  bool written = false;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (out) {
      out.write(reinterpret_cast<const char*>(data.data()),
                static_cast<std::streamsize>(data.size()));
      out.flush();
      written = static_cast<bool>(out);
    }
  }
  if (written) {
    std::filesystem::rename(temporary, file, ec);
    written = !ec;
  }
  if (!written) {
    // Only the temporary file goes; the target keeps its earlier content. The outcome is already
    // in written, so ec can be reused.
    std::filesystem::remove(temporary, ec);
    OMX_LOG_WARN("failed to save cache file %@", *target);
  }
  return written;
}

// --- The session

OMXGameDownloadView::OMXGameDownloadView(OMXGameVersion& owner)
    : client_(ombrixClient()),
      owner_(&owner),
      progressView_(
          std::make_shared<platform::ProgressView>(platform::ProgressViewStyle::Default)) {
  progressView_->setFrame(platform::Rect(0, 0, kBarWidth, kBarHeight));
}

// The routes keep the session alive, so none is left when it goes (or the routing table
// itself is going); only the observer link, which does not own, is cut here.
OMXGameDownloadView::~OMXGameDownloadView() {
  if (observing_) client_.removeConnectionDelegate(this);
}

// Packets already posted to the main thread still run after this, find close_ set and return.
void OMXGameDownloadView::ownerGone() {
  owner_ = nullptr;
  close_ = true;
}

// Runs twice when a session ends by itself: once from finish and again from setClose, which the
// owner calls in endSession. observing_ keeps the second run from removing the observer again.
void OMXGameDownloadView::stopReceiving() {
  client_.removeCmdDelegate(this);
  if (observing_) {
    client_.removeConnectionDelegate(this);
    observing_ = false;
  }
}

void OMXGameDownloadView::setClose(bool close) {
  OMBRIX_CHECK_MAIN_THREAD();
  close_ = close;
  if (!close) return;
  // The version map let the session go: nothing more reaches it or shows of it.
  owner_ = nullptr;
  stopReceiving();
  removeProgressView();
}

// Needs a session already held by a shared pointer, because the route is registered with
// shared_from_this. The owner's lock must be free, since getLocaleVersion takes it.
void OMXGameDownloadView::startDownload(int32_t gameId, const String& language,
                                        const String& name) {
  id_ = gameId;
  lang_ = language;
  name_ = name;
  OmbrixPacket packet(GameDownloadCmd::kCmdGameDownloadList);
  packet.addInt(gameId);
  packet.addObject(language);
  packet.addInt(owner_ ? owner_->getLocaleVersion(gameId, language) : -1);
  client_.sendPacket(packet);
  client_.addCmdDelegate(GameDownloadCmd::kCmdGameDownloadList, shared_from_this());
  client_.addConnectionDelegate(this);
  observing_ = true;
}

void OMXGameDownloadView::handleServerResponse(const Value& packet) {
  // The packet is copied into the task, which outlives this call; whileAlive drops the task if the
  // session has gone by the time it runs.
  platform::postToMainThread(
      platform::whileAlive(this, [this, packet] { handleServerResponseInMainThread(packet); }));
}

void OMXGameDownloadView::handleServerResponseInMainThread(const Value& packet) {
  OMBRIX_CHECK_MAIN_THREAD();
  // A reply posted before the session closed can run afterwards and must not start new requests or
  // finish a second time.
  if (close_) return;
  switch (PacketReader(packet).intAt(0)) {
    case GameDownloadCmd::kCmdGameDownloadList:
      handleList(packet);
      break;
    case GameDownloadCmd::kCmdGameDownloadFiles:
      handleFile(packet);
      break;
    default:
      break;
  }
}

void OMXGameDownloadView::handleList(const Value& packet) {
  const PacketReader reply(packet);
  // Held until finish, which records it only when no file failed.
  serverVersion_ = reply.intAt(3);
  // Triples of path, type and size; a triple of other kinds is skipped, and anything but an
  // array names no file.
  const PacketReader files = reply.recordAt(4);
  // The bound drops an incomplete triple at the end: with 7 entries the loop reads those at 0 and
  // 3 and stops at 6, because 8 is not below 7.
  for (int32_t i = 0; i + 2 < files.count(); i += 3) {
    if (!files.objectAt(i).isString() || !files.objectAt(i + 1).isNumber() ||
        !files.objectAt(i + 2).isNumber())
      continue;
    OMXDownloadRequest request(files.stringAt(i), files.intAt(i + 1));
    request.setServerSize(files.intAt(i + 2));
    if (request.getLocalFileSize() == request.serverSize()) continue;
    // The total stays within 32 bits however many files the list names.
    downloadSize_ = static_cast<int32_t>(
        std::min<int64_t>(int64_t{downloadSize_} + std::max(request.serverSize(), 0), INT32_MAX));
    requests_.push_back(std::move(request));
  }
  if (requests_.empty()) {
    // Every file is current: the session is done.
    checkFinish();
    return;
  }
  // Registered before the first batch goes out, so that its replies find a route.
  client_.addCmdDelegate(GameDownloadCmd::kCmdGameDownloadFiles, shared_from_this());
  startRequestsIfPossible();
}

// One batch is in flight at a time. Calls made while part of it is still pending do nothing, so
// handleFile can call this after each file.
void OMXGameDownloadView::startRequestsIfPossible() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!pendingRequests_.empty() || requests_.empty()) return;
  OmbrixPacket packet(GameDownloadCmd::kCmdGameDownloadFiles);
  int64_t total = 0;
  // The total is tested before a file is added, so the file that crosses the limit still belongs
  // to the batch. Sizes 20000, 10000, 5000 and 8000 give totals of 20000, 30000 and 35000; the
  // fourth file waits. A single file of 100000 bytes therefore still gets sent, as a batch of its
  // own.
  while (!requests_.empty() && total <= kBatchBytes) {
    OMXDownloadRequest request = std::move(requests_.front());
    requests_.pop_front();
    packet.addObject(request.filepath());
    packet.addInt(request.type());
    total += request.serverSize();
    pendingRequests_.push_back(std::move(request));
  }
  client_.sendPacket(packet);
}

void OMXGameDownloadView::handleFile(const Value& packet) {
  const PacketReader reply(packet);
  const String path = reply.stringAt(1);
  const int32_t type = reply.intAt(2);
  // Type and path must both match, since the same path can be listed once as a web file and once
  // as a game resource.
  const auto found = std::find_if(
      pendingRequests_.begin(), pendingRequests_.end(),
      [&](const OMXDownloadRequest& r) { return r.type() == type && r.filepath() == path; });
  std::optional<OMXDownloadRequest> request;
  if (found == pendingRequests_.end()) {
    OMX_LOG_WARN("not found in pending request %@, %d", path, type);
    // A file that nobody waits for is still stored and counted, through a request made from the
    // reply itself.
    request.emplace(path, type);
  } else {
    // Moved out before the erase, which destroys the element and invalidates the iterator.
    request.emplace(std::move(*found));
    pendingRequests_.erase(found);
  }
  const platform::Data* data = reply.dataAt(3);
  // A reply without data counts as a failed file, just like one that could not be written. The
  // rest of the list is still fetched.
  if (data && request->saveToFile(*data)) {
    downloadedSize_ = static_cast<int32_t>(std::min<int64_t>(
        int64_t{downloadedSize_} + static_cast<int64_t>(data->size()), INT32_MAX));
    updateProgress();
  } else {
    OMX_LOG_WARN("Download %@ failed", request->uriStr());
    failedUris_.push_back(std::move(*request));
  }
  // While other files of the batch are pending, neither call has an effect. The batch's last reply
  // either sends the next batch or, with nothing waiting, ends the session.
  startRequestsIfPossible();
  checkFinish();
}

void OMXGameDownloadView::updateProgress() {
  // A total of 0 shows a full bar instead of dividing by zero; 15000 of 60000 bytes give 0.25.
  const float progress =
      downloadSize_ > 0 ? static_cast<float>(downloadedSize_) / static_cast<float>(downloadSize_)
                        : 1.0f;
  // The task holds the bar itself, not the session, so it stays valid if the session goes first.
  std::shared_ptr<platform::ProgressView> bar = progressView_;
  platform::runOnMainThread([bar, progress] { bar->setProgress(progress); });
}

void OMXGameDownloadView::checkFinish() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!requests_.empty() || !pendingRequests_.empty()) return;
  // One failed file makes the whole session fail, but only after the others have been tried. Those
  // already stored at the listed size are skipped by the next session's handleList.
  finish(!failedUris_.empty());
}

void OMXGameDownloadView::connectionLost() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (close_) return;
  // The replies will not come: the session ends as failed, so it blocks no later download.
  finish(true);
}

void OMXGameDownloadView::finish(bool failed) {
  // The version map lets go of the session below.
  std::shared_ptr<OMXGameDownloadView> self = shared_from_this();
  stopReceiving();
  removeProgressView();
  OMXGameVersion* owner = owner_;
  if (failed) {
    OMX_LOG_WARN("******************** failed download ");
    clientNotices().showInfo(String(), u"Download failed.");
    if (owner) owner->downloadFailed();
    // No version is stored, so the next start sends the old one again.
    return;
  }
  if (std::shared_ptr<GameRoomService> rooms = clientServices().newgamerooms())
    rooms->callJS(platform::format(u"gameDownloaded(%d,'%@','%@');", id_,
                                   pagescript::escapeForDoubleQuotes(lang_),
                                   pagescript::escapeForDoubleQuotes(name_)));
  // lang_ is passed by reference, and the owner drops its pointer to this session before it reads
  // the text to store the version. self keeps the string alive until the call returns.
  if (owner) owner->downloadFinished(id_, lang_, serverVersion_);
}

void OMXGameDownloadView::showProgressView() {
  std::shared_ptr<platform::ProgressView> bar = progressView_;
  // The games tab is looked up when the task runs, not when it is posted; without a page view the
  // bar is not shown.
  platform::runOnMainThread([bar] {
    auto rooms = GameRoomWebController::kept().ifHeld(clientServices().newgamerooms());
    if (platform::View* view = rooms ? rooms->pageView() : nullptr) view->addSubview(bar);
  });
}

void OMXGameDownloadView::removeProgressView() {
  std::shared_ptr<platform::ProgressView> bar = progressView_;
  platform::runOnMainThread([bar] { bar->removeFromSuperview(); });
}

}  // namespace ombrix
