// The programs' operator new when malloc gives nothing more: small allocations come from the
// reserve until it is spent and come back to it, large ones fail, and JSON being destroyed as a
// failure unwinds never ends the process. Each case runs in a child whose address space is spent.

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "common/address_space_test_support.h"
#include "common/json.h"
#include "common/memory_reserve.h"
#include "common/sanitizer_test_support.h"

namespace {

// Runs the case in a child whose memory is spent; it exits 0 when every check held.
void inSpentChild(void (*check)()) {
  EXPECT_EXIT(
      {
        if (!common::testing::leaveNoMemory()) std::_Exit(2);
        check();
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

#define REQUIRE(condition)                              \
  do {                                                  \
    if (!(condition)) {                                 \
      std::fprintf(stderr, "failed: %s\n", #condition); \
      std::_Exit(1);                                    \
    }                                                   \
  } while (false)

class MemoryReserveDeathTest : public testing::Test {
 protected:
  void SetUp() override {
    if (common::testing::sanitizerNeeds(RLIMIT_AS))
      GTEST_SKIP() << "the sanitizer's runtime keeps its own operator new";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(MemoryReserveDeathTest, SmallAllocationsComeFromTheReserveUntilItIsSpentAndComeBack) {
  inSpentChild([] {
    REQUIRE(std::malloc(1000) == nullptr);
    std::vector<char*> blocks;
    blocks.reserve(common::kMemoryReserveBytes / 1024);
    try {
      for (;;) blocks.push_back(new char[1000]);
    } catch (const std::bad_alloc&) {
    }
    // Each 1000 bytes take a block of 1 KiB with its header: most of the reserve was lent.
    REQUIRE(blocks.size() >= common::kMemoryReserveBytes / 1024 / 2);
    char* volatile another = new (std::nothrow) char[1000];
    REQUIRE(another == nullptr);
    for (char* block : blocks) delete[] block;
    // What came back is lent again, also in a size of its own class.
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = new char[1000];
    for (char* block : blocks) delete[] block;
  });
}

TEST_F(MemoryReserveDeathTest, LargeAllocationsAreRefusedNotLent) {
  inSpentChild([] {
    bool refused = false;
    char* volatile large = nullptr;  // kept, so that the allocation is not left out
    try {
      large = new char[common::kLargestFromMemoryReserve + 1];
    } catch (const std::bad_alloc&) {
      refused = true;
    }
    REQUIRE(refused && large == nullptr);
    large = new (std::nothrow) char[common::kLargestFromMemoryReserve + 1];
    REQUIRE(large == nullptr);
    char* volatile largestLent = new char[common::kLargestFromMemoryReserve];
    delete[] largestLent;
  });
}

TEST_F(MemoryReserveDeathTest, JsonDestroyedWhileAFailureUnwindsDoesNotEndTheProcess) {
  inSpentChild([] {
    // The destructor of an object or array allocates a stack for its children.
    bool caught = false;
    try {
      const common::Json entry{{"call", "recognitionTask"},
                               {"args", {{"path", "/a.wav"}, {"flags", {1, 2, 3}}}}};
      throw std::runtime_error("the work failed");
    } catch (const std::runtime_error&) {
      caught = true;
    }
    REQUIRE(caught);
  });
}

}  // namespace
