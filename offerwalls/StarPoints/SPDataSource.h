#pragma once
// The StarPoints offer wall's data side: the offer model and the paged loader. A data source
// serves one list mode (all, free, paid or mobile); each page is an XML reply fetched and read
// on a thread of its own, and handed to the main thread whole: there the offers are appended,
// the reply's fields stored, the page counted and the delegate told. A page that fails adds
// nothing (a retry would otherwise repeat its offers), and always ends the load.
//
// Threads: a data source and its delegate belong to the main thread. A data source that goes
// while a page loads hears nothing more of it.
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"

namespace ombrix {

struct SPOffer {
  platform::String offerId;
  platform::String name;
  platform::String description;
  platform::String requirements;
  platform::String url;
  int32_t payout = 0;
  int32_t type = 0;  // 0 free, 1 pay, 2 mobile

  bool operator==(const SPOffer&) const = default;
};

class SPDataSource;

class SPDataSourceDelegate {
 public:
  virtual ~SPDataSourceDelegate() = default;
  virtual void offersFinishedLoadingFromDataSource(SPDataSource& /*dataSource*/) {}
  virtual void offersFailedLoadingFromDataSource(SPDataSource& /*dataSource*/) {}
};

// One reply read: its attributes and offers; `ok` false when the XML was malformed.
struct SPOfferPage {
  bool ok = false;
  std::optional<platform::String> currency;
  int32_t numPages = 0;
  std::optional<platform::String> problemsUrl;
  std::vector<SPOffer> offers;
};

class SPDataSource : public std::enable_shared_from_this<SPDataSource> {
 public:
  // The offer server's authority ("host[:port]"; a setting, default under ".invalid") and the
  // fixed address sent as "ip".
  static void setOfferHost(std::string authority);
  static std::string offerHost();
  static constexpr char kFixedIp[] = "192.0.2.1";

  SPDataSource(platform::String gameId, platform::String userId, int32_t mode,
               int32_t offersPerPage);
  virtual ~SPDataSource() = default;

  // Starts the next page unless one is loading; past the last page it reports a failure.
  void loadNextPage();
  // The address of the next page.
  std::string requestURL() const;
  // Page loads whose thread has not ended yet (any data source).
  static int runningLoaders();
  // The SDK's end, before the process's static objects go: the page loads under way stop and
  // their threads are waited for (their answers, posted to their loops, are never read).
  static void endLoaders();
  // Reads one reply (any bytes), under the caps of every reply reader (elements, attributes on
  // one tag). A stop ends the parse early, as a page that did not read.
  static SPOfferPage parsePage(const platform::Data& bytes, std::stop_token stop = {});

  void setDelegate(SPDataSourceDelegate* delegate) { delegate_ = delegate; }  // not owned
  SPDataSourceDelegate* delegate() const { return delegate_; }
  int32_t mode() const { return mode_; }
  const platform::String& modeString() const { return modeString_; }
  int32_t offersPerPage() const { return offersPerPage_; }
  const std::vector<SPOffer>& offers() const { return offers_; }
  bool isLoading() const { return isLoading_; }
  bool hasCompletedInitialLoad() const { return hasCompletedInitialLoad_; }
  bool errorLoading() const { return errorLoading_; }
  int32_t numPages() const { return numPages_; }
  int32_t currentPage() const { return currentPage_; }
  const std::optional<platform::String>& currency() const { return currency_; }
  const std::optional<platform::String>& problemsUrl() const { return problemsUrl_; }

 private:
  void pageArrived(std::optional<SPOfferPage> page);
  void reportErrorToDelegate();

  SPDataSourceDelegate* delegate_ = nullptr;
  const platform::String gameId_;
  const platform::String userId_;
  const int32_t mode_;
  const int32_t offersPerPage_;
  const platform::String modeString_;
  int32_t numPages_ = 0;
  std::optional<platform::String> currency_;
  std::optional<platform::String> problemsUrl_;
  std::vector<SPOffer> offers_;
  int32_t currentPage_ = 0;
  bool isLoading_ = false;
  bool hasCompletedInitialLoad_ = false;
  bool errorLoading_ = false;
};

}  // namespace ombrix
