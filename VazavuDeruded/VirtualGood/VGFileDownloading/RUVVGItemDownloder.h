#pragma once
// One bought store item downloaded into its own folder of the documents folder: the
// thumbnail ("thumbImageFile"), the full image ("fullImageFile") and the zipped data file
// ("dataFile.zip", unpacked into "DataFileDirectory" and then deleted), one GET after the
// other; then the item is recorded in the local database and the outcome posted
// ("ITEM_DOWNLOAD_SUCCESS_NOTIFICATION" or "ITEM_DOWNLOAD_ERROR_NOTIFICATION", object the
// downloader). It also owns the row of views that shows its state, which the queue drives.
//
// The bytes go straight to the open file. A gateway page (an HTML answer in place of the data
// file) is read whole when it is small enough to be one, and re-posted as the gateway's form;
// that answer goes into the data file as it arrives, like the first. The folder is the item id
// made into one safe file name, so no id reaches outside the documents folder. An answer that
// is not 2xx fails; an unknown or zero length keeps the percentage at the file's base.
// Ownership: the queue holds the downloader; it keeps itself alive while it posts.
// Threads: main thread; nothing blocks it.
#include <cstdint>
#include <memory>

#include "VazavuDeruded/GenericViews/customUI/RUVGenericButtons.h"
#include "VazavuDeruded/Models/RUVStoreModels.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"

namespace ombrix {

// One file's transfer: the task, the file it is written to, its counters.
class RUVFileDownloadConnection {
 public:
  enum FileNumber : int32_t { kDataFile = 1, kThumbImage = 2, kFullImage = 3 };

  RUVFileDownloadConnection(platform::HttpClient& client, platform::HttpRequest request,
                            platform::HttpTaskDelegate& delegate, RUVFileHandle fh);
  // Closes the file; a transfer still running is cancelled.
  ~RUVFileDownloadConnection();
  RUVFileDownloadConnection(const RUVFileDownloadConnection&) = delete;
  RUVFileDownloadConnection& operator=(const RUVFileDownloadConnection&) = delete;

  std::FILE* fh() const { return fh_.get(); }
  platform::HttpTask* task() const { return task_.get(); }
  uint64_t dataReceived() const { return dataReceived_; }
  void setDataReceived(uint64_t bytes) { dataReceived_ = bytes; }
  // The announced length; 0 when none (or none worth dividing by) was announced.
  uint64_t totalData() const { return totalData_; }
  void setTotalData(uint64_t bytes) { totalData_ = bytes; }
  int32_t fileNumber() const { return fileNumber_; }
  void setFileNumber(int32_t number) { fileNumber_ = number; }
  // Flushes and closes the file now; false when the bytes could not all be written.
  bool closeFile();

 private:
  RUVFileHandle fh_;
  std::unique_ptr<platform::HttpTask> task_;
  uint64_t dataReceived_ = 0, totalData_ = 0;
  int32_t fileNumber_ = 0;
};

class RUVVGItemDownloder : public std::enable_shared_from_this<RUVVGItemDownloder>,
                           private platform::HttpTaskDelegate {
 public:
  static constexpr const char16_t* kSuccess = u"ITEM_DOWNLOAD_SUCCESS_NOTIFICATION";
  static constexpr const char16_t* kError = u"ITEM_DOWNLOAD_ERROR_NOTIFICATION";
  static constexpr const char16_t* kThumbName = u"thumbImageFile";
  static constexpr const char16_t* kFullName = u"fullImageFile";
  static constexpr const char16_t* kZipName = u"dataFile.zip";
  static constexpr const char16_t* kDataDirName = u"DataFileDirectory";
  static constexpr double kTimeout = 20;
  // Far above any item's file; the data file is unpacked under the archive's own cap.
  static constexpr size_t kMaxFileBytes = size_t(1) << 30;
  // A gateway page is a short form; a longer HTML answer is none.
  static constexpr size_t kMaxGatewayPageBytes = 64 * 1024;

  // Null when the item folder cannot be made (or the item has no id).
  static std::shared_ptr<RUVVGItemDownloder> initWithObject(const RUVAllVGStoreItemClass& item);
  explicit RUVVGItemDownloder(const RUVAllVGStoreItemClass& item);
  ~RUVVGItemDownloder() override;
  RUVVGItemDownloder(const RUVVGItemDownloder&) = delete;
  RUVVGItemDownloder& operator=(const RUVVGItemDownloder&) = delete;

  // From the thumbnail on; a transfer under way is dropped first.
  void startItemDataDownload();
  void startThumbImageFileDownload();
  void startFullImageFileDownload();
  void startDataFileDownload();
  // The gateway step and the unpacking; true when the data directory is in place, false when
  // it failed (posted) or when the gateway's answer is still to come.
  bool dataFileDownloaded();
  void saveItemToLocalDB();
  void infoIconAction();

  // The item's percentage with `received` of `total` bytes of that file (0: length unknown).
  static uint64_t percentFor(int32_t fileNumber, uint64_t received, uint64_t total);
  // The "User-Agent" every GET carries.
  static std::string userAgent();

  const RUVLocalVGStoreItem& itemObj() const { return itemObj_; }
  const std::shared_ptr<platform::View>& downloadProgressContentView() const { return row_; }
  const std::shared_ptr<platform::Label>& loadingTitle() const { return loadingTitle_; }
  const std::shared_ptr<platform::Label>& percentTitle() const { return percentTitle_; }
  const std::shared_ptr<platform::ProgressView>& progressView() const { return progressView_; }
  const std::shared_ptr<RUVGenericButtons>& retryBtn() const { return retryBtn_; }
  const std::shared_ptr<RUVGenericButtons>& infoIcon() const { return infoIcon_; }
  bool downloadComplete() const { return downloadComplete_; }
  void setDownloadComplete(bool complete) { downloadComplete_ = complete; }
  const platform::String& itemDir() const { return itemDir_; }
  const platform::String& itemsArrayKey() const { return itemsArrayKey_; }
  // The transfer under way (null between files and after the end).
  const RUVFileDownloadConnection* connection() const { return connection_.get(); }
  // The last response's media type; the gateway step runs for "text/html".
  void setMimeType(std::string mimeType) { mimeType_ = std::move(mimeType); }

 private:
  void httpTaskDidReceiveResponse(platform::HttpTask& task,
                                  const platform::HttpResponse& response) override;
  void httpTaskDidReceiveData(platform::HttpTask& task, std::span<const uint8_t> bytes) override;
  void httpTaskDidFinish(platform::HttpTask& task) override;
  void httpTaskDidFail(platform::HttpTask& task, const platform::HttpError& error) override;

  // False when no connection can be made (not an http(s) address); a file that cannot be
  // created fails in here.
  bool startFile(const platform::String& url, int32_t fileNumber, const char16_t* name);
  bool startTransfer(platform::HttpRequest request, int32_t fileNumber, const char16_t* name);
  platform::String pathOf(const char16_t* name) const;
  void setPercent(uint64_t percent);
  void fail();
  // Drops the transfer under way (and a partial data file), then fails.
  void abandon();
  // Posts the gateway page's form, its answer streamed into the data file; false when the
  // page is none.
  bool gatewayStep();
  void post(const char16_t* name);

  RUVLocalVGStoreItem itemObj_;
  std::shared_ptr<platform::View> row_;
  std::shared_ptr<platform::Label> loadingTitle_, percentTitle_;
  std::shared_ptr<platform::ProgressView> progressView_;
  std::shared_ptr<RUVGenericButtons> retryBtn_, infoIcon_;
  bool downloadComplete_ = false;
  std::string mimeType_;
  bool gatewayPosted_ = false;  // the data file under way is the gateway's answer
  platform::String itemDir_, itemsArrayKey_;
  std::unique_ptr<platform::HttpClient> client_;
  std::unique_ptr<RUVFileDownloadConnection> connection_;
};

}  // namespace ombrix
