#include "platform/open_file_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>

namespace vistrel {
namespace {

TEST(OpenFileLimitTest, RaisesTheSoftLimitToTheHardLimit) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Lower the soft limit first so there is something to raise.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 64);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);

    const std::uint64_t raised = RaiseOpenFileLimit();

    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
    EXPECT_EQ(raised, limit.rlim_cur);
}

}  // namespace
}  // namespace vistrel
