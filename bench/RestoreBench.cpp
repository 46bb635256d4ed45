// Prints what restoring a saved state costs (setStateInformation's work without the host report): a
// state of ours, the largest blocks the checks let through to the XML parser, and hostile blocks that
// they refuse. Thread CPU time, median and slowest of repeated restores.
//
//   quellar2-bench-restore                      the table
//   quellar2-bench-restore --compare OLD_BUILD  the table of this build next to that of OLD_BUILD's
//                                               (runs of both alternate; medians; new / old)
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

// A block as a host hands it over: JUCE's binary framing of the XML text.
juce::MemoryBlock blockOf (const juce::String& text)
{
    const auto xml = juce::parseXML (text);
    juce::MemoryBlock block;
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// The framing around text that is no well-formed document (the parser never sees it whole).
juce::MemoryBlock rawBlockOf (const std::string& text)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("x"), block);
    juce::MemoryOutputStream framed;
    framed.write (block.getData(), 4);
    framed.writeInt (int (text.size()));
    framed.write (text.data(), text.size());
    framed.writeByte (0);
    return framed.getMemoryBlock();
}

// The state of ours with `text` inserted before its closing tag.
juce::MemoryBlock withInsertion (const juce::String& ours, const juce::String& text)
{
    return blockOf (ours.replace ("</Quellar2>", text + "</Quellar2>"));
}

void printRow (const char* what, std::vector<double> seconds, const juce::String& problem)
{
    std::sort (seconds.begin(), seconds.end());
    std::printf ("| %-52s | %9.3f ms | %9.3f ms | %s\n", what, seconds[seconds.size() / 2] * 1e3,
                 seconds.back() * 1e3, problem.isEmpty() ? "restored" : ("refused: " + problem).toRawUTF8());
}

void measure (QuellarAudioProcessor& processor, const char* what, const juce::MemoryBlock& block)
{
    std::vector<double> seconds;
    juce::String problem;
    for (int i = 0; i < 41; ++i)
    {
        const double start = threadCpuSeconds();
        problem = processor.restoreState (block.getData(), int (block.getSize()));
        seconds.push_back (threadCpuSeconds() - start);
    }
    printRow (what, seconds, problem);
}
} // namespace

int main (int argc, char** argv)
{
    if (const auto compared = compareIfAsked (argc, argv, "thread CPU time per restore"))
        return *compared;

    juce::ScopedJuceInitialiser_GUI juce;
    std::printf ("restoreState, thread CPU time over 41 restores of each block\n\n");
    std::printf ("| %-52s | %12s | %12s | %s\n", "block", "median", "slowest", "outcome");

    QuellarAudioProcessor processor;
    juce::MemoryBlock own;
    processor.getStateInformation (own);
    const auto ours = juce::AudioProcessor::getXmlFromBinary (own.getData(), int (own.getSize()))->toString();

    const auto children = [] (int count)
    {
        juce::String text;
        for (int i = 0; i < count; ++i)
            text << "<PARAM id=\"junk" << i << "\" value=\"" << i << "\"/>";
        return text;
    };
    measure (processor, "a state of ours (24 parameters)", own);
    measure (processor, "480 unknown children (512 elements; let through)",
             withInsertion (ours, children (480)));
    measure (processor, "a 1,000,000-character attribute (let through)",
             withInsertion (ours, "<X a=\"" + juce::String::repeatedString ("a", 1000000) + "\"/>"));
    measure (processor, "2,200 unknown children (refused)", withInsertion (ours, children (2200)));
    std::string nested = "<Quellar2>";
    for (int i = 0; i < 200000; ++i)
        nested += "<n>";
    measure (processor, "200,000 nested elements (refused)", rawBlockOf (nested));
    measure (processor, "2 MB of text (refused)", rawBlockOf (std::string (2 << 20, ' ')));
    return 0;
}
