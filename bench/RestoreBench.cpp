// Prints what restoring a saved state costs (setStateInformation's work without the host report): a
// state of ours, the costliest blocks of at most 1 MB that the checks let through to the XML parser (each
// aimed at a part of the parser, the tree or the save check whose cost grows fastest), and hostile blocks
// that they refuse. Thread CPU time, median and slowest of repeated restores; the last line names the
// slowest block by its median.
//
//   quellar2-bench-restore                      the table
//   quellar2-bench-restore --compare OLD_BUILD  the table of this build next to that of OLD_BUILD's
//                                               (runs of both alternate; medians; new / old)
//   quellar2-bench-restore --only TEXT          the rows whose label holds TEXT (to profile one block)
#include "CompareBuilds.h"

#include "processor/QuellarAudioProcessor.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace
{
double threadCpuSeconds() noexcept
{
    timespec ts{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

// The framing around any text, as a host hands it over: magic, length, text, a 0 byte.
juce::MemoryBlock blockOf (const std::string& text)
{
    juce::MemoryOutputStream framed;
    framed.write ("VC2!", 4);
    framed.writeInt (int (text.size()));
    framed.write (text.data(), text.size());
    framed.writeByte (0);
    return framed.getMemoryBlock();
}

std::string repeated (const std::string& unit, size_t count)
{
    std::string text;
    text.reserve (unit.size() * count);
    for (size_t i = 0; i < count; ++i)
        text += unit;
    return text;
}

// How many units of `unitBytes` a block of at most 1 MB holds beside `otherBytes` of other text.
size_t fitting (size_t unitBytes, size_t otherBytes)
{
    constexpr size_t limit = (1 << 20) - 9;
    return (limit - otherBytes) / unitBytes;
}

struct Row
{
    const char* what;
    double median = 0.0;
};

std::vector<Row> rows;
juce::String only; // --only TEXT: the rows whose label holds TEXT (for a profile of one block)

void measure (QuellarAudioProcessor& processor, const char* what, const juce::MemoryBlock& block)
{
    if (!juce::String (what).contains (only))
        return;
    std::vector<double> seconds;
    juce::String problem;
    for (int i = 0; i < 21; ++i)
    {
        const double start = threadCpuSeconds();
        problem = processor.restoreState (block.getData(), int (block.getSize()));
        seconds.push_back (threadCpuSeconds() - start);
    }
    std::sort (seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    std::printf ("| %-62s | %9.3f ms | %9.3f ms | %5zu KB | %s\n", what, median * 1e3, seconds.back() * 1e3,
                 block.getSize() >> 10, problem.isEmpty() ? "restored" : ("refused: " + problem).toRawUTF8());
    std::fflush (stdout);
    rows.push_back ({what, median});
}
} // namespace

int main (int argc, char** argv)
{
    if (const auto compared = compareIfAsked (argc, argv, "thread CPU time per restore"))
        return *compared;

    juce::ScopedJuceInitialiser_GUI juce;
    for (int i = 1; i + 1 < argc; ++i)
        if (juce::String (argv[i]) == "--only")
            only = argv[i + 1];
    std::printf ("restoreState, thread CPU time over 21 restores of each block\n\n");
    std::printf ("| %-62s | %12s | %12s | %8s | %s\n", "block", "median", "slowest", "size", "outcome");

    QuellarAudioProcessor processor;
    juce::MemoryBlock own;
    processor.getStateInformation (own);
    const auto ours = std::string (static_cast<const char*> (own.getData()) + 8, own.getSize() - 9);
    const std::string end = "</Quellar2>";
    // Our state with `text` before its closing tag.
    const auto inOurs = [&] (const std::string& text)
    { return blockOf (ours.substr (0, ours.size() - end.size()) + text + end); };
    const auto other = ours.size() + 64;

    measure (processor, "a state of ours (24 parameters)", own);

    // Let through: each aimed at the limits of elements, attributes, references and text, filled with as
    // much as 1 MB holds.
    std::string children;
    for (int i = 0; i < 480; ++i)
        children += "<PARAM id=\"junk" + std::to_string (i) + "\" value=\"" + std::to_string (i) + "\"/>";
    measure (processor, "480 unknown children (512 elements)", inOurs (children));
    measure (processor, "one 1 MB attribute value",
             inOurs ("<X a=\"" + std::string (fitting (1, other), 'a') + "\"/>"));
    {
        // Names as long as the 32 KB of them allow, alike but at their ends (JUCE's pool of names compares
        // each with others in full): 1,948 attribute names, then 487 tags.
        std::string text;
        const size_t nameBytes = (32 << 10) / 1948 - 6;
        for (int e = 0; e < 487; ++e)
        {
            text += "<E";
            for (int a = 0; a < 4; ++a)
                text += " " + std::string (nameBytes, 'x') + std::to_string (10000 + e * 4 + a) + "=\"\"";
            text += "/>";
        }
        measure (processor, "1,948 attribute names alike but the end", inOurs (text));
        text.clear();
        for (int e = 0; e < 487; ++e)
            text += "<" + std::string ((32 << 10) / 487 - 6, 't') + std::to_string (1000 + e) + "/>";
        measure (processor, "487 tags alike but the end", inOurs (text));
    }
    {
        std::string text;
        const size_t valueBytes = fitting (30 * 64, other + 30 * 64 * 8);
        for (int e = 0; e < 30; ++e)
        {
            text += "<E";
            for (int a = 0; a < 64; ++a)
                text += " a" + std::to_string (a) + "=\"" + std::string (valueBytes, 'v') + "\"";
            text += "/>";
        }
        measure (processor, "30 elements of 64 attributes, 1 MB of values", inOurs (text));
    }
    {
        // The most references, each with a copy of 200 bytes and more: 8 elements of 64 values, each 200
        // bytes and 16 references.
        std::string text;
        const auto value = std::string (200, 'a') + repeated ("&lt;", 16);
        for (int e = 0; e < 8; ++e)
        {
            text += "<E";
            for (int a = 0; a < 64; ++a)
                text += " a" + std::to_string (a) + "=\"" + value + "\"";
            text += "/>";
        }
        measure (processor, "8,192 references in values, 1.9 MB of copies", inOurs (text));
    }
    measure (processor, "a 256 KB value ending in 64 references (16 MB of copies)",
             inOurs ("<X a=\"" + std::string ((256 << 10) - 256, 'a') + repeated ("&lt;", 64) + "\"/>"));
    measure (processor, "a 1 MB value with a reference at its end",
             inOurs ("<X a=\"" + std::string (fitting (1, other + 8), 'a') + "&lt;\"/>"));
    {
        // Every child of a parameter's ID sets the parameter in turn, each change reported.
        std::string text;
        for (int i = 0; i < 487; ++i)
            text += "<PARAM id=\"makeup\" value=\"" + std::to_string (i % 2 == 0 ? 3 : 6) + "\"/>";
        measure (processor, "487 children of one parameter, values alternating", inOurs (text));
    }
    // What the search for JUCE's VST3 trailer in the block meets at every byte.
    measure (processor, "a 1 MB value of 'J'",
             inOurs ("<X a=\"" + std::string (fitting (1, other), 'J') + "\"/>"));
    measure (processor, "a 1 MB value of \"JUCEPrivateData\"",
             inOurs ("<X a=\"" + repeated ("JUCEPrivateData", fitting (15, other)) + "\"/>"));
    // Characters that the writer would write as references: the tree without them is what a save can hold.
    measure (processor, "a 1 MB value of non-ASCII characters",
             inOurs ("<X a=\"" + repeated ("\xc3\xa9", fitting (2, other)) + "\"/>"));
    measure (processor, "a 1 MB value of single-quoted '\"'",
             inOurs ("<X a='" + std::string (fitting (1, other), '"') + "'/>"));
    const auto textBytes = size_t (60 << 10);
    measure (processor, "60 KB of text", inOurs (std::string (textBytes, 't')));
    measure (processor, "60 KB of comments", inOurs (repeated ("<!---->", textBytes / 7)));
    measure (processor, "8,192 references in text", inOurs (repeated ("&lt;", 8192)));

    // Refused.
    std::string nested = "<Quellar2>";
    for (int i = 0; i < 200000; ++i)
        nested += "<n>";
    measure (processor, "200,000 nested elements", blockOf (nested));
    measure (processor, "200,000 empty attributes on the root (1 MB)",
             blockOf ("<Quellar2" + repeated (" a=\"\"", 200000) + "/>"));
    measure (processor, "a value of 250,000 references (1 MB)",
             blockOf ("<Quellar2 a=\"" + repeated ("&lt;", 250000) + "\"/>"));
    std::string manyChildren;
    for (int i = 0; i < 2200; ++i)
        manyChildren += "<PARAM id=\"junk" + std::to_string (i) + "\" value=\"" + std::to_string (i) + "\"/>";
    measure (processor, "2,200 unknown children", inOurs (manyChildren));
    {
        std::string text;
        for (int e = 0; e < 487; ++e)
            text += "<" + std::string (2000, 't') + std::to_string (1000 + e) + "/>";
        measure (processor, "487 tags of 2 KB, alike but the end", inOurs (text));
    }
    measure (processor, "1 MB of text", inOurs (std::string (fitting (1, other), 't')));
    measure (processor, "1 MB of comments", inOurs (repeated ("<!---->", fitting (7, other))));
    measure (processor, "1 MB of references in text", inOurs (repeated ("&lt;", fitting (4, other))));
    measure (processor, "2 MB of text", blockOf (std::string (2 << 20, ' ')));

    if (rows.empty())
        return 1;
    const auto worst = std::max_element (rows.begin(), rows.end(),
                                         [] (const Row& a, const Row& b) { return a.median < b.median; });
    std::printf ("\nslowest: %s, %.3f ms\n", worst->what, worst->median * 1e3);
    return 0;
}
