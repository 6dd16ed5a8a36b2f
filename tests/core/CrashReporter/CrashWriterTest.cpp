// The crash-time pieces that run inside the signal handler: the buffered file writer, the
// frame walker, the field packer and the signal tables.
#include "tests/support/TestPrelude.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/CrashReporter/CKCrashAsyncFile.h"
#include "core/CrashReporter/CKCrashFrame.h"
#include "core/CrashReporter/CKCrashLogWriter.h"

namespace {

using namespace ombrix;
using Bytes = std::vector<uint8_t>;

// Stands in for the log file and shows which bytes have really left the writer's buffer. It owns
// both ends; a test that closes one itself must set it to -1 so that the destructor does not close
// that number again.
struct Pipe {
  int fds[2] = {-1, -1};
  // Non-blocking, so reading an empty pipe returns at once and a full one cannot hang the test.
  Pipe() { EXPECT_EQ(::pipe2(fds, O_NONBLOCK), 0); }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  Bytes drain() {
    Bytes out;
    uint8_t buffer[4096];
    ssize_t n;
    // Ends on -1 when the pipe is empty but still open for writing, and on 0 when the write end is
    // closed and everything has been read.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
      out.insert(out.end(), buffer, buffer + n);
    return out;
  }
};

TEST(CrashAsyncFileTest, BuffersUpTo256BytesAndWritesLargerDataStraightThrough) {
  Pipe pipe;
  ckcrash_async_file_t file;
  // The last argument is the size limit, and 0 means there is none: the writes below all pass.
  ckcrash_async_file_init(&file, pipe.fds[1], 0);
  const Bytes small(10, 'a');
  ASSERT_TRUE(ckcrash_async_file_write(&file, small.data(), small.size()));
  EXPECT_TRUE(pipe.drain().empty());  // still buffered

  // More than the 256-byte buffer can ever hold. The ten waiting bytes must go out before it, or
  // the file would be out of order.
  const Bytes large(300, 'b');
  ASSERT_TRUE(ckcrash_async_file_write(&file, large.data(), large.size()));
  Bytes expected = small;
  expected.insert(expected.end(), large.begin(), large.end());
  EXPECT_EQ(pipe.drain(), expected);  // the buffered bytes first, then the 300 unbuffered

  // Exactly filling the buffer keeps it buffered; one more byte writes it out.
  const Bytes fill(256, 'c');
  ASSERT_TRUE(ckcrash_async_file_write(&file, fill.data(), fill.size()));
  EXPECT_TRUE(pipe.drain().empty());
  ASSERT_TRUE(ckcrash_async_file_write(&file, "d", 1));
  // The "d" did not fit behind 256 bytes, so the full buffer was written and "d" now waits alone
  // in it.
  EXPECT_EQ(pipe.drain(), fill);
  ASSERT_TRUE(ckcrash_async_file_close(&file));
  // The close wrote the last byte and closed the descriptor, so the destructor must not close it
  // again.
  pipe.fds[1] = -1;
  EXPECT_EQ(pipe.drain(), Bytes{'d'});
}

TEST(CrashAsyncFileTest, AWriteThatWouldPassTheLimitIsRefusedWholeAndASmallerOneStillFits) {
  Pipe pipe;
  ckcrash_async_file_t file;
  // The limit equals the default capacity of a Linux pipe, so the whole output fits without a
  // reader draining it meanwhile.
  ckcrash_async_file_init(&file, pipe.fds[1], 65536);
  const Bytes block(65000, 'x');
  ASSERT_TRUE(ckcrash_async_file_write(&file, block.data(), block.size()));
  const Bytes tooMuch(600, 'y');
  // 65000 + 600 = 65600 is over 65536. Nothing of the block is written and the running total stays
  // at 65000, which is why the next write can still succeed.
  EXPECT_FALSE(ckcrash_async_file_write(&file, tooMuch.data(), tooMuch.size()));
  const Bytes fits(536, 'z');
  // 65000 + 536 = 65536 reaches the limit exactly, which is allowed; after it even one byte is too
  // many.
  EXPECT_TRUE(ckcrash_async_file_write(&file, fits.data(), fits.size()));
  EXPECT_FALSE(ckcrash_async_file_write(&file, "!", 1));
  ASSERT_TRUE(ckcrash_async_file_flush(&file));
  const Bytes out = pipe.drain();
  ASSERT_EQ(out.size(), 65536u);
  EXPECT_EQ(out.back(), 'z');
}

TEST(CrashAsyncFileTest, AFailedWriteIsReported) {
  Pipe pipe;
  ::close(pipe.fds[0]);
  // With no reader left, writing to the pipe fails with EPIPE. SIGPIPE has to be ignored, since
  // its default action would kill the test process.
  pipe.fds[0] = -1;
  ::signal(SIGPIPE, SIG_IGN);
  ckcrash_async_file_t file;
  ckcrash_async_file_init(&file, pipe.fds[1], 0);
  // Three bytes only go into the buffer, so this succeeds and the failure first shows at the
  // flush.
  ASSERT_TRUE(ckcrash_async_file_write(&file, "abc", 3));
  EXPECT_FALSE(ckcrash_async_file_flush(&file));
}

// --- Frame walker

struct Record {
  // The two words a frame pointer points at: the caller's saved frame pointer, then the return
  // address one word higher. The walker reads them as raw memory, so the order of the fields
  // matters.
  uint64_t fp;
  uint64_t ret;
};

// Makes a zeroed register set with a chosen frame pointer and pc, as a signal handler would
// receive it. Register 0 gets a marker value that the register test reads back.
ucontext_t contextWith(uint64_t fp, uint64_t pc) {
  ucontext_t uc{};
#if defined(__x86_64__)
  uc.uc_mcontext.gregs[REG_RBP] = static_cast<greg_t>(fp);
  uc.uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(pc);
  uc.uc_mcontext.gregs[REG_RAX] = 0x1234;
#elif defined(__aarch64__)
  // Register x29 is the frame pointer on this architecture.
  uc.uc_mcontext.regs[29] = fp;
  uc.uc_mcontext.pc = pc;
  uc.uc_mcontext.regs[0] = 0x1234;
#endif
  return uc;
}

uint64_t addressOf(const void* p) {
  return reinterpret_cast<uintptr_t>(p);
}

// The pcs of the walk and the error that ended it.
std::pair<std::vector<uint64_t>, int> walk(const ucontext_t& uc) {
  // A new cursor stands before the first frame, so next must be called once before any register is
  // read. The first frame's pc comes from the context, the later ones from the return addresses.
  ckframe_cursor_t cursor;
  EXPECT_EQ(ckframe_cursor_init(&cursor, &uc), CKFRAME_ESUCCESS);
  std::vector<uint64_t> pcs;
  for (;;) {
    const int error = ckframe_cursor_next(&cursor);
    // The pcs found so far are returned along with the error, because a walk that breaks off still
    // gives a usable partial trace.
    if (error != CKFRAME_ESUCCESS) return {pcs, error};
    uint64_t pc = 0;
    EXPECT_EQ(ckframe_get_reg(&cursor, CKFRAME_REG_PC, &pc), CKFRAME_ESUCCESS);
    pcs.push_back(pc);
  }
}

TEST(CrashFrameWalkerTest, FollowsTheChainUntilTheSavedFramePointerIsZero) {
  Record chain[3];
  // Array elements lie at rising addresses, as callers do on a stack that grows downwards, so each
  // link points up.
  chain[0] = {addressOf(&chain[1]), 0xA1};
  chain[1] = {addressOf(&chain[2]), 0xA2};
  chain[2] = {0, 0xA3};
  auto [pcs, end] = walk(contextWith(addressOf(&chain[0]), 0x1000));
  // The last record's 0xA3 is not reported: its saved frame pointer is zero, which ends the walk
  // before its return address is used.
  EXPECT_THAT(pcs, testing::ElementsAre(0x1000u, 0xA1u, 0xA2u));
  EXPECT_EQ(end, CKFRAME_ENOFRAME);
}

TEST(CrashFrameWalkerTest, StopsWithCorruptedFrameAfterTheFramesAlreadyFound) {
  struct Case {
    const char* name;
    bool pointsDown;  // else the first record is unreadable
  };
  for (const Case& c : {Case{"points down", true}, Case{"unmapped", false}}) {
    SCOPED_TRACE(c.name);
    Record chain[2];
    chain[0] = {addressOf(&chain[1]), 0xB1};
    chain[1] = {addressOf(&chain[0]), 0xB2};  // back to a lower address
    // Address 16 lies in the first page, which is not mapped, so even the first record cannot be
    // read and only the context's pc is found.
    const uint64_t fp = c.pointsDown ? addressOf(&chain[0]) : 16;
    // In the first case 0xB1 comes from chain[0]. Then chain[1] points back down to chain[0], and
    // the walk stops without reporting 0xB2. Without that check the two records would loop
    // forever.
    auto [pcs, end] = walk(contextWith(fp, 0x2000));
    if (c.pointsDown)
      EXPECT_THAT(pcs, testing::ElementsAre(0x2000u, 0xB1u));
    else
      EXPECT_THAT(pcs, testing::ElementsAre(0x2000u));
    EXPECT_EQ(end, CKFRAME_EBADFRAME);
  }
  EXPECT_STREQ(ckframe_strerror(CKFRAME_EBADFRAME), "Corrupted frame");
}

TEST(CrashFrameWalkerTest, RegistersAreKnownInTheFirstFrameAndOnlyThePcLater) {
  Record chain[2];
  chain[0] = {addressOf(&chain[1]), 0xC1};
  // A zero record ends the chain, but the frame before it still exists: its pc is the 0xC1 saved
  // in chain[0].
  chain[1] = {0, 0};
  const ucontext_t uc = contextWith(addressOf(&chain[0]), 0x3000);
  ckframe_cursor_t cursor;
  ASSERT_EQ(ckframe_cursor_init(&cursor, &uc), CKFRAME_ESUCCESS);
  ASSERT_EQ(ckframe_cursor_next(&cursor), CKFRAME_ESUCCESS);
  uint64_t value = 0;
  EXPECT_EQ(ckframe_get_reg(&cursor, 0, &value), CKFRAME_ESUCCESS);
  EXPECT_EQ(value, 0x1234u);
  // Valid ids run below CKFRAME_REG_COUNT, so the count itself is the first bad one.
  EXPECT_EQ(ckframe_get_reg(&cursor, CKFRAME_REG_COUNT, &value), CKFRAME_EBADREG);

  ASSERT_EQ(ckframe_cursor_next(&cursor), CKFRAME_ESUCCESS);
  // Id 3 is a valid register, but a frame record saves only the frame pointer and return address,
  // so its value in the caller is unknown. Hence a different error from the one for a bad id.
  EXPECT_EQ(ckframe_get_reg(&cursor, 3, &value), CKFRAME_ENOTSUP);
  EXPECT_STREQ(ckframe_strerror(CKFRAME_ENOTSUP), "Operation not supported");
  EXPECT_EQ(ckframe_get_reg(&cursor, CKFRAME_REG_PC, &value), CKFRAME_ESUCCESS);
  EXPECT_EQ(value, 0xC1u);

  // A thread that did not store its registers has no cursor.
  EXPECT_EQ(ckframe_cursor_thread_init(&cursor, nullptr), CKFRAME_EINTERNAL);
}

TEST(CrashFrameWalkerTest, NamesAndTexts) {
#if defined(__x86_64__)
  EXPECT_STREQ(ckframe_get_regname(0), "rax");
  EXPECT_STREQ(ckframe_get_regname(CKFRAME_REG_FP), "rbp");
  EXPECT_STREQ(ckframe_get_regname(CKFRAME_REG_PC), "rip");
#endif
  EXPECT_STREQ(ckframe_strerror(CKFRAME_ENOFRAME), "No frames are available");
  EXPECT_STREQ(ckframe_strerror(99), "Unhandled error code");
  // An id out of range ends the process instead of returning an error, so it needs a death test.
  EXPECT_DEATH(ckframe_get_regname(CKFRAME_REG_COUNT), "Missing register name for register id");
}

TEST(CrashFrameWalkerTest, CheckedReadsAnswerEfaultForUnmappedMemory) {
  const uint64_t value = 0x1122334455667788;
  uint64_t copy = 0;
  EXPECT_EQ(ckframe_read_addr(addressOf(&value), &copy, sizeof copy), 0);
  EXPECT_EQ(copy, value);
  // Address 8 is not mapped. The read must answer with an error code, since a plain load there
  // would raise a second fault inside the crash handler.
  EXPECT_EQ(ckframe_read_addr(8, &copy, sizeof copy), EFAULT);
}

// --- Packer

struct PackCase {
  const char* name;
  uint32_t field;
  ckcrash_field_type_t type;
  // Must point at the C type that the field type expects: a size_t length for MESSAGE, a
  // ckcrash_bytes_t for BYTES, and the characters themselves for STRING.
  const void* value;
  Bytes expected;
};

// Each encoding starts with a tag, the field number shifted left by 3 plus the wire type. Field 2
// as a string is 2 * 8 + 2 = 0x12.
TEST(CrashPackerTest, EncodesEachFieldTypeInTheWireFormat) {
  // Varints carry seven bits per byte, lowest first, with the top bit set when more follow. 300 =
  // 2 * 128 + 44 becomes 0x2C + 0x80 = 0xAC, then 0x02.
  const uint32_t u300 = 300;
  // 64 bits at seven per byte take ten bytes: nine full ones and a last byte holding the one bit
  // left.
  const uint64_t u64max = UINT64_MAX;
  // As int32 it is widened to 64 bits and takes ten bytes. As sint32, zigzag maps -1 to 1, so one
  // byte is enough.
  const int32_t minusOne = -1;
  // Zigzag doubles values that are not negative, so as sint32 it gives the same bytes as 300.
  const int32_t s150 = 150;
  const int64_t minusTwo = -2;
  const int64_t i64 = -1;
  const bool yes = true;
  const uint32_t fixed = 0x01020304;
  // The bits of 1.0 are 0x3FF0000000000000, written lowest byte first.
  const double one = 1.0;
  // Also the value in the big-tag case. There the tag is 2^29 * 8 = 2^32, which would wrap to 0 in
  // 32 bits; as a varint it is four 0x80 bytes and 0x10.
  const uint32_t enumValue = 2;
  // For a message only the tag and this length are written, and the body is up to the caller. 200
  // = 128 + 72 becomes 0xC8, 0x01.
  const size_t length = 200;
  const uint8_t raw[] = {0xde, 0xad};
  const ckcrash_bytes_t bytes{raw, sizeof raw};
  const PackCase cases[] = {
      {"uint32 300", 1, CKCRASH_TYPE_UINT32, &u300, {0x08, 0xAC, 0x02}},
      {"uint64 max",
       2,
       CKCRASH_TYPE_UINT64,
       &u64max,
       {0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"negative int32 sign-extended",
       1,
       CKCRASH_TYPE_INT32,
       &minusOne,
       {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"int32 150", 1, CKCRASH_TYPE_INT32, &s150, {0x08, 0x96, 0x01}},
      {"int64 -1",
       1,
       CKCRASH_TYPE_INT64,
       &i64,
       {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"sint32 -1 zigzag", 1, CKCRASH_TYPE_SINT32, &minusOne, {0x08, 0x01}},
      {"sint32 150 zigzag", 1, CKCRASH_TYPE_SINT32, &s150, {0x08, 0xAC, 0x02}},
      {"sint64 -2 zigzag", 1, CKCRASH_TYPE_SINT64, &minusTwo, {0x08, 0x03}},
      {"bool", 3, CKCRASH_TYPE_BOOL, &yes, {0x18, 0x01}},
      {"enum", 1, CKCRASH_TYPE_ENUM, &enumValue, {0x08, 0x02}},
      {"fixed32 little-endian", 1, CKCRASH_TYPE_FIXED32, &fixed, {0x0D, 0x04, 0x03, 0x02, 0x01}},
      {"double",
       1,
       CKCRASH_TYPE_DOUBLE,
       &one,
       {0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}},
      {"string without its zero", 2, CKCRASH_TYPE_STRING, "abc", {0x12, 0x03, 'a', 'b', 'c'}},
      {"bytes", 4, CKCRASH_TYPE_BYTES, &bytes, {0x22, 0x02, 0xde, 0xad}},
      {"message header only", 3, CKCRASH_TYPE_MESSAGE, &length, {0x1A, 0xC8, 0x01}},
      {"field number 2^29 in a 64-bit tag",
       1u << 29,
       CKCRASH_TYPE_UINT32,
       &enumValue,
       {0x80, 0x80, 0x80, 0x80, 0x10, 0x02}},
  };
  for (const PackCase& c : cases) {
    SCOPED_TRACE(c.name);
    // With a null file nothing is written and only the size is returned. A caller needs that to
    // know a nested message's length before its header goes out, so both calls must agree.
    EXPECT_EQ(ckcrash_writer_pack(nullptr, c.field, c.type, c.value), c.expected.size());
    Pipe pipe;
    ckcrash_async_file_t file;
    ckcrash_async_file_init(&file, pipe.fds[1], 0);
    EXPECT_EQ(ckcrash_writer_pack(&file, c.field, c.type, c.value), c.expected.size());
    ASSERT_TRUE(ckcrash_async_file_flush(&file));
    EXPECT_EQ(pipe.drain(), c.expected);
  }
  EXPECT_DEATH(ckcrash_writer_pack(nullptr, 1, static_cast<ckcrash_field_type_t>(99), &u300),
               "Unhandled field type 99");
}

// Codes are looked up per signal, so 0 is ILL_NOOP for SIGILL but unknown for SIGUSR1. A number
// without a name is written as # and its decimal value; SI_TKILL is -6 and gives "#-6".
TEST(CrashSignalTablesTest, NamesSignalsAndCodesByTheHostsConstants) {
  struct Case {
    int signo;
    int code;
    const char* name;
    const char* codeName;
  };
  const Case cases[] = {
      {SIGABRT, SI_TKILL, "SIGABRT", "#-6"},
      {SIGSEGV, SEGV_MAPERR, "SIGSEGV", "SEGV_MAPERR"},
      {SIGSEGV, SEGV_ACCERR, "SIGSEGV", "SEGV_ACCERR"},
      {SIGBUS, BUS_ADRALN, "SIGBUS", "BUS_ADRALN"},
      {SIGFPE, FPE_INTDIV, "SIGFPE", "FPE_INTDIV"},
      {SIGILL, ILL_ILLOPN, "SIGILL", "ILL_ILLOPN"},
      {SIGILL, 0, "SIGILL", "ILL_NOOP"},
      {SIGTRAP, TRAP_BRKPT, "SIGTRAP", "TRAP_BRKPT"},
      {SIGUSR1, 0, "SIGUSR1", "#0"},
      {40, 7, "#40", "#7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The calls take no buffer size, so the caller must provide enough room. The longest text
    // here, "SEGV_MAPERR", uses 12 of the 16 bytes with its zero.
    char name[16];
    char code[16];
    ckcrash_async_signal_signame(c.signo, name);
    ckcrash_async_signal_sigcode(c.signo, c.code, code);
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(code, c.codeName);
  }
}

}  // namespace
