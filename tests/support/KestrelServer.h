/*
 * Builds XML answers from plain strings and installs them as routes on an HttpTestServer it owns.
 * The static functions nest: bannerAd() and textAd() make ad elements, a Batch groups them, and
 * batchAnswer() wraps the batches and a status into the document that setAnswer() serves. Text is
 * inserted as given, without XML escaping, so callers pass values that are already valid there.
 */
#pragma once
// A stand-in for the Kestrel ad network on loopback: the ad server ("/adserver/render",
// "/adserver/logAction"), the image host ("/images/<name>") and answers written in the
// network's XML. Point the SDK at it with KWServers::pointAllAt("127.0.0.1", port()).
//
//   KestrelServer server;
//   server.setAnswer(KestrelServer::batchAnswer({KestrelServer::Batch{"A", "2030-01-01 00:00 GMT",
//       {KestrelServer::bannerAd("1", 3, server.imageURL("a.png"))}}}));
//
// Threads: as HttpTestServer (every method is safe from any thread).
#include <string>
#include <utility>
#include <vector>

#include "tests/support/HttpTestServer.h"

namespace testsupport {

class KestrelServer {
 public:
  // Until a test sets its own answer, an ad request gets a success status with no ads, not a 404.
  KestrelServer() { setAnswer(batchAnswer({})); }

  // Gives access to the server itself, for waits, request records and routes to paths this class
  // does not set.
  HttpTestServer& http() { return http_; }
  uint16_t port() const { return http_.port(); }
  std::string imageURL(const std::string& name) const { return http_.url("/images/" + name); }

  // Every later ad request gets this answer.
  void setAnswer(std::string xml) {
    // Replaces the earlier answer for the path. Requests match whatever their query is, since
    // routes go by path alone.
    http_.route("/adserver/render", HttpReply::ok(std::move(xml), "text/xml"));
  }
  void setImage(const std::string& name, std::string bytes) {
    http_.route("/images/" + name, HttpReply::ok(std::move(bytes), "image/png"));
  }
  // Counts every recorded request for the path, including those answered 404. `path` is compared
  // without a query, so one that contains "?" counts nothing.
  size_t requestsFor(const std::string& path) const {
    size_t count = 0;
    for (const RecordedRequest& request : http_.requests())
      if (request.path == path) ++count;
    return count;
  }

  static constexpr const char* kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

  // `ads` holds finished ad elements, as bannerAd() and textAd() return them, and they are served
  // in this order.
  struct Batch {
    std::string id;
    std::string expiry;  // "yyyy-MM-dd HH:mm z"
    std::vector<std::string> ads;
  };

  // The id also shows up in the click URL and the action text, so a test can tell which ad is on
  // screen: id "7" gives "Go 7". The click host is under the reserved "invalid" domain, which does
  // not resolve.
  static std::string bannerAd(const std::string& id, int impressions, const std::string& imageURL,
                              const std::vector<std::string>& pixels = {}) {
    std::string tracking;
    // One element per pixel, in order; with none, the trackingPixels element is still there but
    // empty.
    for (const std::string& pixel : pixels)
      tracking += "<trackingPixelUrl>" + pixel + "</trackingPixelUrl>";
    return "<ad id=\"" + id + "\" availableImpressions=\"" + std::to_string(impressions) +
           "\"><clickUrl>http://click.kestrel.invalid/" + id +
           "</clickUrl><body type=\"banner\"><banner><image><url>" + imageURL +
           "</url><width>320</width><height>48</height></image><actionText>Go " + id +
           "</actionText><trackingPixels>" + tracking + "</trackingPixels></banner></body></ad>";
  }

  static std::string textAd(const std::string& id, int impressions) {
    return "<ad id=\"" + id + "\" availableImpressions=\"" + std::to_string(impressions) +
           "\"><body type=\"text\"><text><headline>Head " + id + "</headline><bodyText>Body " + id +
           "</bodyText></text></body></ad>";
  }

  // `messages` is raw XML placed inside the messages element, so a test can give several messages
  // or none.
  static std::string status(const std::string& code = "success",
                            const std::string& messages = "<message code=\"2000\">OK</message>") {
    return "<status code=\"" + code + "\"><messages>" + messages + "</messages></status>";
  }

  // Passing another status() makes an error answer, with or without batches. An empty list leaves
  // only the status in the root element.
  static std::string batchAnswer(const std::vector<Batch>& batches,
                                 const std::string& statusXml = status()) {
    std::string xml = std::string(kHeader) + "<kwads>" + statusXml;
    for (const Batch& batch : batches) {
      xml += "<ads batchid=\"" + batch.id + "\" expiry=\"" + batch.expiry + "\">";
      for (const std::string& ad : batch.ads) xml += ad;
      xml += "</ads>";
    }
    return xml + "</kwads>";
  }

 private:
  // Already listening when the constructor's body runs, which is why setAnswer() can be called
  // there.
  HttpTestServer http_;
};

}  // namespace testsupport
