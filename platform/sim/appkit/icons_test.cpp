#include "platform/icons.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <new>

#include "common/address_space_test_support.h"
#include "common/sanitizer_test_support.h"
#include "platform/sim/world/world.h"

namespace platform::sim {
namespace {

// How the icon ends, as the status of a process of its own.
constexpr int kNoneAndRecordedAsSuch = 0;
constexpr int kAnother = 1;
constexpr int kThrown = 2;
constexpr int kNotHeldShort = 3;

// An icon far larger than the room left cannot be drawn: there is none, the failure stays inside,
// and the record says why.
TEST(IconsTest, AnIconWithoutMemoryToDrawItIsNoneAndRecordedAsSuch) {
  if (common::testing::sanitizerNeeds(RLIMIT_AS)) {
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  World::shared().load(
      Json::parse(R"({"apps": [{"pid": 10, "bundlePath": "/Applications/A.app"}]})"));
  EXPECT_EXIT(
      {
        if (!common::testing::leaveAddressSpace(std::size_t{64} << 20)) ::_exit(kNotHeldShort);
        try {
          // 20000 points at scale 2: 6.4 GB of pixels.
          if (iconPngForFile("/Applications/A.app", 20000)) ::_exit(kAnother);
        } catch (const std::bad_alloc&) {
          ::_exit(kThrown);
        }
        const Json log = World::shared().execute(Json{{"op", "log"}, {"since", 0}});
        ::_exit(log["entries"][0].value("png", Json()) == "outOfMemory" ? kNoneAndRecordedAsSuch
                                                                        : kAnother);
      },
      ::testing::ExitedWithCode(kNoneAndRecordedAsSuch), "");
}

}  // namespace
}  // namespace platform::sim
