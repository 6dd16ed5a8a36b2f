#pragma once
// Icons for table rows that are not at hand when the row is built. A fetcher carries one
// request: it reads the URL on a thread of its own (the platform's HTTP client, bounded by its
// 60 s time-out) and hands the bytes to the main thread, where they become a picture: 80 by
// 80 points, corners rounded 10 by 10, faded into a 57 by 57 view (tag 1) two points from the
// cell's left edge, centred vertically. Type 1 replies are the web service's XML with the
// icon as Base64 text under "Icon"; any other type is the image file itself. A reply that
// holds no picture gives an empty (clear) icon; nothing read leaves the cell as it was.
//
// RUVGenericCell is a table cell that loads its own picture the same way, shown unscaled in
// its subview tagged 111.
//
// Reports: after a completion, onLoadSuccess or onLoadFailure runs when both it and the
// action target are set and the target is still alive (the target is not owned).
// Ownership: the request (its thread and its completion) keeps the fetcher alive until the
// completion has run, or until the SDK's end drops it; the fetcher keeps the cell until it is
// destroyed. The main thread waits for the requests' threads only at the SDK's end.
// Threads: everything on the main thread except the read.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"
#include "platform/gfx/Image.h"
#include "platform/ui/TableViewCell.h"

namespace ombrix {

// What the rows' icons are made of.
struct RUVCellIcon {
  static constexpr int32_t kTypeImageFile = 0;
  static constexpr int32_t kTypeServiceIcon = 1;
  static constexpr float kPictureSize = 80;
  static constexpr int32_t kCornerOval = 10;
  static constexpr float kViewSize = 57;
  static constexpr float kViewX = 2;
  static constexpr int32_t kViewTag = 1;
  static constexpr float kFadeSeconds = 0.5f;
  static constexpr const char16_t* kErrorTitle =
      u"Unable to get results. Please try again in a few moments";

  // The picture in the bytes (null when they hold none): for type 1 the decoded "Icon" text
  // of the service's reply, else the bytes as an image file.
  static platform::ImagePtr pictureFromData(const platform::Data& bytes, int32_t type);
  // The completion's view work: the picture of the bytes, scaled (returned) and rounded, fades
  // into a new view tagged 1 on top of the cell.
  static platform::ImagePtr showInCell(platform::TableViewCell& cell, const platform::Data& bytes,
                                       int32_t type);

  // Requests whose thread is still running (tests and tools wait for 0 before they end).
  static int32_t runningCount();
  // The offer SDK's end (VazavuDeruded's disconnect and reset): the reads under way stop and
  // their threads are joined; completions that have not run are dropped. Later loads read on
  // new threads.
  static void endReads();
};

// What a fetcher and a self-loading cell share: one request at a time, the picture last made,
// and where the success and failure reports go.
class RUVImageLoad {
 public:
  void setActionTarget(std::weak_ptr<void> target) {
    actionTarget_ = std::move(target);
    hasTarget_ = true;
  }
  void setOnLoadSuccess(std::function<void()> action) { onLoadSuccess_ = std::move(action); }
  void setOnLoadFailure(std::function<void()> action) { onLoadFailure_ = std::move(action); }

  bool isLoading() const { return isLoading_; }
  const std::optional<platform::String>& urlString() const { return urlString_; }
  const platform::ImagePtr& bgImage() const { return bgImage_; }

  // Main-thread completion when nothing could be read: the failure report.
  void loadDidFinishWithError();

 protected:
  RUVImageLoad() = default;
  ~RUVImageLoad() = default;
  // False while a request is under way.
  bool beginLoad(const platform::String& url);
  void endLoad();
  void reportSuccess() const { report(onLoadSuccess_); }

  platform::ImagePtr bgImage_;

 private:
  void report(const std::function<void()>& action) const {
    if (hasTarget_ && action && !actionTarget_.expired()) action();
  }

  std::optional<platform::String> urlString_;
  bool isLoading_ = false;
  std::weak_ptr<void> actionTarget_;
  bool hasTarget_ = false;
  std::function<void()> onLoadSuccess_, onLoadFailure_;
};

class RUVGenericCellImageFetcher final
    : public RUVImageLoad,
      public std::enable_shared_from_this<RUVGenericCellImageFetcher> {
 public:
  static std::shared_ptr<RUVGenericCellImageFetcher> create() {
    return std::shared_ptr<RUVGenericCellImageFetcher>(new RUVGenericCellImageFetcher());
  }
  ~RUVGenericCellImageFetcher();

  // Starts a request unless one is under way (then nothing happens).
  void loadStringURL(const platform::String& url, std::shared_ptr<platform::TableViewCell> cell,
                     int32_t type = RUVCellIcon::kTypeImageFile);
  // Main-thread completion with the bytes read (the request's thread hands over to it).
  void loadDidFinishWithData(const platform::Data& bytes);

  int32_t myType() const { return myType_; }
  const std::shared_ptr<platform::TableViewCell>& cell() const { return cell_; }

 private:
  RUVGenericCellImageFetcher() = default;

  std::shared_ptr<platform::TableViewCell> cell_;
  int32_t myType_ = RUVCellIcon::kTypeImageFile;
};

class RUVGenericCell : public platform::TableViewCell, public RUVImageLoad {
 public:
  static constexpr int32_t kImageHolderTag = 111;

  explicit RUVGenericCell(platform::String reuseIdentifier = {});
  ~RUVGenericCell() override;
  const char* className() const override { return "RUVGenericCell"; }

  // As the fetcher's request, with the cell itself as the target of the picture.
  void loadStringURL(const platform::String& url);
  void loadDidFinishWithData(const platform::Data& bytes);
};

}  // namespace ombrix
