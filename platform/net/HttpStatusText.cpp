/*
 * Finds a status code's phrase by binary search in a constant table and, when the table has no
 * entry for it, falls back on a phrase for the code's hundreds. The search relies on the table's
 * ascending order, which is checked at compile time. Any integer gets an answer, even one that is
 * no HTTP status.
 */
#include "platform/net/HttpStatusText.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform {

namespace {

struct StatusPhrase {
  int32_t status;
  const char16_t* text;
};

// New entries go in by ascending status; the array's size follows from the list.
constexpr std::array kStatusPhrases = {
    StatusPhrase{100, u"continue"},
    StatusPhrase{101, u"switching protocols"},
    StatusPhrase{200, u"no error"},
    StatusPhrase{201, u"created"},
    StatusPhrase{202, u"accepted"},
    StatusPhrase{203, u"non-authoritative information"},
    StatusPhrase{204, u"no content"},
    StatusPhrase{205, u"reset content"},
    StatusPhrase{206, u"partial content"},
    StatusPhrase{300, u"multiple choices"},
    StatusPhrase{301, u"moved permanently"},
    StatusPhrase{302, u"found"},
    StatusPhrase{303, u"see other"},
    StatusPhrase{304, u"not modified"},
    StatusPhrase{305, u"needs proxy"},
    StatusPhrase{307, u"temporarily redirected"},
    StatusPhrase{400, u"bad request"},
    StatusPhrase{401, u"unauthorized"},
    StatusPhrase{402, u"payment required"},
    StatusPhrase{403, u"forbidden"},
    StatusPhrase{404, u"not found"},
    StatusPhrase{405, u"method not allowed"},
    StatusPhrase{406, u"unacceptable"},
    StatusPhrase{407, u"proxy authentication required"},
    StatusPhrase{408, u"request timed out"},
    StatusPhrase{409, u"conflict"},
    StatusPhrase{410, u"no longer exists"},
    StatusPhrase{411, u"length required"},
    StatusPhrase{412, u"precondition failed"},
    StatusPhrase{413, u"request too large"},
    StatusPhrase{414, u"requested URL too long"},
    StatusPhrase{415, u"unsupported media type"},
    StatusPhrase{416, u"requested range not satisfiable"},
    StatusPhrase{417, u"expectation failed"},
    StatusPhrase{500, u"internal server error"},
    StatusPhrase{501, u"unimplemented"},
    StatusPhrase{502, u"bad gateway"},
    StatusPhrase{503, u"service unavailable"},
    StatusPhrase{504, u"gateway timed out"},
    StatusPhrase{505, u"unsupported version"},
};

// An entry out of order stops the build here, where the binary search would otherwise miss codes
// silently. Equal neighbours pass the check, and the search would then find the first of them.
static_assert(std::is_sorted(kStatusPhrases.begin(), kStatusPhrases.end(),
                             [](const StatusPhrase& a, const StatusPhrase& b) {
                               return a.status < b.status;
                             }));

}  // namespace

String localizedStringForStatusCode(int32_t status) {
  // lower_bound gives the first entry whose status is not below the one asked for, which need not
  // be equal: 306 lands on 307, and 600 on the end. So the end is ruled out before the entry is
  // read, and the status is compared again.
  const auto* found = std::lower_bound(
      kStatusPhrases.begin(), kStatusPhrases.end(), status,
      [](const StatusPhrase& phrase, int32_t code) { return phrase.status < code; });
  if (found != kStatusPhrases.end() && found->status == status) return found->text;
  // Division drops the last two digits: 306 gives 3 and "redirected", 299 gives 2 and "success".
  // Values outside 100 to 599, zero and negatives included, take the default.
  switch (status / 100) {
    case 1:
      return u"informational";
    case 2:
      return u"success";
    case 3:
      return u"redirected";
    case 4:
      return u"client error";
    case 5:
      return u"server error";
    default:
      return u"server error";
  }
}

}  // namespace platform
