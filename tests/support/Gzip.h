#pragma once
// A gzip stream of a text, as a server's "Content-Encoding: gzip" body carries it.
#include <string>
#include <string_view>

namespace testsupport {

std::string gzip(std::string_view text);

}  // namespace testsupport
