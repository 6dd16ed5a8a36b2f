#include "game/script/SmallBlocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

using namespace ombrix;

namespace {

struct Block {
  unsigned char* at;
  size_t bytes;
};

// Fills a block with a pattern of its own, so that an overlap shows as a changed byte.
void fill(const Block& block, size_t index) {
  std::memset(block.at, static_cast<int>(index * 31 + block.bytes), block.bytes);
}
bool intact(const Block& block, size_t index) {
  for (size_t i = 0; i < block.bytes; ++i)
    if (block.at[i] != static_cast<unsigned char>(index * 31 + block.bytes)) return false;
  return true;
}

}  // namespace

// Enough blocks of every size to cross the growing chunks and reach the huge ones: each is
// aligned, none overlaps another, and freed blocks are handed out again, the last one freed
// of its class first, before any new memory is cut.
TEST(SmallBlocksTest, BlocksAreDisjointAlignedAndReused) {
  SmallBlocks blocks;
  std::vector<Block> live;
  for (size_t i = 0; i < 200'000; ++i) {
    const size_t bytes = 1 + i % SmallBlocks::kMaxBytes;
    live.push_back({static_cast<unsigned char*>(blocks.allocate(bytes)), bytes});
    ASSERT_EQ(reinterpret_cast<uintptr_t>(live.back().at) % 8, 0u);
    fill(live.back(), i);
  }
  for (size_t i = 0; i < live.size(); ++i) ASSERT_TRUE(intact(live[i], i)) << i;

  std::set<unsigned char*> freed;
  size_t last = 0;  // the last block of 57..64 bytes (one class) freed
  for (size_t i = 0; i < live.size(); i += 2) {
    blocks.deallocate(live[i].at, live[i].bytes);
    freed.insert(live[i].at);
    if (live[i].bytes > 56) last = i;
  }
  ASSERT_EQ(blocks.allocate(64), live[last].at);
  fill(live[last], last);
  for (size_t i = 0; i < live.size(); i += 2) {
    if (i == last) continue;
    unsigned char* again = static_cast<unsigned char*>(blocks.allocate(live[i].bytes));
    EXPECT_EQ(freed.count(again), 1u) << i;
    live[i].at = again;
    fill(live[i], i);
  }
  for (size_t i = 0; i < live.size(); ++i) ASSERT_TRUE(intact(live[i], i)) << i;
}
