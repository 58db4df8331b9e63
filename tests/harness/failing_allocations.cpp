// Preloaded into a program by a test (LD_PRELOAD, never linked into one), so that its memory runs
// out at a chosen allocation, where an address-space limit reaches an allocation only by chance.
// It stands in front of glibc's malloc family and hands every call on to glibc's own functions
// (__libc_malloc and the rest, which glibc exports for the purpose), failing the calls that
// KIV_FAIL_ALLOCATIONS names, read once:
//
//   from:N         memory is spent from the Nth allocating call of the process on (counted from
//                  its start, across all threads): a call then fails when it would take the bytes
//                  held through this library past what was held at that call, and what is freed
//                  comes back to be allocated again; as a process that ran out right there.
//   caller:SYMBOL  every allocating call made from SYMBOL fails: the function whose body holds the
//                  call's return address, as dladdr names it (the dynamic symbol table's name,
//                  mangled for C++), e.g. caller:__cxa_thread_atexit_impl.
//   within:[N:]SYMBOL
//                  every allocating call made while SYMBOL runs fails, or with N the first N of
//                  them: a function of the program's own (its executable's symbol table, local
//                  ones included, mangled for C++, with the copies the compiler made of it) found
//                  anywhere on the calling thread's stack, so that the allocations of what it calls
//                  fail too, wherever they are made. A function that ends in a call may have left
//                  the stack for it (a tail call): name the one that holds the call in a try
//                  block, or does something after it. When the
//                  program has an operator new of its own (the nothrow one in its symbol table),
//                  which may serve from a reserve of its own what malloc refuses, that reserve is
//                  spent at the first call that fails: by asking its operator new for blocks of
//                  every size while malloc refuses, until it has none left. Memory has then run out
//                  there as it would for the program.
//
// A failed call answers as glibc's does without memory: NULL and errno ENOMEM, or ENOMEM from
// posix_memalign. Anything else there ends the process with one line on standard error and status
// 2, so that a mistyped rule never passes for a run that had no failure. The allocating calls are
// malloc, calloc, realloc (but one that frees), memalign, posix_memalign, aligned_alloc, valloc
// and pvalloc; free is not one.
//
// KIV_ALLOCATION_COUNT_FILE=PATH: PATH holds three numbers of 8 bytes each, in the machine's
// order: the allocating calls made so far, those made before the program's own code began (its
// libraries' constructors; the count when __libc_start_main is called, which this library stands
// in front of too), and those the rule failed (the calls that spent a reserve are not counted).
// They are kept in a shared mapping of the file, so that they are there however the process ends
// (_exit, a signal), for a test to spread N over a whole run.
//
// The settings are read at the first call that finds libc's environment set up; a call before it
// would be counted and never fail. A within: rule's function is looked up when the program's code
// begins, and fails nothing before. Nothing here allocates or throws: the state is constant-
// initialised, the settings are read with getenv, the symbol table is read from a mapping of the
// executable, and neither dladdr nor the unwinder that walks a stack allocates (a flag of the
// thread's would keep a call from in there from being judged in turn).

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
void __libc_free(void* memory);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}

namespace {

using Count = std::atomic<std::uint64_t>;

// What the count file holds.
struct Counts {
  Count calls{0};
  Count beforeMain{0};
  Count failed{0};
};

enum class Rule { none, from, caller, within };

// The environment is read once: not yet (libc has not set it up), being read, read.
enum Phase { kUnread, kReading, kRead };
// The bytes held are frozen once, at the Nth call.
enum Freeze { kOpen, kFreezing, kFrozen };

// Return addresses already judged, with their verdict in the lowest bit: (address << 1) | named.
// dladdr walks an object's whole symbol table, too slow for every call of a run.
constexpr int kJudgedBits = 14;
constexpr std::size_t kJudgedSlots = std::size_t{1} << kJudgedBits;
constexpr std::size_t kProbes = 64;

constexpr std::size_t kLongestCaller = 1023;

// Where a within: rule's function lies in the process: each copy of that name the symbol table
// holds (a local function of several files may share one).
constexpr int kMostRanges = 16;
struct Range {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
};

// The program's own nothrow operator new, as the C++ ABI calls it (a reference is a pointer).
using NothrowNew = void* (*)(std::size_t, const void*) noexcept;
constexpr const char* kNothrowNew = "_ZnwmRKSt9nothrow_t";

// The library's state, for the whole process: the interposed functions have no other home.
struct State {
  std::atomic<int> phase{kUnread};
  Rule rule = Rule::none;
  const char* ruleText = nullptr;  // the environment's own
  std::uint64_t from = 0;
  char caller[kLongestCaller + 1] = {};
  Counts ownCounts;                         // until the count file is mapped
  std::atomic<Counts*> counts{&ownCounts};  // the count file's mapping, once it is
  std::atomic<std::int64_t> held{0};        // usable bytes of the blocks made and not yet freed
  std::atomic<int> freeze{kOpen};
  std::int64_t budget = 0;  // what was held at the Nth call
  std::atomic<std::uintptr_t> judged[kJudgedSlots] = {};
  // A within: rule's: how many calls may fail (0: every one), how many have, where the function
  // lies once it was looked up, and the program's operator new to spend its reserve with.
  std::uint64_t withinTimes = 0;
  std::atomic<std::uint64_t> withinFailed{0};
  std::atomic<bool> located{false};
  Range ranges[kMostRanges] = {};
  int rangeCount = 0;
  NothrowNew programNew = nullptr;
  std::atomic<bool> reserveSpent{false};
};
constinit State state;

// Set while this thread asks dladdr or walks its stack, so that an allocation made in there is
// not judged in turn.
[[gnu::tls_model("initial-exec")]] constinit thread_local bool judging = false;
// Set while this thread spends the program's reserve: every call it makes then fails, uncounted.
[[gnu::tls_model("initial-exec")]] constinit thread_local bool spending = false;

void say(const char* text) {
  const std::size_t length = std::strlen(text);
  static_cast<void>(::write(2, text, length));
}

[[noreturn]] void refuseSetting(const char* name, const char* value, const char* why) {
  say("failing_allocations: ");
  say(name);
  say("=\"");
  say(value);
  say("\" ");
  say(why);
  say("\n");
  ::_exit(2);
}

constexpr const char* kRuleName = "KIV_FAIL_ALLOCATIONS";

[[noreturn]] void refuseRule(const char* text) {
  refuseSetting(kRuleName, text,
                "is neither from:N (N from 1 on), caller:SYMBOL nor within:[N:]SYMBOL");
}

// A count from 1, its digits from `digits` up to `end`.
std::uint64_t readCount(const char* text, const char* digits, const char* end) {
  std::uint64_t n = 0;
  for (const char* c = digits; c != end; ++c) {
    if (*c < '0' || *c > '9' || n > (UINT64_MAX - 9) / 10) refuseRule(text);
    n = n * 10 + static_cast<std::uint64_t>(*c - '0');
  }
  if (n == 0) refuseRule(text);
  return n;
}

void keepSymbol(const char* text, const char* symbol) {
  const std::size_t length = std::strlen(symbol);
  if (length == 0 || length > kLongestCaller) refuseRule(text);
  std::memcpy(state.caller, symbol, length + 1);
}

void readRule(const char* text) {
  if (std::strncmp(text, "from:", 5) == 0) {
    state.from = readCount(text, text + 5, text + std::strlen(text));
    state.rule = Rule::from;
    return;
  }
  if (std::strncmp(text, "caller:", 7) == 0) {
    keepSymbol(text, text + 7);
    state.rule = Rule::caller;
    return;
  }
  if (std::strncmp(text, "within:", 7) == 0) {
    // No symbol begins with a digit, nor holds a colon.
    const char* symbol = text + 7;
    if (*symbol >= '0' && *symbol <= '9') {
      const char* colon = std::strchr(symbol, ':');
      if (colon == nullptr) refuseRule(text);
      state.withinTimes = readCount(text, symbol, colon);
      symbol = colon + 1;
    }
    if (std::strchr(symbol, ':') != nullptr) refuseRule(text);
    keepSymbol(text, symbol);
    state.rule = Rule::within;
    return;
  }
  refuseRule(text);
}

// The executable, mapped to be read: its symbol table, with what its load moved it by.
struct Executable {
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
  std::uintptr_t bias = 0;
};

[[noreturn]] void refuseWithin(const char* why) { refuseSetting(kRuleName, state.ruleText, why); }

// Whether a symbol is the rule's function or one of the copies the compiler made of it, which it
// names NAME.SUFFIX (NAME.constprop.0, NAME.isra.0, NAME.cold for the part seldom run).
bool namesWithin(const char* name) {
  const std::size_t length = std::strlen(state.caller);
  return std::strncmp(name, state.caller, length) == 0 &&
         (name[length] == '\0' || name[length] == '.');
}

// Finds the rule's function, and the program's operator new, in the executable's symbol table.
void locate(const Executable& file) {
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(file.bytes);
  if (file.size < sizeof(Elf64_Ehdr) || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
      header->e_ident[EI_CLASS] != ELFCLASS64 ||
      header->e_shoff + std::uint64_t{header->e_shnum} * sizeof(Elf64_Shdr) > file.size) {
    refuseWithin("cannot be looked up: the program is not an ELF file of 64 bits");
  }
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.bytes + header->e_shoff);
  bool hasTable = false;
  for (int i = 0; i < header->e_shnum; ++i) {
    const Elf64_Shdr& table = sections[i];
    if (table.sh_type != SHT_SYMTAB || table.sh_link >= header->e_shnum) continue;
    const Elf64_Shdr& names = sections[table.sh_link];
    if (table.sh_offset + table.sh_size > file.size || names.sh_offset + names.sh_size > file.size)
      continue;
    hasTable = true;
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(file.bytes + table.sh_offset);
    const char* text = reinterpret_cast<const char*>(file.bytes + names.sh_offset);
    for (std::size_t s = 0; s < table.sh_size / sizeof(Elf64_Sym); ++s) {
      const Elf64_Sym& symbol = symbols[s];
      if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF ||
          symbol.st_name >= names.sh_size) {
        continue;
      }
      const char* name = text + symbol.st_name;
      const std::uintptr_t begin = file.bias + symbol.st_value;
      if (std::strcmp(name, kNothrowNew) == 0) {
        state.programNew = reinterpret_cast<NothrowNew>(begin);
      } else if (namesWithin(name) && symbol.st_size > 0 && state.rangeCount < kMostRanges) {
        state.ranges[state.rangeCount++] = {begin, begin + symbol.st_size};
      }
    }
  }
  if (!hasTable) refuseWithin("cannot be looked up: the program has no symbol table");
  if (state.rangeCount == 0) refuseWithin("names no function of the program");
}

// Called once the program's code is about to begin, when every object is loaded.
void locateWithin() {
  const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) refuseWithin("cannot be looked up: no /proc/self/exe");
  Executable file;
  file.size = static_cast<std::size_t>(info.st_size);
  void* mapping = ::mmap(nullptr, file.size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (mapping == MAP_FAILED) refuseWithin("cannot be looked up: the program cannot be mapped");
  file.bytes = static_cast<const unsigned char*>(mapping);
  // Where the loader put the program: its entry point, against the one its file names.
  file.bias = ::getauxval(AT_ENTRY) - reinterpret_cast<const Elf64_Ehdr*>(file.bytes)->e_entry;
  locate(file);
  ::munmap(mapping, file.size);
  state.located.store(true, std::memory_order_release);
}

void mapCount(const char* path) {
  constexpr const char* kName = "KIV_ALLOCATION_COUNT_FILE";
  const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::ftruncate(fd, sizeof(Counts)) != 0)
    refuseSetting(kName, path, "cannot be written");
  void* mapping = ::mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapping == MAP_FAILED) refuseSetting(kName, path, "cannot be mapped");
  Counts* mapped = new (mapping) Counts;
  mapped->calls.store(state.ownCounts.calls.load());
  mapped->beforeMain.store(state.ownCounts.beforeMain.load());
  mapped->failed.store(state.ownCounts.failed.load());
  state.counts.store(mapped);
}

void readEnvironment() {
  if (environ == nullptr) return;  // libc is not set up yet: nothing fails before
  int expected = kUnread;
  if (!state.phase.compare_exchange_strong(expected, kReading)) {
    while (state.phase.load(std::memory_order_acquire) != kRead) {
    }
    return;
  }
  if (const char* rule = std::getenv("KIV_FAIL_ALLOCATIONS")) {
    state.ruleText = rule;
    readRule(rule);
  }
  if (const char* path = std::getenv("KIV_ALLOCATION_COUNT_FILE")) mapCount(path);
  state.phase.store(kRead, std::memory_order_release);
}

Counts& counts() {
  if (state.phase.load(std::memory_order_acquire) != kRead) readEnvironment();
  return *state.counts.load(std::memory_order_relaxed);
}

// The call's number, from 1.
std::uint64_t countCall() { return counts().calls.fetch_add(1, std::memory_order_relaxed) + 1; }

std::int64_t usable(void* memory) {
  return memory ? static_cast<std::int64_t>(::malloc_usable_size(memory)) : 0;
}

// Whether the rule freezes what is held by this call: the first such call freezes it, and a call
// on another thread meanwhile waits for the budget.
bool frozenBy(std::uint64_t call) {
  if (state.rule != Rule::from || call < state.from) return false;
  if (state.freeze.load(std::memory_order_acquire) == kFrozen) return true;
  int expected = kOpen;
  if (state.freeze.compare_exchange_strong(expected, kFreezing)) {
    state.budget = state.held.load();
    state.freeze.store(kFrozen, std::memory_order_release);
  }
  while (state.freeze.load(std::memory_order_acquire) != kFrozen) {
  }
  return true;
}

// Counts the bytes as held when they fit in the budget; a call that asks for none always fits.
bool takeFromBudget(std::int64_t bytes) {
  if (bytes == 0) return true;
  std::int64_t held = state.held.load();
  do {
    if (held + bytes > state.budget) return false;
  } while (!state.held.compare_exchange_weak(held, held + bytes));
  return true;
}

bool namedCaller(const void* returnAddress) {
  // The call's own instruction: a call that ends its function returns past the function's end.
  const auto address = reinterpret_cast<std::uintptr_t>(returnAddress) - 1;
  std::size_t slot = (address * 0x9E3779B97F4A7C15ull) >> (64 - kJudgedBits);
  for (std::size_t probe = 0; probe < kProbes; ++probe, slot = (slot + 1) % kJudgedSlots) {
    const std::uintptr_t entry = state.judged[slot].load(std::memory_order_relaxed);
    if (entry == 0) break;
    if (entry >> 1 == address) return (entry & 1) != 0;
  }
  judging = true;
  Dl_info info;
  const bool named = ::dladdr(reinterpret_cast<const void*>(address), &info) != 0 &&
                     info.dli_sname != nullptr && std::strcmp(info.dli_sname, state.caller) == 0;
  judging = false;
  const std::uintptr_t verdict = (address << 1) | (named ? 1 : 0);
  for (std::size_t probe = 0; probe < kProbes; ++probe, slot = (slot + 1) % kJudgedSlots) {
    std::uintptr_t empty = 0;
    if (state.judged[slot].compare_exchange_strong(empty, verdict) || empty == verdict) break;
  }
  return named;
}

bool refusedCaller(const void* returnAddress) {
  return state.rule == Rule::caller && !judging && namedCaller(returnAddress);
}

_Unwind_Reason_Code findWithin(_Unwind_Context* context, void* found) {
  int beforeInstruction = 0;
  std::uintptr_t address = _Unwind_GetIPInfo(context, &beforeInstruction);
  // A return address is past its call, which may end its function.
  if (beforeInstruction == 0 && address > 0) --address;
  for (int i = 0; i < state.rangeCount; ++i) {
    if (address >= state.ranges[i].begin && address < state.ranges[i].end) {
      *static_cast<bool*>(found) = true;
      return _URC_END_OF_STACK;
    }
  }
  return _URC_NO_REASON;
}

bool withinNamed() {
  judging = true;
  bool found = false;
  _Unwind_Backtrace(findWithin, &found);
  judging = false;
  return found;
}

// Whether the rule fails this call, taking one of its N turns when it does.
bool refusedWithin() {
  if (state.rule != Rule::within || judging || !state.located.load(std::memory_order_acquire))
    return false;
  // The stack is walked only while the rule may still fail a call.
  if (state.withinTimes != 0 && state.withinFailed.load() >= state.withinTimes) return false;
  if (!withinNamed()) return false;
  if (state.withinTimes == 0) return true;
  std::uint64_t failed = state.withinFailed.load();
  do {
    if (failed >= state.withinTimes) return false;
  } while (!state.withinFailed.compare_exchange_weak(failed, failed + 1));
  return true;
}

// Spends the program's reserve once, before the first call the rule fails: blocks of every size
// from the largest down, each size until the program's operator new has none, while malloc
// refuses every call of this thread's. What it takes is kept for good.
void spendReserve() {
  if (state.programNew == nullptr || state.reserveSpent.exchange(true)) return;
  spending = true;
  const char nothrow = 0;
  for (std::size_t size = std::size_t{1} << 20; size > 0; size /= 2) {
    while (state.programNew(size, &nothrow) != nullptr) {
    }
  }
  spending = false;
}

void* refused() {
  errno = ENOMEM;
  return nullptr;
}

void* failedByRule() {
  counts().failed.fetch_add(1, std::memory_order_relaxed);
  return refused();
}

// One allocating call of `bytes`, which `make` makes once the rule lets it.
template <class Make>
void* allocate(const void* returnAddress, std::int64_t bytes, Make&& make) {
  if (spending) return refused();
  const std::uint64_t call = countCall();
  if (refusedCaller(returnAddress)) return failedByRule();
  if (refusedWithin()) {
    spendReserve();
    return failedByRule();
  }
  const bool frozen = frozenBy(call);
  if (frozen && !takeFromBudget(bytes)) return failedByRule();
  void* memory = make();
  state.held.fetch_add(usable(memory) - (frozen ? bytes : 0));
  return memory;
}

bool validAlignment(std::size_t alignment) {
  return alignment % sizeof(void*) == 0 && (alignment & (alignment - 1)) == 0 && alignment != 0;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  return allocate(__builtin_return_address(0), static_cast<std::int64_t>(size),
                  [&] { return __libc_malloc(size); });
}

void* calloc(std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  // Too many to count is glibc's own failure.
  if (__builtin_mul_overflow(count, size, &bytes)) return __libc_calloc(count, size);
  return allocate(__builtin_return_address(0), static_cast<std::int64_t>(bytes),
                  [&] { return __libc_calloc(count, size); });
}

void* realloc(void* memory, std::size_t size) {
  if (memory == nullptr) {
    return allocate(__builtin_return_address(0), static_cast<std::int64_t>(size),
                    [&] { return __libc_realloc(nullptr, size); });
  }
  const std::int64_t before = usable(memory);
  if (size == 0) {  // glibc frees the block
    state.held.fetch_sub(before);
    return __libc_realloc(memory, 0);
  }
  // Only growth takes from the budget, and a failure keeps the block as it was.
  const std::int64_t growth = std::max<std::int64_t>(static_cast<std::int64_t>(size) - before, 0);
  void* moved = allocate(__builtin_return_address(0), growth, [&]() -> void* {
    void* result = __libc_realloc(memory, size);
    if (result) state.held.fetch_sub(before);
    return result;
  });
  return moved;
}

void free(void* memory) {
  if (memory == nullptr) return;
  state.held.fetch_sub(usable(memory));
  __libc_free(memory);
}

void* memalign(std::size_t alignment, std::size_t size) {
  return allocate(__builtin_return_address(0), static_cast<std::int64_t>(size),
                  [&] { return __libc_memalign(alignment, size); });
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return allocate(__builtin_return_address(0), static_cast<std::int64_t>(size),
                  [&] { return __libc_memalign(alignment, size); });
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  if (!validAlignment(alignment)) return EINVAL;
  const int error = errno;  // posix_memalign answers its failure, and leaves errno as it was
  void* memory = allocate(__builtin_return_address(0), static_cast<std::int64_t>(size),
                          [&] { return __libc_memalign(alignment, size); });
  errno = error;
  if (memory == nullptr) return ENOMEM;
  *result = memory;
  return 0;
}

void* valloc(std::size_t size) {
  return allocate(__builtin_return_address(0), static_cast<std::int64_t>(size),
                  [&] { return __libc_valloc(size); });
}

void* pvalloc(std::size_t size) {
  return allocate(__builtin_return_address(0), static_cast<std::int64_t>(size),
                  [&] { return __libc_pvalloc(size); });
}

using StartMain = int (*)(int (*main)(int, char**, char**), int argc, char** argv, void (*init)(),
                          void (*fini)(), void (*rtldFini)(), void* stackEnd);

// Called by the program's entry point, after every library's constructor and before the
// program's own: where the program's code begins.
int __libc_start_main(int (*main)(int, char**, char**), int argc, char** argv, void (*init)(),
                      void (*fini)(), void (*rtldFini)(), void* stackEnd) {
  Counts& now = counts();
  now.beforeMain.store(now.calls.load());
  if (state.rule == Rule::within) locateWithin();
  const auto start = reinterpret_cast<StartMain>(::dlsym(RTLD_NEXT, "__libc_start_main"));
  if (start == nullptr) {
    say("failing_allocations: no __libc_start_main to start the program with\n");
    ::_exit(2);
  }
  return start(main, argc, argv, init, fini, rtldFini, stackEnd);
}

}  // extern "C"
