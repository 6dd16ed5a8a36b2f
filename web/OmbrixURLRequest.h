#pragma once
// A fetch of the web layer as it waits in the web cache's queue: what to fetch, how
// (over HTTP or tunnelled through the server connection as command 400), whether the body
// is kept in the resource cache, and who asked.
//
// Threads: made on any thread; once queued, the cache's lock guards it.
// Ownership: requests are shared (the queue, a running connection and the requester may
// all hold one); the requester is held weakly, so a requester that goes away is simply not
// told.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/net/HttpMessage.h"

namespace ombrix {

class OmbrixURLConnection;
class OmbrixWebCache;

// The requester. Which operations it has is explicit (implementedOperations), as the
// device asked its delegate: an InMainThread operation is performed on the main thread
// without waiting, else the plain one is called at once on the cache's thread, possibly
// with the cache's lock held.
class OmbrixURLConnectionDelegate {
 public:
  enum Operation : unsigned {
    kDidFinish = 1,
    kDidFail = 2,
    kDidFinishInMainThread = 4,
    kDidFailInMainThread = 8,
  };
  virtual ~OmbrixURLConnectionDelegate() = default;
  virtual unsigned implementedOperations() const = 0;
  virtual void connectionDidFinish(OmbrixURLConnection& /*connection*/) {}
  virtual void connectionDidFail(OmbrixURLConnection& /*connection*/) {}
  virtual void connectionDidFinishInMainThread(OmbrixURLConnection& /*connection*/) {}
  virtual void connectionDidFailInMainThread(OmbrixURLConnection& /*connection*/) {}
};

// Told of each resource a rewritten text references: found in the cache, or missing.
class OmbrixCacheConvertDelegate {
 public:
  virtual ~OmbrixCacheConvertDelegate() = default;
  virtual void cacheHit(const platform::URL& url) = 0;
  virtual void cacheMissed(const platform::URL& url) = 0;
};

// Whether the address is the network's own: same scheme, host and port as the web prefix
// ("http://host:port/"), under its path. The session key and the page bridge are for such
// addresses only. False for an empty or unusable prefix.
bool isUnderWebPrefix(const platform::URL& url, platform::StringView webPrefix);
// Whether the address has the web prefix's origin (scheme, host and port), at any path: the
// documents the client's served page folders answer.
bool isAtWebOrigin(const platform::URL& url, platform::StringView webPrefix);

enum OmbrixURLRequestType : int32_t { kRequestPlain = 0, kRequestCSS = 1, kRequestForm = 2 };
enum OmbrixConnectionType : int32_t { kConnectionHttp = 0, kConnectionTcp = 1 };

// Whom a fetch goes for. The user's carries the session key to the web prefix (and may go
// through the server connection, which is the signed-in user's); anyone's goes over HTTP
// without the key, wherever it is redirected: what a document not of ours asks for.
enum class FetchCredential : uint8_t { kUser, kAnyone };

class OmbrixURLRequest {
 public:
  explicit OmbrixURLRequest(platform::URL url) : url_(std::move(url)) {}
  virtual ~OmbrixURLRequest() = default;

  const platform::URL& url() const { return url_; }
  void setUrl(platform::URL url) { url_ = std::move(url); }
  int32_t type() const { return type_; }
  int32_t connectionType() const { return connectionType_; }
  void setConnectionType(int32_t type) { connectionType_ = type; }
  bool cacheable() const { return cacheable_; }
  void setCacheable(bool cacheable) { cacheable_ = cacheable; }
  bool requireSid() const { return requireSid_; }
  void setRequireSid(bool requireSid) { requireSid_ = requireSid; }
  FetchCredential credential() const { return credential_; }
  void setCredential(FetchCredential credential) { credential_ = credential; }
  std::shared_ptr<OmbrixURLConnectionDelegate> delegate() const { return delegate_.lock(); }
  const std::weak_ptr<OmbrixURLConnectionDelegate>& weakDelegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<OmbrixURLConnectionDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  platform::String description() const { return url_.absoluteString(); }

 protected:
  OmbrixURLRequest(platform::URL url, int32_t type) : url_(std::move(url)), type_(type) {}

 private:
  platform::URL url_;
  int32_t type_ = kRequestPlain;
  int32_t connectionType_ = kConnectionHttp;
  bool cacheable_ = false;
  bool requireSid_ = true;
  FetchCredential credential_ = FetchCredential::kUser;
  std::weak_ptr<OmbrixURLConnectionDelegate> delegate_;
};

// A stylesheet: fetched, then completed once every resource it references is cached.
class OmbrixCSSRequest : public OmbrixURLRequest, public OmbrixCacheConvertDelegate {
 public:
  explicit OmbrixCSSRequest(platform::URL url) : OmbrixURLRequest(std::move(url), kRequestCSS) {}

  // Removes the first equal entry from the resources still needed.
  void cacheHit(const platform::URL& url) override;
  // Adds it unless an equal entry is present.
  void cacheMissed(const platform::URL& url) override;

  // Keeps the data as the stylesheet's text (UTF-8), starts an empty resource list and
  // answers the text rewritten by the cache with absolute references.
  platform::String newInitialConvertedContent(const platform::Data& data, OmbrixWebCache& cache);
  // The same rewriting of the kept text, without resetting the list.
  platform::String newConvertedContent(OmbrixWebCache& cache);

  const std::vector<platform::URL>& embeddedCacheResources() const { return embedded_; }
  // Whether the stylesheet's text has arrived.
  bool hasContent() const { return hasContent_; }
  const platform::String& content() const { return content_; }

 private:
  std::vector<platform::URL> embedded_;
  platform::String content_;
  bool hasContent_ = false;
};

// A form submitted by a page: the platform request as the page built it. HTTP only.
class OmbrixFormRequest : public OmbrixURLRequest {
 public:
  OmbrixFormRequest(platform::URL url, platform::HttpRequest request)
      : OmbrixURLRequest(std::move(url), kRequestForm), request_(std::move(request)) {}
  const platform::HttpRequest& request() const { return request_; }

 private:
  platform::HttpRequest request_;
};

}  // namespace ombrix
