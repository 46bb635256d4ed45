#include "dsp/GainTable.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

TEST (GainFunction, CheckPointsOfTheCurve)
{
    struct Case
    {
        float dB, expected, tolerance;
    };
    const Case cases[] = {
        {-60.0f, 7.493e-4f, 0.001e-4f}, {-10.0f, 0.22618f, 2e-5f}, {0.0f, 0.55797f, 2e-5f},
        {10.0f, 0.90909f, 2e-5f},       {40.0f, 0.99990f, 2e-5f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR (gainFunction (c.dB), c.expected, c.tolerance) << c.dB << " dB";

    EXPECT_NEAR ((double)exponentialIntegral (1.0L), 0.2193839343955203, 1e-15);
    EXPECT_NEAR ((double)exponentialIntegral (10.0L), 4.156968929685324e-06, 1e-18);
}

TEST (GainFunction, SeriesAndContinuedFractionAgreeAroundFive)
{
    // xi = 5 is the switch point: both sides of it give the same E1 to well within single precision.
    const long double below = exponentialIntegral (5.0L);
    const long double above = exponentialIntegral (5.0L + 1e-12L);
    EXPECT_NEAR ((double)below, 0.001148295591275326, 1e-16);
    EXPECT_NEAR ((double)above, (double)below, 1e-14);
}

TEST (GainTable, EntriesRiseMonotonicallyAndLookupsClamp)
{
    const auto& table = gainTable();
    float previousEntry = -1.0f, previousLookup = -1.0f;
    for (int i = 0; i < 4096; ++i)
    {
        const float x = std::min (std::max (-60.0f + (100.0f * (float)i) / 4095.0f, -60.0f), 40.0f);
        const float entry = gainFunction (x);
        const float lookup = lookUpGain (table, x);
        EXPECT_GE (entry, previousEntry) << "entry " << i;
        EXPECT_GE (lookup, previousLookup) << "entry " << i;
        EXPECT_NEAR (lookup, entry, 1e-5f) << "entry " << i;
        previousEntry = entry;
        previousLookup = lookup;
    }
    EXPECT_FLOAT_EQ (lookUpGain (table, -60.0f), gainFunction (-60.0f));
    EXPECT_FLOAT_EQ (lookUpGain (table, 40.0f), gainFunction (40.0f));
    EXPECT_FLOAT_EQ (lookUpGain (table, 1000.0f), gainFunction (40.0f));
    EXPECT_FLOAT_EQ (lookUpGain (table, -1000.0f), gainFunction (-60.0f));
    EXPECT_GT (lookUpGain (table, -59.99f), gainFunction (-60.0f));
    EXPECT_NEAR (lookUpGain (table, 0.0f), gainFunction (0.0f), 1e-4f);
}

namespace
{
// Eight threads ask for the table at the same moment; whether every one got the same object, fully built.
bool concurrentUseAgrees()
{
    constexpr int threads = 8;
    std::array<const juce::dsp::LookupTableTransform<float>*, threads> seen{};
    std::array<float, threads> values{};
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back (
            [&, t]
            {
                while (!go.load())
                    std::this_thread::yield();
                seen[size_t (t)] = &gainTable();
                values[size_t (t)] = lookUpGain (*seen[size_t (t)], 10.0f);
            });
    go = true;
    for (auto& w : workers)
        w.join();
    bool agree = &gainTable() == seen[0];
    for (int t = 0; t < threads; ++t)
        agree = agree && seen[size_t (t)] == seen[0] &&
                std::abs (values[size_t (t)] - gainFunction (10.0f)) <= 1e-5f;
    return agree;
}
} // namespace

// The table is built once per process, however many threads ask for it first at the same moment: every
// thread gets the same object, fully built. Only a use that is the first of its process shows that, so the
// check runs in test programs started afresh for it (the earlier tests here have built the table); a few
// of them, as threads that do not meet in one may well meet in the next.
TEST (GainTable, ConcurrentFirstUseSeesOneCompleteTable)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    for (int program = 0; program < 5; ++program)
        EXPECT_EXIT (std::_Exit (concurrentUseAgrees() ? 0 : 1), testing::ExitedWithCode (0), "")
            << "program " << program;
}
