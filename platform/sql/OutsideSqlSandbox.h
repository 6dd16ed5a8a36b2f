#pragma once
// How the SQL helper (`ombrix-sql`, OutsideSqlHelper.h) shuts itself in before it reads its
// first call, once and for good, assuming that a statement may take the engine over:
//
// - its files: the kernel's file sandbox (Landlock) to the folders and single files it is
//   given, no TCP socket bound or connected, and, where the kernel scopes them, no abstract
//   unix socket and no signal out of its own process;
// - a system-call filter (seccomp) that allows what the engine and the helper's loop use and
//   refuses the rest: no socket of any family, no io_uring, no program or process, no signal
//   but to itself, no ptrace or reading of another's memory, no namespace, performance event,
//   key, bpf or mount, no change of a file's mode, owner or times, no ioctl (a terminal's
//   TIOCSTI among them); a call of another architecture's numbers ends the process;
// - no capabilities, no new privileges, not dumpable, and the kernel's resource limits as a
//   backstop behind the engine's own (no core, no process, bounded file size, address space
//   and processor time).
//
// The helper serves no call unless all of it holds: without Landlock its files would be the
// whole machine's. The client asks the kernel what it offers before it starts one
// (OutsideSqlLauncher.h) and starts none where that falls short.
#include <cstdint>
#include <string>
#include <vector>

namespace platform::sql {

// What the helper is shut in to.
struct OutsideSqlSandbox {
  std::vector<std::string> folders;  // whose files it may read, write, make and remove
  // Single files it may read and write in place, each with its write-ahead log and shared
  // memory (which must be there before: it may make no file beside them).
  std::vector<std::string> files;
  uint64_t heapBytes = 96ull * 1024 * 1024;  // the engine's heap, which the address space passes
  // Off: the file sandbox is left out (tests of a kernel without it); the helper then serves
  // nothing.
  bool landlock = true;
};

// What holds.
struct OutsideSqlConfinement {
  int landlockAbi = 0;  // the file sandbox's version in force (0: none)
  bool scoped = false;  // abstract unix sockets and signals held to the process (version 6)
  bool filter = false;  // the system-call filter
  bool limits = false;  // capabilities dropped, resource limits and the process's flags set
  // Whether the helper may serve calls.
  bool whole() const { return landlockAbi > 0 && filter && limits; }
  // What falls short ("no file sandbox (Landlock)"); empty when whole.
  std::string missing() const;
  // One line for the client's log: "the SQL helper runs confined by Landlock (ABI 6) and a
  // system-call filter", or why no helper starts.
  std::string description() const;
};

// Shuts the calling process (its calling thread, for the file sandbox) in as above; what it
// managed. Not undone.
OutsideSqlConfinement confineOutsideSqlHelper(const OutsideSqlSandbox& sandbox);

// What the kernel offers a helper shut in with `landlock` on or off, without shutting anyone
// in: what confineOutsideSqlHelper would manage.
OutsideSqlConfinement outsideSqlConfinementOnOffer(bool landlock = true);

}  // namespace platform::sql
