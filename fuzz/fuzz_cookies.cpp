// Feeds a server's Set-Cookie values to the cookie store. The first line is the URL that
// answered, each further line one Set-Cookie value. Whatever is stored must never put a line
// break or NUL into a Cookie header, the caps must hold, and after deleting by host nothing
// is left to send to that host.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/net/CookieStore.h"
#include "platform/net/HttpMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t firstBreak = input.find('\n');
  const std::optional<platform::HttpUrl> url =
      platform::HttpUrl::parse(input.substr(0, firstBreak));
  std::vector<std::string_view> lines;
  for (std::string_view rest = firstBreak == std::string_view::npos ? ""
                                                                    : input.substr(firstBreak + 1);
       !rest.empty();) {
    const size_t end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
  }

  platform::HttpResponse response;
  for (std::string_view line : lines) response.setContentType(line);
  if (!url) return 0;

  platform::CookieStore store(std::make_shared<platform::ManualClock>());
  store.setCookiesFromResponse(*url, lines);
  const std::string header = store.cookieHeader(*url);
  if (header.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) std::abort();
  if (store.cookies().size() > platform::CookieStore::kMaxCookiesPerSource) std::abort();
  store.deleteCookiesForHost(url->host);
  if (!store.cookieHeader(*url).empty()) std::abort();
  return 0;
}
