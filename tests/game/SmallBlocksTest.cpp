#include "tests/support/TestPrelude.h"

#include "game/script/SmallBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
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

// A program that fills one size class after another, freeing each before the next, must not
// leave the allocator holding each class's high-water mark: spans whose blocks are all free
// serve the next class, and chunks nothing uses go back. The blocks of each class are charged
// as the budget would (their bytes and a heap header) up to a limit; what is mapped stays
// within that limit plus a fixed slack, throughout and at the end. Blocks freed in a
// scattered order (every other one first) come back as well.
TEST(SmallBlocksTest, MemoryFreedByOneClassServesTheNext) {
  constexpr size_t kLimit = size_t{32} << 20;
  constexpr size_t kSlack = 2 * SmallBlocks::kReclaimSlack + (size_t{4} << 20);
  SmallBlocks blocks;
  size_t most = 0;
  for (int round = 0; round < 2; ++round) {
    for (size_t bytes = 8; bytes <= SmallBlocks::kMaxBytes; bytes += 8) {
      std::vector<void*> live;
      for (size_t charged = 0; charged + bytes + 16 <= kLimit; charged += bytes + 16) {
        live.push_back(blocks.allocate(bytes));
        std::memset(live.back(), 0x5a, bytes);
      }
      most = std::max(most, blocks.mappedBytes());
      for (size_t i = 0; i < live.size(); i += 2) blocks.deallocate(live[i], bytes);
      for (size_t i = 1; i < live.size(); i += 2) blocks.deallocate(live[i], bytes);
      EXPECT_LE(blocks.mappedBytes(), kLimit + kSlack) << bytes;
    }
  }
  EXPECT_LE(most, kLimit + kSlack);
  // Everything is free: a reclaim leaves no more than the chunks it keeps for later.
  blocks.reclaim();
  EXPECT_EQ(blocks.freeBytes(), 0u);
  EXPECT_LE(blocks.mappedBytes(), SmallBlocks::kReclaimSlack + (size_t{2} << 20));
  // And what is left still serves blocks.
  void* again = blocks.allocate(24);
  std::memset(again, 1, 24);
  blocks.deallocate(again, 24);
}

// A span with one live block is not reclaimed: its free blocks stay on their list and the
// live one keeps its bytes.
TEST(SmallBlocksTest, ReclaimKeepsSpansInUse) {
  SmallBlocks blocks;
  std::vector<unsigned char*> live;
  for (int i = 0; i < 100'000; ++i)
    live.push_back(static_cast<unsigned char*>(blocks.allocate(40)));
  for (size_t i = 0; i < live.size(); ++i) std::memset(live[i], static_cast<int>(i & 0x7f), 40);
  // Keep one block in every 4,096 (several per span), free the rest.
  for (size_t i = 0; i < live.size(); ++i)
    if (i % 4096 != 0) blocks.deallocate(live[i], 40);
  const size_t freeBefore = blocks.freeBytes();
  blocks.reclaim();
  EXPECT_GT(blocks.freeBytes(), 0u);
  EXPECT_LE(blocks.freeBytes(), freeBefore);
  for (size_t i = 0; i < live.size(); i += 4096)
    for (int b = 0; b < 40; ++b) ASSERT_EQ(live[i][b], static_cast<unsigned char>(i & 0x7f));
  // The free blocks left on the list are handed out again, none twice.
  std::set<unsigned char*> handed;
  for (size_t n = blocks.freeBytes() / 40; n > 0; --n) {
    auto* block = static_cast<unsigned char*>(blocks.allocate(40));
    EXPECT_TRUE(handed.insert(block).second);
    for (size_t i = 0; i < live.size(); i += 4096) EXPECT_NE(block, live[i]);
  }
}

// A heap's first chunk outlives it for the next heap: what the next one cuts reads as zero,
// as a new mapping does, whatever the heaps before it wrote (three in turn, and two alive at
// once, as the fused and plain cores of one image are).
TEST(SmallBlocksTest, ChunkOfAHeapGoneReadsAsZero) {
  constexpr size_t kBlocks = 1000;  // within the first 64 KiB chunk
  auto scribble = [](SmallBlocks& heap) {
    for (size_t i = 0; i < kBlocks; ++i) std::memset(heap.allocate(64), 0xa5, 64);
  };
  auto zeroes = [](SmallBlocks& heap) {
    for (size_t i = 0; i < kBlocks; ++i) {
      const auto* block = static_cast<const unsigned char*>(heap.allocate(64));
      if (std::any_of(block, block + 64, [](unsigned char c) { return c != 0; })) return false;
    }
    return true;
  };
  for (int round = 0; round < 3; ++round) {
    auto first = std::make_unique<SmallBlocks>();
    auto second = std::make_unique<SmallBlocks>();
    scribble(*first);
    scribble(*second);
    first.reset();
    second.reset();
    SmallBlocks next;
    SmallBlocks alongside;
    EXPECT_TRUE(zeroes(next)) << round;
    EXPECT_TRUE(zeroes(alongside)) << round;
    scribble(next);
    scribble(alongside);
  }
}
