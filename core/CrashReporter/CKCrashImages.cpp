/*
 * Copies the loader's list of images into process-wide storage, so that code which may not take
 * the loader's lock can read it later. A snapshot visits each image through a callback that works
 * out its address range, path and build id. The finished list then replaces the earlier one, whose
 * memory is freed. Readers get a pointer to the shared list itself, not a copy.
 */
#include "core/CrashReporter/CKCrashImages.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ombrix {

namespace {

ckcrash_image_list_t gImages{nullptr, 0};

char* copyText(const char* text) {
  const size_t length = std::strlen(text);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

// The GNU build id in the image's notes, cut or padded to 16 bytes.
bool findBuildId(const dl_phdr_info* info, uint8_t uuid[16]) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    // Program headers hold link-time addresses; adding the load bias gives the address in memory.
    const auto* p = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
    const uint8_t* end = p + ph.p_memsz;
    while (end - p >= static_cast<ptrdiff_t>(sizeof(ElfW(Nhdr)))) {
      ElfW(Nhdr) note;
      std::memcpy(&note, p, sizeof note);
      // Name and descriptor are each padded to four bytes, so a 5-byte descriptor takes 8.
      const size_t nameSize = (note.n_namesz + 3) & ~size_t{3};
      const size_t descSize = (note.n_descsz + 3) & ~size_t{3};
      const uint8_t* name = p + sizeof note;
      const uint8_t* desc = name + nameSize;
      // The last test catches a size that wrapped in 32 bits: 0xFFFFFFFE plus 3 rounds to 0, which
      // is less than n_descsz.
      if (nameSize > static_cast<size_t>(end - name) ||
          descSize > static_cast<size_t>(end - desc) || note.n_descsz > descSize)
        break;
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
          std::memcmp(name, "GNU", 4) == 0) {
        std::memset(uuid, 0, 16);
        // A 20-byte id keeps its first 16 bytes; an 8-byte id is followed by 8 zeros.
        std::memcpy(uuid, desc, note.n_descsz < 16 ? note.n_descsz : 16);
        return true;
      }
      p = desc + descSize;
    }
  }
  return false;
}

int addImage(dl_phdr_info* info, size_t /*size*/, void* data) {
  auto* list = static_cast<ckcrash_image_list_t*>(data);
  // A nonzero result ends dl_iterate_phdr, so the list stays within its array.
  if (list->count == kCKCrashMaxImages) return 1;
  uint64_t low = UINT64_MAX;
  uint64_t textEnd = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    if (ph.p_vaddr < low) low = ph.p_vaddr;
    if ((ph.p_flags & PF_X) && ph.p_vaddr + ph.p_memsz > textEnd) textEnd = ph.p_vaddr + ph.p_memsz;
  }
  if (low == UINT64_MAX) return 0;
  ckcrash_image_t& image = list->images[list->count];
  image.base = info->dlpi_addr + low;
  // With the lowest segment at 0 and an executable one at 0x1000 of 0x500 bytes, the size is
  // 0x1500.
  image.size = textEnd > low ? textEnd - low : 0;
  const char* name = info->dlpi_name;
  char self[PATH_MAX];
  if (name == nullptr || name[0] == '\0') {
    // The executable has no name in the loader's list.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink adds no terminator, hence the byte kept free above.
    self[n > 0 ? n : 0] = '\0';
    name = self;
  }
  image.name = copyText(name);
  if (image.name == nullptr) return 1;
  image.has_uuid = findBuildId(info, image.uuid);
  // Counted last, so an entry whose name could not be copied stays outside the list.
  ++list->count;
  return 0;
}

}  // namespace

bool ckcrash_images_snapshot() {
  ckcrash_image_list_t list{new (std::nothrow) ckcrash_image_t[kCKCrashMaxImages], 0};
  if (list.images == nullptr) return false;
  ::dl_iterate_phdr(addImage, &list);
  ckcrash_image_list_t old = gImages;
  // The new list is in place before the old one is freed. Image pointers taken from the earlier
  // list are invalid after this.
  gImages = list;
  for (int i = 0; i < old.count; ++i) delete[] old.images[i].name;
  delete[] old.images;
  return true;
}

const ckcrash_image_list_t* ckcrash_images() {
  return &gImages;
}

}  // namespace ombrix
