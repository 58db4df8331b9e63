// A program that allocates exactly what its arguments say and nothing between, for the tests of
// failing_allocations.so: each argument is a step, and each step writes one line, "ok" or the name
// of the error its call answered ("ENOMEM", "EINVAL", "null" for a null pointer without errno).
//
//   KIND:BYTES    allocates that many bytes with malloc, calloc, realloc (a new block),
//                 memalign, posix_memalign, aligned_alloc, valloc or pvalloc, from
//                 kivProbeAllocate; the block is kept
//   elsewhere:BYTES  the same with malloc, from kivProbeAllocateElsewhere
//   nested:BYTES  the same with malloc, from kivProbeAllocate called by kivProbeNested
//   new:BYTES     the probe's own nothrow operator new, called by kivProbeNew: malloc, or when
//                 malloc refuses one of the kReserveBlocks blocks of its reserve for up to
//                 kReserveBlockBytes; the block is kept
//   resize:BYTES  reallocates the block kept last to that size
//   free          frees the block kept last
//   thread_local  uses a thread-local object with a destructor on this thread for the first time
//
// Before main its own start allocates once, from kivProbeAllocateElsewhere. It ends with _exit(0)
// after the last step, so that nothing allocates after it; a step that cannot be read ends it
// with status 64. Its functions are exported, so that dladdr names them.

#include <malloc.h>
#include <unistd.h>

#include <new>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

// What one allocating call gave: its block, or none and its error.
struct Outcome {
  void* memory;
  int error;
};

namespace {

constexpr int kMostBlocks = 64;

void writeLine(const char* text) {
  static_cast<void>(::write(1, text, std::strlen(text)));
  static_cast<void>(::write(1, "\n", 1));
}

void writeOutcome(const Outcome& outcome) {
  if (outcome.memory != nullptr) {
    writeLine("ok");
  } else if (outcome.error == ENOMEM) {
    writeLine("ENOMEM");
  } else if (outcome.error == EINVAL) {
    writeLine("EINVAL");
  } else {
    writeLine("null");
  }
}

struct Destructed {
  ~Destructed() { ++destroyed; }
  int destroyed = 0;
};

}  // namespace

extern "C" {

// The one caller of each kind of allocation that the tests name.
[[gnu::noinline]] Outcome kivProbeAllocate(const char* kind, std::size_t bytes, void* old) {
  errno = 0;
  void* memory = nullptr;
  int error = 0;
  if (std::strcmp(kind, "malloc") == 0) {
    memory = std::malloc(bytes);
  } else if (std::strcmp(kind, "calloc") == 0) {
    memory = std::calloc(1, bytes);
  } else if (std::strcmp(kind, "realloc") == 0) {
    memory = std::realloc(old, bytes);
  } else if (std::strcmp(kind, "memalign") == 0) {
    memory = ::memalign(64, bytes);
  } else if (std::strcmp(kind, "posix_memalign") == 0) {
    error = ::posix_memalign(&memory, 64, bytes);
    if (error != 0) memory = nullptr;
    return {memory, error};
  } else if (std::strcmp(kind, "aligned_alloc") == 0) {
    memory = std::aligned_alloc(64, bytes);
  } else if (std::strcmp(kind, "valloc") == 0) {
    memory = ::valloc(bytes);
  } else if (std::strcmp(kind, "pvalloc") == 0) {
    memory = ::pvalloc(bytes);
  } else {
    return {nullptr, -1};
  }
  return {memory, errno};
}

[[gnu::noinline]] Outcome kivProbeAllocateElsewhere(std::size_t bytes) {
  errno = 0;
  void* memory = std::malloc(bytes);
  return {memory, errno};
}

// Counted after the call, so that the call is never one that leaves this function's frame for it.
volatile int nestedCalls = 0;

[[gnu::noinline]] Outcome kivProbeNested(std::size_t bytes) {
  const Outcome outcome = kivProbeAllocate("malloc", bytes, nullptr);
  nestedCalls = nestedCalls + 1;
  return outcome;
}

}  // extern "C"

namespace {

constexpr int kReserveBlocks = 4;
constexpr std::size_t kReserveBlockBytes = 256;

struct ProbeReserve {
  alignas(std::max_align_t) unsigned char blocks[kReserveBlocks][kReserveBlockBytes];
  int used = 0;
};
constinit ProbeReserve probeReserve{};

}  // namespace

// As a program's own allocator may stand in for malloc where it refuses, so that the library has
// a reserve to spend.
[[gnu::noinline]] void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  if (void* memory = std::malloc(bytes)) return memory;
  if (bytes > kReserveBlockBytes || probeReserve.used == kReserveBlocks) return nullptr;
  return probeReserve.blocks[probeReserve.used++];
}

extern "C" [[gnu::noinline]] Outcome kivProbeNew(std::size_t bytes) {
  static constexpr std::nothrow_t kNothrow{};
  errno = 0;
  void* memory = ::operator new(bytes, kNothrow);
  return {memory, errno};
}

namespace {

[[gnu::constructor]] void allocateAtStart() { static_cast<void>(kivProbeAllocateElsewhere(16)); }

}  // namespace

int main(int argc, char** argv) {
  void* blocks[kMostBlocks];
  int kept = 0;
  for (int i = 1; i < argc; ++i) {
    const char* step = argv[i];
    if (std::strcmp(step, "free") == 0 && kept > 0) {
      std::free(blocks[--kept]);
      writeLine("ok");
      continue;
    }
    if (std::strcmp(step, "thread_local") == 0) {
      thread_local Destructed used;
      writeLine(used.destroyed == 0 ? "ok" : "null");
      continue;
    }
    const char* colon = std::strchr(step, ':');
    if (colon == nullptr || kept == kMostBlocks) ::_exit(64);
    char kind[32] = {};
    const std::size_t kindLength = static_cast<std::size_t>(colon - step);
    if (kindLength >= sizeof kind) ::_exit(64);
    std::memcpy(kind, step, kindLength);
    char* end = nullptr;
    const std::size_t bytes = std::strtoull(colon + 1, &end, 10);
    if (*end != '\0') ::_exit(64);
    Outcome outcome{};
    if (std::strcmp(kind, "resize") == 0) {
      if (kept == 0) ::_exit(64);
      outcome = kivProbeAllocate("realloc", bytes, blocks[kept - 1]);
      writeOutcome(outcome);
      if (outcome.memory != nullptr) blocks[kept - 1] = outcome.memory;
      continue;
    }
    if (std::strcmp(kind, "elsewhere") == 0) {
      outcome = kivProbeAllocateElsewhere(bytes);
    } else if (std::strcmp(kind, "nested") == 0) {
      outcome = kivProbeNested(bytes);
    } else if (std::strcmp(kind, "new") == 0) {
      outcome = kivProbeNew(bytes);
    } else {
      outcome = kivProbeAllocate(kind, bytes, nullptr);
    }
    if (outcome.error == -1) ::_exit(64);
    writeOutcome(outcome);
    if (outcome.memory != nullptr) blocks[kept++] = outcome.memory;
  }
  ::_exit(0);
}
