#pragma once
// What nearly every test includes: GoogleTest and GoogleMock, and the standard headers most
// suites reach through the tree's headers. Every test source includes it first, in a block of
// its own: scripts/check-sources-alone then reads it from a precompiled header built once per
// set of flags, where parsing it for each source took over a third of the source's time; a
// plain build reads it as any header.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <array>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>
