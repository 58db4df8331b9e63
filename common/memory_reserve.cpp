// The programs' operator new and delete: an allocation of up to kLargestFromReserve bytes that
// malloc refuses is served from a reserve set aside when the process starts, and only when the
// reserve cannot serve it either does new throw std::bad_alloc.
//
// Running out of memory is an error for one piece of work, and that work then has to end well:
// its destructors run, and its failure is answered. Both allocate a little. nlohmann's JSON
// destructor, for one, allocates a stack for the children of any object or array it destroys, so
// that a failure that left no memory at all ended the process from a destructor (std::terminate)
// instead of failing the one request. The large allocations that run memory out (a window's
// pixels, an image's encoding, the decoder's model) are never served from here: they fail, they
// are given back as their work unwinds, and what the reserve lent in the meantime comes back to it
// as its owners let go.
//
// Only the executables link this file, never a library a host loads (frostel), whose process's
// allocator is the host's. Under a sanitizer, whose runtime replaces these functions itself, the
// platform's are kept.

#include "common/memory_reserve.h"

#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/resource.h>
#endif

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

namespace {

constexpr std::size_t kReserveBytes = common::kMemoryReserveBytes;
constexpr std::size_t kLargestFromReserve = common::kLargestFromMemoryReserve;
constexpr std::size_t kGranule = alignof(std::max_align_t);
constexpr std::size_t kSmallestBlock = 32;  // with its header
constexpr int kClasses = 13;                // 32 B to 128 KiB, each twice the last

static_assert(kSmallestBlock << (kClasses - 1) >= kLargestFromReserve + kGranule);

// One block of the reserve: its class in a header of one granule, so that what follows it is
// aligned as malloc's memory is.
struct alignas(kGranule) Header {
  int sizeClass;
  Header* nextFree;
};
static_assert(sizeof(Header) == kGranule);

// Constant-initialised, so that it is there for the first allocation of the process, before any
// constructor has run; in the program's data, so that its address space is taken at start.
struct Reserve {
  alignas(kGranule) unsigned char bytes[kReserveBytes];
  std::size_t used = 0;  // bytes handed out from the front, never taken back
  Header* freeBlocks[kClasses] = {};
  std::mutex mutex;
};
constinit Reserve reserve{};

int sizeClass(std::size_t size) {
  std::size_t block = kSmallestBlock;
  int index = 0;
  while (block < size + sizeof(Header)) {
    block <<= 1;
    ++index;
  }
  return index;
}

bool fromReserve(const void* pointer) {
  const auto* byte = static_cast<const unsigned char*>(pointer);
  return byte >= reserve.bytes && byte < reserve.bytes + kReserveBytes;
}

void* takeFromReserve(std::size_t size) noexcept {
  if (size > kLargestFromReserve) return nullptr;
  const int index = sizeClass(size);
  const std::size_t blockBytes = kSmallestBlock << index;
  std::lock_guard lock(reserve.mutex);
  Header* block = reserve.freeBlocks[index];
  if (block) {
    reserve.freeBlocks[index] = block->nextFree;
  } else {
    if (kReserveBytes - reserve.used < blockBytes) return nullptr;
    block = reinterpret_cast<Header*>(reserve.bytes + reserve.used);
    reserve.used += blockBytes;
  }
  block->sizeClass = index;
  return block + 1;
}

void giveBack(void* pointer) noexcept {
  Header* block = static_cast<Header*>(pointer) - 1;
  std::lock_guard lock(reserve.mutex);
  block->nextFree = reserve.freeBlocks[block->sizeClass];
  reserve.freeBlocks[block->sizeClass] = block;
}

void* allocate(std::size_t size) noexcept {
  if (size == 0) size = 1;
  for (;;) {
    if (void* memory = std::malloc(size)) return memory;
    if (void* memory = takeFromReserve(size)) return memory;
    const std::new_handler handler = std::get_new_handler();
    if (!handler) return nullptr;
    try {
      handler();
    } catch (...) {
      return nullptr;
    }
  }
}

void release(void* pointer) noexcept {
  if (!pointer) return;
  if (fromReserve(pointer)) {
    giveBack(pointer);
  } else {
    std::free(pointer);
  }
}

void* allocateOrThrow(std::size_t size) {
  if (void* memory = allocate(size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { release(pointer); }

#endif

void common::prepareAllocatorForLimits() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  rlimit addressSpace{};
  const bool limited =
      ::getrlimit(RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY;
  mallopt(M_ARENA_MAX, limited ? 1 : 2);
#endif
}
