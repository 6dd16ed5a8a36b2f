/*
 * Decodes a binary report by walking it once from front to back. read() drives a private cursor,
 * Reader, whose calls each take the next bytes, so the order of the statements in read() is the
 * layout itself. Numbers are big-endian, and lists and strings come after their counts and
 * lengths. A short read sets a flag that stays set and makes later reads yield zero or empty, so
 * read() can go on without checking each field and decide at the end.
 */
#pragma once
// Reads a Vantage report back into its fields, for tests that check what a run sent. Fails
// (nullopt) on anything that does not read to the last byte.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

// Members stand in the order read() takes them from the bytes, in the nested structs too, which
// makes it easy to compare the two when a field is added.
struct VantageReport {
  struct Impression {
    int64_t sinceStart = 0;
    std::string hook;
    int64_t adId = 0, canvasId = 0;
    std::string cookie;
    uint8_t result = 0;
  };
  struct Error {
    int64_t date = 0;
    std::string id, message, exception;
  };
  struct Session {
    std::string appVersion;
    int64_t start = 0, length = 0;
    std::string locale, timeZone;
    bool internet = false;
    std::string userId;
    int32_t pageViews = 0;
    std::vector<std::pair<std::string, int32_t>> eventCounts;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> events;
    bool eventLogComplete = false;
    int32_t totalErrors = 0;
    std::vector<Error> errors;
    std::vector<Impression> impressions;
  };
  uint16_t adsRequested = 0;
  int64_t reportTime = 0;
  std::string apiKey, appVersion, phoneId;
  int64_t firstStart = 0, currentStart = 0;
  std::vector<std::pair<std::string, std::string>> properties;
  std::vector<Session> sessions;

  // Gives the first value under the name when it occurs more than once; nullopt tells an absent
  // property from one whose value is empty.
  std::optional<std::string> property(std::string_view name) const {
    for (const auto& [n, v] : properties)
      if (n == name) return v;
    return std::nullopt;
  }

  static std::optional<VantageReport> read(std::string_view bytes) {
    Reader in{bytes};
    VantageReport r;
    // On input shorter than two bytes u() gives 0, so the comparison fails and the bytes are
    // refused here as well.
    if (in.u(2) != 9) return std::nullopt;
    r.adsRequested = static_cast<uint16_t>(in.u(2));
    if (in.u(2) != 2 || in.u(2) != 14) return std::nullopt;
    r.reportTime = in.s64();
    r.apiKey = in.str();
    r.appVersion = in.str();
    r.phoneId = in.str();
    r.firstStart = in.s64();
    r.currentStart = in.s64();
    // Testing in.ok stops the loop at the first short read; without it a count of 65535 in a
    // cut-off report would add that many empty entries.
    for (uint64_t n = in.u(2); n > 0 && in.ok; --n) {
      // The name is read in a statement of its own because C++ does not fix the order in which
      // arguments are evaluated: two str() calls in one argument list could swap name and value.
      std::string name = in.str();
      r.properties.emplace_back(std::move(name), in.str());
    }
    for (uint64_t n = in.u(2); n > 0 && in.ok; --n) {
      Session s;
      s.appVersion = in.str();
      s.start = in.s64();
      s.length = in.s64();
      s.locale = in.str();
      s.timeZone = in.str();
      s.internet = in.u(1) != 0;
      s.userId = in.str();
      if (in.u(1) != 1) return std::nullopt;
      // These 20 bytes are read only to move the cursor on to the page views.
      in.u(8), in.u(8), in.u(4);  // location, never set
      s.pageViews = static_cast<int32_t>(in.u(4));
      if (in.u(1) != 0xFF) return std::nullopt;
      for (uint64_t c = in.u(2); c > 0 && in.ok; --c) {
        std::string name = in.str();
        s.eventCounts.emplace_back(std::move(name), static_cast<int32_t>(in.u(4)));
      }
      for (uint64_t c = in.u(2); c > 0 && in.ok; --c) {
        std::string name = in.str();
        std::vector<std::pair<std::string, std::string>> parameters;
        for (uint64_t p = in.u(2); p > 0 && in.ok; --p) {
          std::string key = in.str();
          parameters.emplace_back(std::move(key), in.str());
        }
        s.events.emplace_back(std::move(name), std::move(parameters));
      }
      s.eventLogComplete = in.u(1) != 0;
      s.totalErrors = static_cast<int32_t>(in.u(4));
      for (uint64_t c = in.u(2); c > 0 && in.ok; --c) {
        Error e;
        e.date = in.s64();
        e.id = in.str();
        e.message = in.str();
        e.exception = in.str();
        s.errors.push_back(std::move(e));
      }
      for (uint64_t c = in.u(2); c > 0 && in.ok; --c) {
        Impression i;
        i.sinceStart = in.s64();
        i.hook = in.str();
        i.adId = in.s64();
        i.canvasId = in.s64();
        // The cookie's length takes one byte, where str() takes two, so it holds at most 255
        // bytes.
        i.cookie = in.take(in.u(1));
        i.result = static_cast<uint8_t>(in.u(1));
        s.impressions.push_back(std::move(i));
      }
      r.sessions.push_back(std::move(s));
    }
    // Both tests are needed. A failed read leaves the cursor where it was, which may be the very
    // end, and a report with bytes left over reads without any failure.
    if (!in.ok || in.at != bytes.size()) return std::nullopt;
    return r;
  }

 private:
  struct Reader {
    std::string_view bytes;
    size_t at = 0;
    bool ok = true;
    uint64_t u(size_t width) {
      // The cursor stays within the size, so the subtraction can't wrap; comparing what is left
      // also avoids a sum that could overflow.
      if (!ok || bytes.size() - at < width) return ok = false, 0;
      uint64_t v = 0;
      // The bytes 01 02 give (1 << 8) | 2 = 258. The cast to uint8_t keeps a byte such as FF from
      // being sign-extended over the higher bits.
      for (size_t i = 0; i < width; ++i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
      at += width;
      return v;
    }
    int64_t s64() { return static_cast<int64_t>(u(8)); }
    std::string take(uint64_t length) {
      if (!ok || bytes.size() - at < length) return ok = false, std::string();
      std::string out(bytes.substr(at, length));
      at += length;
      return out;
    }
    std::string str() { return take(u(2)); }
  };
};

}  // namespace testsupport
