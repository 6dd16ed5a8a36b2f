/*
 * Fetches what scripts ask for over the network, a few downloads at a time and the rest waiting in
 * order. A command packs its request with a user dictionary whose keys later decide the ending:
 * "scriptName" stores a script in the database, "unzipTo" unpacks a package into a folder, and
 * "path" alone leaves a file. Requests enter through requestDownload and move from waiting_ to
 * downloads_ when a slot is free; the connection then calls back with progress, an end, a failure
 * or a time-out. The ends of a running download lead to release, which frees its slot and starts
 * the next one.
 */
#include "halcyon/HCDownloadQueue.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "halcyon/Base64.h"
#include "halcyon/HCAnswers.h"
#include "halcyon/HCCommandArguments.h"
#include "halcyon/HCController.h"
#include "halcyon/HCDatabase.h"
#include "halcyon/HCFileCommands.h"
#include "halcyon/HCFolder.h"
#include "halcyon/HCLinkSource.h"
#include "halcyon/HCLog.h"
#include "halcyon/HCValues.h"
#include "halcyon/JSON.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

using platform::Array;
using platform::Dictionary;
using platform::String;
using platform::Value;
namespace fs = std::filesystem;

namespace {

// Given to file and package downloads; installScript passes the script's own time-out instead.
constexpr double kHCDownloadIdleTimeout = 60;

// The inode of a file, to tell later whether the name still holds that file.
std::optional<ino_t> hcInode(const fs::path& path) {
  struct stat info {};
  // Without an inode, downloadFinished leaves the package where it is rather than remove a file it
  // cannot identify.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_ino;
}

}  // namespace

HCDownloadQueue::HCDownloadQueue(Owner& owner, HCAnswers& answers, HCFileCommands& files)
    : owner_(owner), answers_(answers), files_(files) {
  OMBRIX_CHECK_MAIN_THREAD();
}

HCDownloadQueue::~HCDownloadQueue() {
  OMBRIX_CHECK_MAIN_THREAD();
  // The timers capture this queue, so one left running would fire into a destroyed object.
  // Downloads already started had theirs cancelled on leaving waiting_.
  for (const WaitingDownload& download : waiting_)
    if (download.timer) platform::RunLoop::current().cancelTimer(download.timer);
}

void HCDownloadQueue::startDownload(const String& url, Dictionary userData) {
  WaitingDownload download;
  download.request.cookieJar = platform::CookieJar::kSdk;
  download.request.source = halcyonSource().allowance();
  download.request.url = platform::toUtf8(url);
  // A server that stops sending ends the download instead of holding it forever.
  download.request.timeout = kHCDownloadIdleTimeout;
  download.userData = Value(std::move(userData));
  requestDownload(std::move(download));
}

void HCDownloadQueue::requestDownload(WaitingDownload download) {
  // Counts only those waiting, not those under way. The refusal comes before a timer is made, so
  // there is none to cancel.
  if (waiting_.size() >= kMaxDownloadsWaiting) {
    HCLogOutside("%zu downloads already wait for their turn; '%@' is refused.", waiting_.size(),
                 HCLogShort(platform::fromUtf8(download.request.url)));
    answerFailure(download.userData);
    return;
  }
  // A time-out of zero or less gets no timer: such a download waits for its turn however long that
  // takes.
  if (download.timed && download.timeout > 0) {
    // The time-out counts from now, whatever waits before it.
    platform::RunLoop& loop = platform::RunLoop::current();
    download.askedAt = loop.clock().monotonic();
    // The timer finds its download by serial, not by address or position, because both can change
    // as others leave the queue.
    download.serial = ++downloadSerial_;
    download.timer = loop.addTimer(
        download.timeout, [this, serial = download.serial] { waitingDownloadTimedOut(serial); });
  }
  // Queued even when a slot is free, so that it cannot overtake those asked earlier; the next call
  // takes it out at once if its turn has come.
  waiting_.push_back(std::move(download));
  startWaitingDownloads();
}

void HCDownloadQueue::waitingDownloadTimedOut(uint64_t serial) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto it = std::find_if(waiting_.begin(), waiting_.end(),
                               [&](const WaitingDownload& w) { return w.serial == serial; });
  if (it == waiting_.end()) return;
  // Taken out first, since the erase destroys the entry. A waiting download held no slot, so
  // nothing else is started.
  const Value userData = std::move(it->userData);
  waiting_.erase(it);
  downloadTimedOut(userData);
}

// In the order asked, while fewer than the most a page may have are under way.
void HCDownloadQueue::startWaitingDownloads() {
  while (!waiting_.empty() && downloads_.size() < kMaxDownloadsUnderWay) {
    WaitingDownload next = std::move(waiting_.front());
    waiting_.pop_front();
    platform::RunLoop& loop = platform::RunLoop::current();
    if (next.timer) loop.cancelTimer(next.timer);
    // What is left of its time-out: the time it waited is spent (its timer would have ended
    // it had none been left).
    double timeout = next.timeout;
    // With a time-out of 30, asked at 100 and started at 112, 18 is left. Started at 131, it gets
    // 1e-6 instead of -1, so a limit stays positive.
    if (next.timed && timeout > 0)
      timeout = std::max(timeout - (loop.clock().monotonic() - next.askedAt), 1e-6);
    auto download = next.timed
                        ? DownloadConnection::timedConnectionWithURLRequest(
                              std::move(next.request), this, std::move(next.userData), timeout)
                        : DownloadConnection::connectionWithURLRequest(
                              std::move(next.request), this, std::move(next.userData));
    // Keyed by address, because the callbacks get only a reference to the connection and release
    // must find its entry from that.
    downloads_.emplace(download.get(), download);
  }
}

// Arguments: file name, URL, callback. A name that gives no path is answered 0 without a download.
void HCDownloadQueue::writeFileWithContentsOfURL(const Array& a) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto path = files_.documentsPath(files_.folder(), hcText(a, 0));
  if (!path) {
    answers_.answer(hcArg(a, 2), {Value(0)});
    return;
  }
  startDownload(hcText(a, 1), Dictionary{{u"path", Value(platform::stringFromPath(*path))},
                                         {u"callback", hcArg(a, 2)}});
}

// Arguments: URL, folder, callback, the first two the other way round from
// writeFileWithContentsOfURL. The page is noted so that a page shown later does not get this one's
// answer.
void HCDownloadQueue::unzipContentsOfURL(const Array& a) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto folder = files_.documentsPath(files_.folder(), hcText(a, 1));
  if (!folder) {
    answers_.answer(hcArg(a, 2), {Value(0)});
    return;
  }
  const fs::path zip = files_.folder() / "temp.zip";
  startDownload(hcText(a, 0),
                Dictionary{{u"path", Value(platform::stringFromPath(zip))},
                           {u"callback", hcArg(a, 2)},
                           {u"unzipTo", Value(platform::stringFromPath(*folder))},
                           {u"page", Value(static_cast<long long>(answers_.page()))}});
}

// Arguments: script name, URL, callback, time-out, time-out callback.
void HCDownloadQueue::installScript(const Array& a) {
  OMBRIX_CHECK_MAIN_THREAD();
  WaitingDownload download;
  download.request.cookieJar = platform::CookieJar::kSdk;
  download.request.source = halcyonSource().allowance();
  download.request.url = platform::toUtf8(hcText(a, 1));
  download.request.acceptGzip = true;
  download.userData = Value(Dictionary{{u"scriptName", Value(hcText(a, 0))},
                                       {u"callback", hcArg(a, 2)},
                                       {u"timeoutCallback", hcArg(a, 4)}});
  download.timed = true;
  download.timeout = hcDoubleValue(hcArg(a, 3));
  requestDownload(std::move(download));
}

uint64_t HCDownloadQueue::bytesHeld() const {
  uint64_t held = 0;
  for (const auto& [connection, download] : downloads_) held += connection->receivedData().size();
  return held;
}

// Call it last: the erase may destroy the download, and with it the user data that callers read by
// reference.
void HCDownloadQueue::release(DownloadConnection& download) {
  downloads_.erase(&download);
  startWaitingDownloads();
}

// Expects {"status": "AllOkay", "content": {"clientResponse": {"source": "...", "clientVersion":
// ...}}}. Only a missing clientResponse dictionary makes the reply malformed; without a source it
// is empty, and another status just leaves okay false.
std::optional<HCDownloadQueue::ClientDownload> HCDownloadQueue::readClientDownload(
    const platform::Data& bytes) {
  const Value reply = JSON::objectWithString(platform::fromUtf8(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  const Value content = reply.isDictionary() ? reply[Value(u"content")] : Value();
  const Value client = content.isDictionary() ? content[Value(u"clientResponse")] : Value();
  if (!client.isDictionary()) return std::nullopt;
  ClientDownload out;
  // The reply is surely a dictionary here, or client would have been empty.
  const Value& status = reply[Value(u"status")];
  out.okay = status.isString() && status.string() == u"AllOkay";
  if (const Value& source = client[Value(u"source")]; source.isString())
    out.source = source.string();
  out.version = client[Value(u"clientVersion")];
  return out;
}

// Stops the download that reports while the sum is over, not the largest: with a budget of 100 and
// bodies of 70 and 31, whichever reports next goes. A sum of exactly 100 passes.
void HCDownloadQueue::downloadProgress(DownloadConnection& download) {
  OMBRIX_CHECK_MAIN_THREAD();
  // A body is held in memory until it ends: those under way together stay within what the
  // folder may hold, or a script starting many large downloads at once takes gigabytes.
  if (bytesHeld() <= HCFolder::budget().bytes) return;
  HCLog("The downloads under way pass the budget of Halcyon's folder; one is stopped.");
  downloadFailed(download);  // answers, and lets go of the download, which cancels it
}

void HCDownloadQueue::downloadFinished(DownloadConnection& download) {
  OMBRIX_CHECK_MAIN_THREAD();
  const Value& user = download.userData();
  const Value callbackText = user[Value(u"callback")];
  if (const Value& scriptName = user[Value(u"scriptName")]; scriptName) {
    // Under another current script the reply is dropped, neither stored nor answered.
    if (owner_.currentScript() == u"boot.js") {
      if (const auto reply = readClientDownload(download.receivedData()); !reply) {
        HCLog("The client download answer is malformed.");
        answers_.answer(callbackText, {Value(0), Value(u"(null)")});
      } else {
        // An empty source keeps the script already stored. The answer's first value follows the
        // status, not whether anything was stored.
        if (!reply->source.empty())
          owner_.controller().database().setScript(scriptName.string(),
                                                   Base64::base64StringWithString(reply->source));
        answers_.answer(callbackText,
                        {Value(reply->okay ? 1 : 0),
                         reply->version ? HCAnswers::quoted(HCLogShort(hcTextValue(reply->version)))
                                        : Value(u"(null)")});
      }
    }
    release(download);
    return;
  }
  const fs::path path = platform::pathFromString(user[Value(u"path")].string());
  const bool written = HCFolder::writeFile(path, download.receivedData());
  const Value& unzipTo = user[Value(u"unzipTo")];
  // Ends here with 0 for a file or package that could not be written, and with 1 for a plain file;
  // only a written package goes on.
  if (!written || !unzipTo.isString()) {
    if (askedHere(user)) answers_.answer(callbackText, {Value(written ? 1 : 0)});
    release(download);
    return;
  }
  // On the disk now: the bytes (up to the folder's budget) are not held through the unpacking.
  download.releaseReceivedData();
  // Unpacked in slices; the download stays under way until it is done (so at most as many
  // packages unpack as downloads run). The package is opened now, and removed at the end only
  // while its name still holds it: a later download may have written its own there meanwhile.
  files_.unpackDownload(
      path, platform::pathFromString(unzipTo.string()),
      [this, path, inode = hcInode(path), callbackText, user, connection = &download](bool whole) {
        if (inode && hcInode(path) == inode) HCFolder::remove(path);
        if (askedHere(user)) answers_.answer(callbackText, {Value(whole ? 1 : 0)});
        // The pointer serves as a key first and is followed only while the download is still
        // listed.
        if (downloads_.count(connection)) release(*connection);
      });
}

// Downloads that noted no page, such as plain files, are answered whatever page is shown.
bool HCDownloadQueue::askedHere(const Value& user) const {
  const Value& page = user[Value(u"page")];
  return !page || answers_.showsPage(static_cast<uint64_t>(page.longLongValue()));
}

// Takes the user data alone, since a refused request never had a connection. A script's failure is
// answered whichever script is current, unlike its success or time-out.
void HCDownloadQueue::answerFailure(const Value& user) {
  if (user[Value(u"scriptName")]) {
    answers_.answer(user[Value(u"callback")], {Value(0), Value(u"\"\"")});
  } else if (askedHere(user)) {
    answers_.answer(user[Value(u"callback")], {Value(0)});
  }
}

void HCDownloadQueue::downloadFailed(DownloadConnection& download) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Answered before the release, while the download still holds its user data.
  answerFailure(download.userData());
  release(download);
}

// Shared by downloads that ran out of time waiting and those under way; the latter also free their
// slot.
void HCDownloadQueue::downloadTimedOut(const Value& userData) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (owner_.currentScript() == u"boot.js") answers_.statement(userData[Value(u"timeoutCallback")]);
}

void HCDownloadQueue::downloadTimedOut(DownloadConnection& download) {
  OMBRIX_CHECK_MAIN_THREAD();
  downloadTimedOut(download.userData());
  release(download);
}

}  // namespace ombrix
