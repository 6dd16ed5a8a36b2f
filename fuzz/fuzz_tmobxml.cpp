// Feeds arbitrary bytes to the Orbis reply reader and the request's reply handling. Nothing
// may crash; a reply either parses to a root value or reports a parse error, never both.
#include <cstdlib>

#include "analytics/TallyMedia/TMOBRequest.h"
#include "analytics/TallyMedia/TMOBXMLHandler.h"

namespace {

struct Delegate : ombrix::TMOBRequestDelegate {
  int calls = 0;
  void requestDidLoad(ombrix::TMOBRequest&, const platform::Value&) override { ++calls; }
  void requestDidFailWithError(ombrix::TMOBRequest&, const platform::Error&) override { ++calls; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Data bytes(data, data + size);
  ombrix::TMOBXMLHandler handler;
  const bool parsed = handler.parse(bytes);
  if (parsed == handler.parseError().has_value()) std::abort();
  if (parsed == handler.rootObject().isAbsent()) std::abort();

  static auto session = ombrix::TMOBSession::sessionForApplication(u"key", u"secret", nullptr);
  Delegate delegate;
  auto request = ombrix::TMOBRequest::requestWithSession(session.get(), &delegate);
  request->handleResponseData(bytes);
  if (delegate.calls != 1) std::abort();  // exactly one answer per reply
  return 0;
}
