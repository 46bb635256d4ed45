#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <utility>
#include <vector>

// Saved-state blocks built against the reader, shared by the processor, plug-in and renderer tests.
namespace HostileStates
{
// A block as a host hands it over: the magic "VC2!", the length field (the text's size unless given), the
// text's bytes and, unless told otherwise, the terminating 0 byte.
inline juce::MemoryBlock frame (const std::string& text, int length = -1, bool terminated = true)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt (length >= 0 ? length : int (text.size()));
    out.write (text.data(), text.size());
    if (terminated)
        out.writeByte (0);
    return out.getMemoryBlock();
}

inline std::string repeated (const std::string& unit, int count)
{
    std::string text;
    text.reserve (unit.size() * size_t (count));
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

// `count` attributes with distinct names ("a0", "a1", ...) and empty values.
inline std::string distinctAttributes (int count, int first = 0)
{
    std::string text;
    for (int i = first; i < first + count; ++i)
        text += " a" + std::to_string (i) + "=\"\"";
    return text;
}

struct Block
{
    const char* what;
    juce::MemoryBlock bytes;
    const char* refusal; // part of the reason given for refusing it
};

// A character reference that the end of the text cuts off: the parser steps one character past it, onto
// whatever follows (the bytes after a 0 byte, or past the end of its buffer).
inline std::string cutReferenceThenInstruction()
{
    return std::string ("<Quellar2 a=\"&#x") + '\0' + "\"><?a?>b</Quellar2>"; // the parser loops for ever
}

inline std::string cutReferenceThenDeepNesting()
{
    return std::string ("<Quellar2 a=\"&#x") + '\0' + "\">" +
           repeated ("<a>", 300000); // recurses past the stack
}

// Binary data that JUCE's tree would allocate (as many bytes as the text before the '.' says) and decode:
// a negative size throws std::bad_alloc out of the restore, 50,000,000 bytes take seconds, 2,000,000,000
// minutes and gigabytes.
inline std::string binaryAttribute (const std::string& size, int count = 1)
{
    std::string attributes;
    for (int i = 0; i < count; ++i)
        attributes += " base64:x" + std::to_string (i) + "=\"" + size + ".\"";
    return "<Quellar2" + attributes + "/>";
}

// Blocks that lead the parser past its text, or cost it or the tree seconds to minutes (or an exception):
// each is refused before parsing.
inline std::vector<Block> parserTraps()
{
    const auto markup = "holds markup";
    const auto perElement = "attributes on one element";
    std::string manyChildren;
    for (int c = 0; c < 70; ++c)
        manyChildren += "<X" + distinctAttributes (60) + "/>";
    std::vector<Block> blocks;
    blocks.push_back ({"a 0 byte after \"&#x\", then an instruction and text",
                       frame (cutReferenceThenInstruction()), markup});
    blocks.push_back (
        {"a 0 byte after \"&#x\", then 300,000 levels", frame (cutReferenceThenDeepNesting()), markup});
    blocks.push_back ({"the block ends after \"&#x4142\"", frame ("<Quellar2>&#x4142", -1, false), markup});
    blocks.push_back (
        {"the length field cuts \"&#x12345678;\"", frame ("<Quellar2>&#x12345678;</Quellar2>", 15), markup});
    blocks.push_back ({"the text ends after \"&#12\"", frame ("<Quellar2>&#12"), markup});
    blocks.push_back ({"200,000 empty attributes on the root (1 MB)",
                       frame ("<Quellar2" + repeated (" a=\"\"", 200000) + "/>"), "repeats an attribute"});
    blocks.push_back ({"40,000 empty attributes on the root",
                       frame ("<Quellar2" + repeated (" a=\"\"", 40000) + "/>"), "repeats an attribute"});
    blocks.push_back ({"15,000 distinct attributes on an unknown child",
                       frame ("<Quellar2><X" + distinctAttributes (15000) + "/></Quellar2>"), perElement});
    blocks.push_back ({"4,200 attributes on 70 children", frame ("<Quellar2>" + manyChildren + "</Quellar2>"),
                       "more than 4096 attributes"});
    blocks.push_back ({"an attribute given twice", frame ("<Quellar2 a=\"1\" b=\"\" a=\"2\"/>"), "repeats"});
    blocks.push_back ({"a 1 MB attribute value of references",
                       frame ("<Quellar2 a=\"" + repeated ("&lt;", 250000) + "\"/>"), "references"});
    blocks.push_back ({"100,000 distinct attributes on the root (1 MB)",
                       frame ("<Quellar2" + distinctAttributes (100000) + "/>"), perElement});
    std::string longTags;
    for (int e = 0; e < 480; ++e)
        longTags += "<" + std::string (2000, 't') + std::to_string (1000 + e) + "/>";
    blocks.push_back ({"480 tags of 2 KB, alike but the end", frame ("<Quellar2>" + longTags + "</Quellar2>"),
                       "KB of names"});
    blocks.push_back ({"1 MB of text in the root",
                       frame ("<Quellar2>" + std::string (1000000, 't') + "</Quellar2>"),
                       "text and comments"});
    blocks.push_back ({"1 MB of comments in the root",
                       frame ("<Quellar2>" + repeated ("<!---->", 140000) + "</Quellar2>"),
                       "text and comments"});
    for (const auto& [what, text] :
         {std::pair<const char*, std::string>{"a binary attribute of -1 bytes", binaryAttribute ("-1")},
          {"a binary attribute of 50,000,000 bytes", binaryAttribute ("50000000")},
          {"8 binary attributes of 50,000,000 bytes", binaryAttribute ("50000000", 8)},
          {"a binary attribute of 2,000,000,000 bytes", binaryAttribute ("2000000000")}})
        blocks.push_back ({what, frame (text), "binary data"});
    blocks.push_back ({"200,000 references in text",
                       frame ("<Quellar2>" + repeated ("&lt;", 200000) + "</Quellar2>"), "references"});
    return blocks;
}

// Saves cut off inside their root's start tag or inside an end tag: JUCE's reader returns the elements read
// so far for each, and JUCE's restore would set every parameter to its default. Each is refused.
inline std::vector<Block> cutStates()
{
    const auto cut = "is cut off before its root element ends";
    const std::string save = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Quellar2 current_version=\"2.0.4\">"
                             "<PARAM id=\"makeup\" value=\"3.5\"/><PARAM id=\"sensitivity\" value=\"70.0\"/>"
                             "</Quellar2>";
    const auto upTo = [&] (const std::string& mark)
    { return save.substr (0, save.find (mark) + mark.size()); };
    return {
        {"a save cut right after its root's tag", frame (upTo ("<Quellar2")), cut},
        {"a save cut inside its root's tag", frame (upTo ("<Quell")), cut},
        {"a save cut after its root's attribute", frame (upTo ("\"2.0.4\"")), cut},
        {"a save cut after '=' in its root's start tag", frame (upTo ("current_version=")), cut},
        {"a whole save whose length field ends after its root's attribute",
         frame (save, int (upTo ("\"2.0.4\"").size())), cut},
        {"a save cut inside its root's end tag", frame (upTo ("</Quell")), cut},
        {"open elements that a cut end tag closes",
         frame ("<Quellar2><PARAM id=\"makeup\" value=\"3.5\"><X><Y/></"), cut},
        {"another root cut inside its start tag", frame ("<Other current_version=\"evil-1.0\""), cut},
    };
}

// The block that the next save writes after `refused` restored no parameter: the save before it, unless
// the processor read `refused` as a well-formed document with another root (`anotherRoot`), whose
// non-empty version the save then carries.
inline juce::MemoryBlock saveAfterRefusal (const juce::MemoryBlock& savedBefore,
                                           const juce::MemoryBlock& refused, bool anotherRoot)
{
    if (!anotherRoot) // not parsed: a refused block may be one that traps the parser
        return savedBefore;
    const auto document = juce::AudioProcessor::getXmlFromBinary (refused.getData(), int (refused.getSize()));
    const auto version =
        document != nullptr ? document->getStringAttribute ("current_version") : juce::String();
    if (version.isEmpty())
        return savedBefore;
    auto saved = juce::AudioProcessor::getXmlFromBinary (savedBefore.getData(), int (savedBefore.getSize()));
    saved->setAttribute ("current_version", version);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*saved, block);
    return block;
}
} // namespace HostileStates
