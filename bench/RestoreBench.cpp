// Prints what restoring a saved state and saving it again cost (setStateInformation's work without the
// host report, then getStateInformation): a state of ours, the costliest blocks of at most 1 MB that the
// limits let through (each aimed at one limit, or at the part of the parser, the tree or the writer whose
// cost grows fastest), states that a later version could write, and hostile blocks that the limits refuse.
// Thread CPU time, median and slowest of 21 rounds, and the median of the restore alone; the last line
// names the slowest block by its median.
//
//   quellar2-bench-restore                      the table
//   quellar2-bench-restore --compare OLD_BUILD  the table of this build next to that of OLD_BUILD's
//                                               (runs of both alternate; medians; new / old)
//   quellar2-bench-restore --only TEXT          the rows whose label holds TEXT (to profile one block)
#include "CompareBuilds.h"

#include "processor/QuellarAudioProcessor.h"
#include "processor/StateLimits.h"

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
    std::vector<double> seconds, restoring;
    juce::String problem;
    juce::MemoryBlock saved;
    for (int i = 0; i < 21; ++i)
    {
        const double start = threadCpuSeconds();
        problem = processor.restoreState (block.getData(), int (block.getSize()));
        const double restored = threadCpuSeconds();
        processor.getStateInformation (saved);
        seconds.push_back (threadCpuSeconds() - start);
        restoring.push_back (restored - start);
    }
    std::sort (seconds.begin(), seconds.end());
    std::sort (restoring.begin(), restoring.end());
    const double median = seconds[seconds.size() / 2];
    std::printf ("| %-62s | %9.3f ms | %9.3f ms | %9.3f ms | %5zu KB | %s\n", what, median * 1e3,
                 seconds.back() * 1e3, restoring[restoring.size() / 2] * 1e3, block.getSize() >> 10,
                 problem.isEmpty() ? "restored" : ("refused: " + problem).toRawUTF8());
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
    std::printf (
        "restoreState and then getStateInformation, thread CPU time over 21 rounds for each block\n\n");
    std::printf ("| %-62s | %12s | %12s | %12s | %8s | %s\n", "block", "median", "slowest", "restore", "size",
                 "outcome");

    QuellarAudioProcessor processor;
    juce::MemoryBlock own;
    processor.getStateInformation (own);
    const auto ours = std::string (static_cast<const char*> (own.getData()) + 8, own.getSize() - 9);
    const std::string end = "</Quellar2>";
    // Our state with `text` before its closing tag.
    const auto inOurs = [&] (const std::string& text)
    { return blockOf (ours.substr (0, ours.size() - end.size()) + text + end); };
    const auto other = ours.size() + 64;
    // The most bytes of added text that the next save holds in full: a restored tree keeps room for
    // longer parameter values, and leaves out what does not fit beside them.
    const size_t keptBytes =
        size_t (StateLimits::maximumBlockBytes) - size_t (StateLimits::savedValueRoom) - other - 64;
    using namespace StateLimits;
    // Elements and attributes beside those of a state of ours (the root, 24 children, 49 attributes), with
    // room for the version a save adds.
    const int freeElements = maximumElements - 25;
    const int freeAttributes = maximumAttributes - 50;
    const auto attributes = [] (int count, int first = 0)
    {
        std::string text;
        for (int a = first; a < first + count; ++a)
            text += " a" + std::to_string (a) + "=\"\"";
        return text;
    };

    measure (processor, "a state of ours (24 parameters)", own);

    // Let through: each aimed at one limit, filled with as much as the limits and 1 MB hold.
    std::string children;
    for (int i = 0; i < freeElements; ++i)
        children += "<PARAM id=\"junk" + std::to_string (i) + "\" value=\"" + std::to_string (i) + "\"/>";
    measure (processor, "unknown children, the most elements", inOurs (children));
    measure (processor, "one 1 MB attribute value",
             inOurs ("<X a=\"" + std::string (fitting (1, other), 'a') + "\"/>"));
    {
        // A later version's binary data as the plain text of an attribute: base64 in JUCE's alphabet. The
        // 1 MB one is restored without it (a save could not hold it beside room for longer values); the
        // other is as long as a save holds.
        const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        const auto base64 = [&] (size_t bytes)
        {
            std::string value = "786000.";
            for (size_t i = 0; value.size() < bytes; ++i)
                value += alphabet[(i * 2654435761u >> 7) % 64];
            return "<X data=\"" + value + "\"/>";
        };
        measure (processor, "a 1 MB attribute of base64 text in our state",
                 inOurs (base64 (fitting (1, other))));
        measure (processor, "the longest attribute of base64 text that a save holds",
                 inOurs (base64 (keptBytes)));
        measure (processor, "the longest value of 'J' that a save holds",
                 inOurs ("<X a=\"" + std::string (keptBytes, 'J') + "\"/>"));
        measure (processor, "the longest value of \"JUCEPrivateData\" that a save holds",
                 inOurs ("<X a=\"" + repeated ("JUCEPrivateData", keptBytes / 15) + "\"/>"));
    }
    {
        // Names as long as the bytes of names allow, alike but at their ends (JUCE's pool of names compares
        // each with others in full), four to an element.
        const int count = std::min (freeAttributes, 4 * freeElements);
        const size_t nameBytes = size_t (maximumNameBytes) / size_t (count + freeElements) - 6;
        std::string text;
        for (int e = 0; e < count / 4; ++e)
        {
            text += "<E";
            for (int a = 0; a < 4; ++a)
                text += " " + std::string (nameBytes, 'x') + std::to_string (10000 + e * 4 + a) + "=\"\"";
            text += "/>";
        }
        measure (processor, "the most attribute names, alike but the end", inOurs (text));
        text.clear();
        for (int e = 0; e < freeElements; ++e)
            text += "<" + std::string (size_t (maximumNameBytes) / size_t (freeElements) - 6, 't') +
                    std::to_string (10000 + e) + "/>";
        measure (processor, "the most tags, alike but the end", inOurs (text));
        // Short distinct names, each new one first in JUCE's sorted pool of names.
        text.clear();
        for (int e = 0, a = count; e < count / 32; ++e)
        {
            text += "<E";
            for (int k = 0; k < 32; ++k, --a)
                text += " n" + std::to_string (100000 + a) + "=\"\"";
            text += "/>";
        }
        measure (processor, "the most distinct attribute names, in falling order", inOurs (text));
    }
    {
        // The most attributes, on elements of as many as allowed, the rest of what a save holds in their
        // values.
        const int elements = freeAttributes / maximumAttributesPerElement;
        const auto count = size_t (elements * maximumAttributesPerElement);
        const size_t valueBytes = (keptBytes - count * 12) / count;
        std::string text;
        for (int e = 0; e < elements; ++e)
        {
            text += "<E";
            for (int a = 0; a < maximumAttributesPerElement; ++a)
                text += " a" + std::to_string (a) + "=\"" + std::string (valueBytes, 'v') + "\"";
            text += "/>";
        }
        measure (processor, "the most attributes, the most values a save holds", inOurs (text));
        measure (processor, "the most attributes on one element",
                 inOurs ("<E" + attributes (maximumAttributesPerElement) + "/>"));
    }
    {
        // The most references, in values as long as the limit on their copies allows, each reference at
        // the end of its value (so copying all of it).
        const int perValue = 64;
        const int values = maximumReferences / perValue;
        const size_t prefix =
            std::min (size_t (maximumReferenceCopyBytes) / size_t (maximumReferences),
                      std::min (largeCopyBytes - 1, fitting (size_t (values), other) - 4 * perValue - 16));
        const auto value = std::string (prefix, 'a') + repeated ("&lt;", perValue);
        std::string text;
        for (int v = 0; v < values; ++v)
        {
            if (v % maximumAttributesPerElement == 0)
                text += (v == 0 ? "" : "/>") + std::string ("<E");
            text += " a" + std::to_string (v % maximumAttributesPerElement) + "=\"" + value + "\"";
        }
        measure (processor, "the most references in values, the most copies", inOurs (text + "/>"));
    }
    // Long values ending in as many references as the limit on their copies allows: just below the length
    // from which a copy counts eight times, and 1 MB.
    for (const auto valueBytes : {largeCopyBytes - 8192, fitting (1, other + 1024)})
    {
        // The references' own bytes move the later ones further in (4 bytes each, 1,024 at most here).
        const auto count = size_t (maximumReferenceCopyBytes) / referenceCopyCost (valueBytes + 4096) - 1;
        measure (processor,
                 valueBytes < largeCopyBytes ? "a 120 KB value, the most references after it"
                                             : "a 1 MB value, the most references after it",
                 inOurs ("<X a=\"" + std::string (valueBytes, 'a') + repeated ("&lt;", count) + "\"/>"));
    }
    measure (processor, "a 1 MB value with a reference at its end",
             inOurs ("<X a=\"" + std::string (fitting (1, other + 8), 'a') + "&lt;\"/>"));
    {
        // Every child of a parameter's ID sets the parameter in turn, each change reported.
        std::string text;
        for (int i = 0; i < freeElements; ++i)
            text += "<PARAM id=\"makeup\" value=\"" + std::to_string (i % 2 == 0 ? 3 : 6) + "\"/>";
        measure (processor, "children of one parameter, values alternating", inOurs (text));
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
    const auto textBytes = size_t (maximumTextBytes) - 1024;
    measure (processor, "the most text", inOurs (std::string (textBytes, 't')));
    measure (processor, "the most comments", inOurs (repeated ("<!---->", textBytes / 7)));
    measure (processor, "the most references in text",
             inOurs (repeated ("&lt;", size_t (maximumReferences) - 64)));

    // What a later version could write: each restores with its parameters.
    measure (processor, "an unknown element of 334 attributes in our state",
             inOurs ("<X" + attributes (334) + "/>"));
    {
        std::string text;
        for (int c = 0; c < 40; ++c)
            text += "<X" + attributes (60) + "/>";
        measure (processor, "40 unknown children of 60 attributes in our state", inOurs (text));
    }
    {
        // 16 KB of JSON as JUCE writes it: every quote a reference.
        std::string json = "{";
        while (json.size() < (16 << 10) - 32)
            json += "&quot;key" + std::to_string (json.size()) + "&quot;:&quot;value&quot;,";
        measure (processor, "16 KB of JSON in an attribute of our state",
                 inOurs ("<X json=\"" + json + "}\"/>"));
    }
    measure (processor, "70 KB of text in our state", inOurs (std::string (70 << 10, 't')));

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
    for (int i = 0; i < maximumElements + 100; ++i)
        manyChildren += "<PARAM id=\"junk" + std::to_string (i) + "\" value=\"" + std::to_string (i) + "\"/>";
    measure (processor, "more unknown children than elements allowed", inOurs (manyChildren));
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
    measure (processor, "a binary attribute of 2,000,000,000 bytes",
             blockOf ("<Quellar2 base64:x=\"2000000000.\"/>"));

    if (rows.empty())
        return 1;
    const auto worst = std::max_element (rows.begin(), rows.end(),
                                         [] (const Row& a, const Row& b) { return a.median < b.median; });
    std::printf ("\nslowest: %s, %.3f ms\n", worst->what, worst->median * 1e3);
    return 0;
}
