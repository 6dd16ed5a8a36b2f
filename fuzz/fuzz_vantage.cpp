// The Vantage SDK's outside input: the ad file the analytics server answers with, and the
// session archives it reads back from disk. Neither may crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>

#include "analytics/Vantage/VantageAdParser.h"
#include "analytics/Vantage/VantageSession.h"
#include "platform/foundation/TaggedEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const platform::Data bytes(data + 1, data + size);
  if (data[0] & 1) {
    ombrix::VantageAdParser::resetForTesting();
    auto& parser = ombrix::VantageAdParser::instance();
    parser.parseData(bytes);
    for (const char16_t* hook : {u"", u"ombrix", u"Vantage_Canvas_Hook_1"}) {
      if (auto ad = parser.adWithHook(hook, u"<F: 0x1>")) (void)ad->adCookieString();
    }
    (void)parser.getImageWithCode(1);
  } else {
    const platform::Value archive = platform::loads(bytes);
    if (auto session = ombrix::VantageSession::fromArchive(archive)) (void)session->data();
    if (archive.isArray()) {
      for (const platform::Value& entry : archive.arrayValue()) {
        if (auto session = ombrix::VantageSession::fromArchive(entry)) (void)session->data();
      }
    }
  }
  return 0;
}
