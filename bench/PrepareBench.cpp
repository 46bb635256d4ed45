// Prints what prepareToPlay costs: the first call in the process (which builds the weights every
// instance reads), the first call of further instances (which build their two networks) and later calls
// of an instance (which only reset its networks), and the resident memory each further instance adds.
// Its own program, so that the first call really is the first in the process.
//
//   quellar2-bench-prepare                      the table
//   quellar2-bench-prepare --compare OLD_BUILD  the table of this build next to that of OLD_BUILD's
//                                               (runs of both alternate; medians; new / old)
#include "CompareBuilds.h"

#include "processor/QuellarAudioProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include <unistd.h>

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

// The process's resident memory in MB (pages the kernel has given it and not taken back).
double residentMegabytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double)resident * (double)sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

Times prepare (QuellarAudioProcessor& processor)
{
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = threadCpuSeconds();
    processor.prepareToPlay (48000.0, 512);
    return {std::chrono::duration<double> (std::chrono::steady_clock::now() - wall).count(),
            threadCpuSeconds() - cpu};
}

// Rows "| label | value | note": the value column is what --compare reads.
void printRow (const char* what, const Times& t, const char* note)
{
    std::printf ("| %-48s | %6.1f / %6.1f ms | %s\n", what, t.wall * 1e3, t.cpu * 1e3, note);
}

void printMemoryRow (const char* what, double megabytes, const char* note)
{
    std::printf ("| %-48s | %10.2f MB     | %s\n", what, megabytes, note);
}

template <typename T, typename Less> T median (std::vector<T> runs, Less less)
{
    std::sort (runs.begin(), runs.end(), less);
    return runs[runs.size() / 2];
}

Times median (const std::vector<Times>& runs)
{
    return median (runs, [] (const Times& a, const Times& b) { return a.cpu < b.cpu; });
}
} // namespace

int main (int argc, char** argv)
{
    if (const auto compared = compareIfAsked (argc, argv, "wall / thread CPU time and resident memory"))
        return *compared;

    juce::ScopedJuceInitialiser_GUI juce;
    std::printf (
        "prepareToPlay, stereo 48 kHz, blocks of 512 (target after the first call: at most 15 ms)\n\n");
    std::printf ("| %-48s | %-18s | %s\n", "measure", "wall / thread CPU", "note");

    const double before = residentMegabytes();
    QuellarAudioProcessor first;
    printRow ("first call in the process", prepare (first), "decodes the 616 literals (once per process)");
    printMemoryRow ("resident memory added by the first instance", residentMegabytes() - before,
                    "with the weights every instance reads");

    // Further instances while the first stays alive, as in a session with several. Their first call is
    // the one that meets memory the process has not touched before.
    std::vector<std::unique_ptr<QuellarAudioProcessor>> others;
    std::vector<Times> firstCalls;
    std::vector<double> added;
    for (int i = 0; i < 8; ++i)
    {
        const double start = residentMegabytes();
        others.push_back (std::make_unique<QuellarAudioProcessor>());
        firstCalls.push_back (prepare (*others.back()));
        added.push_back (residentMegabytes() - start);
    }
    printRow ("first call of the second instance", firstCalls[0], "builds its two networks");
    printRow ("first call of further instances (median)", median ({firstCalls.begin() + 1, firstCalls.end()}),
              "");
    printRow ("first call of further instances (slowest)",
              *std::max_element (firstCalls.begin(), firstCalls.end(),
                                 [] (const Times& a, const Times& b) { return a.wall < b.wall; }),
              "by wall time");
    printMemoryRow ("resident memory added per further instance", median (added, std::less<double>()),
                    "median of 8, construction and first call");

    std::vector<Times> later;
    for (int i = 0; i < 15; ++i)
        later.push_back (prepare (first));
    printRow ("later calls of an instance (median)", median (later), "resets its networks");
    printRow ("later calls of an instance (slowest)",
              *std::max_element (later.begin(), later.end(),
                                 [] (const Times& a, const Times& b) { return a.wall < b.wall; }),
              "by wall time");
    return 0;
}
