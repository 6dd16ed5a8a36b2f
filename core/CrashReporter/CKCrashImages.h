#pragma once
// The loaded images, as the crash log records them.
//
// Porting decision (Linux): the loader's list (dl_iterate_phdr) takes a lock, so it cannot
// be walked inside a signal handler. The list is copied when the reporter is enabled;
// libraries opened later are missing from the log. For each image:
// - base_address is the address of its ELF header (the load bias plus the lowest PT_LOAD
//   address), name its path (the executable's from /proc/self/exe);
// - size reaches from the header to the end of the last executable PT_LOAD segment, so that
//   every code address of the image lies inside [base, base + size);
// - the UUID is the GNU build id (NT_GNU_BUILD_ID), cut to the 16 bytes the log holds, or
//   padded with zeros when shorter. Images without one have no UUID.
#include <cstdint>

namespace ombrix {

inline constexpr int kCKCrashMaxImages = 1024;

struct ckcrash_image_t {
  uint64_t base;
  uint64_t size;
  char* name;
  bool has_uuid;
  uint8_t uuid[16];
};

struct ckcrash_image_list_t {
  ckcrash_image_t* images;
  int count;
};

// Copies the loader's list (replacing an earlier copy). Not async-signal-safe.
bool ckcrash_images_snapshot();
// The copy; empty before a snapshot.
const ckcrash_image_list_t* ckcrash_images();

}  // namespace ombrix
