// Prints what prepareToPlay costs: the first call in the process (which decodes the built-in weight
// literals, once), the first call of further instances (which copy their networks from the decoded
// weights) and later calls of an instance (which only reset its networks). Its own program, so that the
// first call really is the first in the process.
#include "processor/QuellarAudioProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
struct Times
{
    double wall = 0.0, cpu = 0.0; // seconds; cpu is the calling thread's
};

double threadCpuSeconds() noexcept
{
    timespec ts{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

Times prepare (QuellarAudioProcessor& processor)
{
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = threadCpuSeconds();
    processor.prepareToPlay (48000.0, 512);
    return {std::chrono::duration<double> (std::chrono::steady_clock::now() - wall).count(),
            threadCpuSeconds() - cpu};
}

void printRow (const char* what, const Times& t, const char* note)
{
    std::printf ("| %-46s | %8.1f ms | %8.1f ms | %s\n", what, t.wall * 1e3, t.cpu * 1e3, note);
}

Times median (std::vector<Times> runs)
{
    std::sort (runs.begin(), runs.end(), [] (const Times& a, const Times& b) { return a.cpu < b.cpu; });
    return runs[runs.size() / 2];
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::printf (
        "prepareToPlay, stereo 48 kHz, blocks of 512 (target after the first call: at most 15 ms)\n\n");
    std::printf ("| %-46s | %11s | %11s | %s\n", "call", "wall", "thread CPU", "note");

    QuellarAudioProcessor first;
    printRow ("first call in the process", prepare (first), "decodes the 616 literals once");

    // Further instances while the first stays alive, as in a session with several.
    std::vector<std::unique_ptr<QuellarAudioProcessor>> others;
    std::vector<Times> firstCalls;
    for (int i = 0; i < 6; ++i)
    {
        others.push_back (std::make_unique<QuellarAudioProcessor>());
        firstCalls.push_back (prepare (*others.back()));
    }
    printRow ("first call of the second instance", firstCalls[0],
              "builds two networks from the decoded weights");
    printRow ("first call of further instances (median)", median ({firstCalls.begin() + 1, firstCalls.end()}),
              "");

    std::vector<Times> later;
    for (int i = 0; i < 15; ++i)
        later.push_back (prepare (first));
    printRow ("later calls of an instance (median)", median (later), "resets its networks");
    std::printf (
        "| %-46s | %8.1f ms | %8.1f ms |\n", "later calls of an instance (slowest)",
        std::max_element (later.begin(), later.end(), [] (auto& a, auto& b) { return a.wall < b.wall; })
                ->wall *
            1e3,
        std::max_element (later.begin(), later.end(), [] (auto& a, auto& b) { return a.cpu < b.cpu; })->cpu *
            1e3);
    return 0;
}
