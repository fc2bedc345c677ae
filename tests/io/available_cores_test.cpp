// The core count that the codecs' threads and the tool's workers are sized by follows the
// affinity mask (taskset, cpusets), not the machine's processor count.
#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

#include "io/internal/Parallel.h"

using namespace effects::io;

namespace {

// The process's mask while a test narrows it; put back afterwards, whatever happens.
class AvailableCores_ : public ::testing::Test {
protected:
    void SetUp() override {
        CPU_ZERO(&FSaved);
        ASSERT_EQ(sched_getaffinity(0, sizeof FSaved, &FSaved), 0);
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &FSaved)) FAllowed.push_back(c);
        ASSERT_FALSE(FAllowed.empty());
    }
    void TearDown() override { sched_setaffinity(0, sizeof FSaved, &FSaved); }

    // Narrows the mask to the first Count cores now allowed.
    void Narrow(size_t Count) {
        cpu_set_t Set;
        CPU_ZERO(&Set);
        for (size_t i = 0; i < Count; ++i) CPU_SET(FAllowed[i], &Set);
        ASSERT_EQ(sched_setaffinity(0, sizeof Set, &Set), 0);
    }

    cpu_set_t FSaved;
    std::vector<int> FAllowed;
};

TEST_F(AvailableCores_, FollowsTheMask) {
    // One core (a `taskset -c 0` run), two, and every core the test was given, which on a
    // shared machine is fewer than std::thread::hardware_concurrency reports.
    for (const size_t Count : {size_t(1), size_t(2), FAllowed.size()}) {
        if (Count > FAllowed.size()) continue;
        Narrow(Count);
        SCOPED_TRACE(Count);
        EXPECT_EQ(AvailableCores(), Count);
        // "One per core" asks for as many threads as the mask allows, and no more.
        EXPECT_EQ(ThreadsFor(1000, 0), Count);
        EXPECT_EQ(ThreadsFor(1000, 3), 3u);
        EXPECT_EQ(ThreadsFor(1, 0), 1u);
    }
}

} // namespace
