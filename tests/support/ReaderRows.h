/*
 * Tabulates the XML constructs that the state tests check one by one and that the state fuzz test
 * splices into mutated states. Each row pairs a construct with its text, the place it goes, its
 * expected treatment and a fragment of the expected refusal. `document` turns a row into a whole
 * state by splicing its text into a fixed saved state, or returns the text alone for
 * whole-document rows. `children` generates runs of empty elements for the bound rows. `rows`
 * builds the table from these helpers, the generators of HostileStates and the StateLimits
 * constants, so the rows at and past each limit move with the constants.
 */
#pragma once

#include "processor/StateLimits.h"
#include "support/HostileStates.h"

#include <string>
#include <vector>

// Everything that JUCE's XML reader (XmlDocument) and its tree (ValueTree::fromXml) interpret in the text
// of a state block, one row each, with a fixture: a state of ours with the construct in its place. Each
// row is modelled (the scan judges it as JUCE reads it, and the state restores as JUCE's own restore
// does), bounded (restored up to a limit, refused beyond it) or refused (no version writes it). The state
// tests check every row; the state fuzz test splices them into mutated states.
namespace ReaderRows
{
// In `rows`, every refused row and every bounded row past its limit has a non-empty refusal, and
// each bounded row at its limit has an empty one.
enum class Treatment
{
    modelled,
    // Most rows of this kind are sized from the StateLimits constants and come in pairs, one at
    // the limit and one just past it.
    bounded,
    // Refused at any size, so one small instance of the construct is enough for its row.
    refused
};

// Where a row's text stands in its fixture.
enum class Place
{
    start,          // before everything, the declaration included
    declaration,    // in place of the declaration
    beforeRoot,     // between the declaration and the root
    rootAttributes, // after the root's tag, before its '>'
    value,          // inside the value of one of the root's attributes
    children,       // among the root's children
    afterRoot,      // after the root's end
    document        // the whole text
};

// A row is plain data with no test logic; it is checked through `treatment`, `refusal` and the
// text that `document` builds from `text` and `place`.
struct Row
{
    // Describes the case in words; a parenthesis records what JUCE's parser does with it where
    // that decides the row's treatment.
    const char* construct;
    Treatment treatment;
    Place place;
    // This is a std::string rather than a C string so that a row can hold 0 bytes and generated
    // text of a megabyte or more. The row with a 0 byte builds its text with an explicit length of
    // 6, so the terminator does not cut the text short.
    std::string text;
    const char* refusal; // part of the reason given for refusing it; empty when the state restores
};

// The fixture: a state of ours (version "9.1", makeup at 3) with the row's text in its place.
inline std::string document (const Row& row)
{
    // Returns the row's text at its own place and an empty string at every other, so the
    // concatenation below puts the text in exactly one slot.
    const auto at = [&] (Place place) { return row.place == place ? row.text : std::string(); };
    // A whole-document row is returned as it stands, with none of the fixture's declaration or
    // root around it.
    if (row.place == Place::document)
        return row.text;
    // Slots are joined in document order. At the declaration place the row's text replaces the
    // standard declaration instead of adding to it, so the row with empty text yields a state with
    // no declaration. The fixed root carries a note attribute, empty unless the row is for a
    // value. The row that repeats an attribute relies on this: its text ` note="x"` lands after
    // that note.
    return at (Place::start) +
           (row.place == Place::declaration ? row.text : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + " " +
           at (Place::beforeRoot) + "<Quellar2 current_version=\"9.1\" note=\"" + at (Place::value) + "\"" +
           at (Place::rootAttributes) + "><PARAM id=\"makeup\" value=\"3\"/>" + at (Place::children) +
           "</Quellar2>" + at (Place::afterRoot);
}

// `count` children of `attributes` attributes each.
inline std::string children (int count, int attributes = 0, const std::string& tag = "X")
{
    std::string text;
    // Each child is an empty element, so children (3) is three X elements, and `count` children
    // add `count` elements to the element count; the bounded rows choose their counts on that
    // basis.
    for (int c = 0; c < count; ++c)
        text += "<" + tag + HostileStates::distinctAttributes (attributes) + "/>";
    return text;
}

// Builds the table anew on each call, including the rows of 1 MB and more, so every call allocates
// well over a megabyte of text.
inline std::vector<Row> rows()
{
    using namespace StateLimits;
    using HostileStates::distinctAttributes;
    using HostileStates::repeated;
    // Local aliases for the three treatments, used in every row below.
    constexpr auto modelled = Treatment::modelled;
    constexpr auto bounded = Treatment::bounded;
    constexpr auto refused = Treatment::refused;
    // Refusal fragments shared by many rows. `cut` marks states whose root is never closed,
    // `notOurs` marks states in which the parser finds no root at all, and `markup` marks
    // constructs the reader interprets that a save never writes.
    const auto markup = "holds markup that no saved state holds";
    const auto cut = "is cut off before its root element ends";
    const auto notOurs = "is not a Quellar2 state";
    // A state of ours as a save writes it, and its text up to the end of the first `mark`.
    const std::string save = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Quellar2 current_version=\"9.1\">"
                             "<PARAM id=\"makeup\" value=\"3\"/></Quellar2>";
    // Keeps `save` through the end of the first occurrence of `mark`. For example, upTo
    // ("encoding") gives the declaration up to and including that word. Every mark used below
    // occurs in `save`, so find never returns npos here. "</" first matches at the root's end tag,
    // because the child closes with "/>".
    const auto upTo = [&] (const std::string& mark)
    { return save.substr (0, save.find (mark) + mark.size()); };
    // Beside the fixture's own: its root, its child and its two attributes, and the 23 children (46
    // attributes) that a restore adds for the parameters it lacks.
    const int freeElements = maximumElements - 25;
    const int freeAttributes = maximumAttributes - 50;
    // A value of 256 KB followed by `count` references: the parser copies the value read so far at each of
    // them, about 256 KB.
    const auto copiedValue = [] (int count)
    { return std::string (256 << 10, 'a') + repeated ("&lt;", count); };
    // This is the copy budget divided by the cost of copying one 256 KB value, less one. The rows
    // below use mostCopies and mostCopies + 2, so the accepted row and the refused row each stand
    // one step off the exact boundary.
    const int mostCopies = int (size_t (maximumReferenceCopyBytes) / referenceCopyCost (256 << 10)) - 1;

    // Bounded rows pair a case within a limit, with an empty refusal, and a case past it. Nesting
    // is four levels counting the root against five. References are maximumReferences - 1 against
    // + 1. A single tag name takes maximumNameBytes - 400 bytes against the whole budget. The text
    // budget is split between text and a comment, 200 bytes short, against the full budget as text
    // alone.
    return {
        // The text as a whole.
        {"text that is not UTF-8", refused, Place::value, "\xff", "is not UTF-8 text"},
        {"an overlong UTF-8 form of '\"'", refused, Place::value, "\xc0\xa2", "is not UTF-8 text"},
        {"a 0 byte: the text ends there", modelled, Place::afterRoot, std::string ("\0<junk", 6), ""},
        {"a byte order mark", refused, Place::start, "\xef\xbb\xbf", markup},
        {"a block larger than 1 MB", bounded, Place::value, std::string (1 << 20, 'v'),
         "is larger than 1 MB"},
        // The prolog and what follows the root.
        {"no declaration", modelled, Place::declaration, "", ""},
        {"an encoding declaration other than UTF-8 (the text is read as UTF-8 all the same)", modelled,
         Place::declaration, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>", ""},
        {"a processing instruction before the root", modelled, Place::beforeRoot, "<?app a=\"1\"?>", ""},
        {"a processing instruction among the children (the parser never ends after one and text)", refused,
         Place::children, "<?app a=\"1\"?>", markup},
        {"a comment before the root", modelled, Place::beforeRoot, "<!-- a > b --> ", ""},
        {"a comment among the children", modelled, Place::children,
         "<!-- <PARAM id=\"makeup\" value=\"9\"/> -->", ""},
        {"a comment inside a start tag (the parser skips it)", refused, Place::rootAttributes, " <!-- c -->",
         markup},
        {"a document type with an entity (expanded into markup by the parser)", refused, Place::beforeRoot,
         "<!DOCTYPE Quellar2 [<!ENTITY e \"<PARAM id='makeup' value='9'/>\">]>", "document type"},
        {"a document type naming an external file", refused, Place::beforeRoot,
         "<!DOCTYPE Quellar2 SYSTEM \"state.dtd\">", "document type"},
        {"a document type in lower case (an error to the parser)", refused, Place::beforeRoot,
         "<!doctype Quellar2>", markup},
        {"text before the root", refused, Place::beforeRoot, "text", markup},
        {"anything after the root's end (never read)", modelled, Place::afterRoot,
         "<X a=b & <![CDATA[ <!DOCTYPE", ""},
        // References.
        {"the five named references", modelled, Place::value, "&amp;&lt;&gt;&quot;&apos;", ""},
        {"a named reference in other letter case", refused, Place::value, "&AMP;", markup},
        {"an entity reference (read up to the next ';' anywhere)", refused, Place::value, "&e;", markup},
        {"an '&' that starts no reference", refused, Place::value, "a & b", markup},
        {"decimal and hexadecimal character references", modelled, Place::value,
         "&#233;&#10;&#13;&#x41;&#x1F600;", ""},
        {"character references to 0, a surrogate, beyond Unicode (kept as JUCE reads them)", modelled,
         Place::value, "&#0;&#xD800;&#xFFFFFFFF;&#999999999999;", ""},
        {"a hexadecimal reference with 'X'", refused, Place::value, "&#X41;", markup},
        {"a hexadecimal reference of 9 digits (the parser steps past it)", refused, Place::value,
         "&#x000000041;", markup},
        {"a decimal reference of 13 digits", refused, Place::value, "&#0000000000065;", markup},
        {"a character reference without ';'", refused, Place::value, "&#65 ", markup},
        {"a character reference in a parameter's value", modelled, Place::children,
         "<PARAM id=\"attack\" value=\"&#49;&#x32;\"/>", ""},
        {"references in text", modelled, Place::children, "&lt;&#65;&#x42;", ""},
        {"a character reference cut off by the end of the text", refused, Place::children, "&#x41", markup},
        // Names.
        {"names of ASCII letters, digits, '_', '-', '.' and ':' (no namespaces)", modelled, Place::children,
         "<q:X xmlns:q=\"urn:x\" q:a=\"1\" _b.c-d=\"2\" 1a=\"3\"/><1.-_/>", ""},
        {"an attribute name beyond ASCII (the parser asks the locale)", refused, Place::rootAttributes,
         " l\xc3\xa4nge=\"1\"", "holds a name beyond ASCII"},
        {"a tag beyond ASCII", refused, Place::children,
         "<Gr\xc3\xb6\xc3\x9f"
         "e/>",
         "holds a name beyond ASCII"},
        {"a name ending in a letter beyond ASCII", refused, Place::children, "<X\xc3\xa4/>",
         "holds a name beyond ASCII"},
        {"a base64: attribute of a negative size", refused, Place::rootAttributes, " base64:x=\"-1.\"",
         "binary data"},
        {"a base64: attribute of 50,000,000 bytes", refused, Place::rootAttributes, " base64:x=\"50000000.\"",
         "binary data"},
        {"a base64: attribute beside a plain one of its name", refused, Place::children,
         "<PARAM id=\"solo_band\" base64:value=\"3.AAAA\" value=\"2500\"/>", "binary data"},
        {"a BASE64: attribute (plain text to the tree)", modelled, Place::rootAttributes,
         " BASE64:x=\"3.AAAA\"", ""},
        // Blanks and line ends.
        {"blanks, tabs and line ends between tokens", modelled, Place::rootAttributes, "\t\r\n a \n=\t\"1\" ",
         ""},
        {"a vertical tab between tokens (a blank to the parser)", refused, Place::rootAttributes, "\v",
         markup},
        {"a form feed between tokens", refused, Place::rootAttributes, "\f", markup},
        {"a space beyond ASCII between tokens (a blank to the parser in a UTF-8 locale)", refused,
         Place::rootAttributes, "\xe3\x80\x80", "holds a blank beyond ASCII"},
        {"a no-break space between attributes", refused, Place::rootAttributes,
         " a=\"1\"\xc2\xa0"
         "b=\"2\"",
         "holds a blank beyond ASCII"},
        {"a no-break space before '='", refused, Place::document, "<Quellar2 a\xc2\xa0=\"1\"/>",
         "holds a blank beyond ASCII"},
        {"a narrow no-break space after '='", refused, Place::rootAttributes, " a=\xe2\x80\xaf\"1\"",
         "holds a blank beyond ASCII"},
        {"a no-break space before the root", refused, Place::beforeRoot, "\xc2\xa0",
         "holds a blank beyond ASCII"},
        {"a blank between '<' and the tag (skipped by the parser)", refused, Place::children, "< X/>",
         markup},
        {"line ends inside a value (kept as they stand)", modelled, Place::value, "a\r\nb\rc\nd", ""},
        // Values and attributes.
        {"a single-quoted value", modelled, Place::rootAttributes, " a='x\"y'", ""},
        {"'<' and '>' inside a value", modelled, Place::value, "<a>", ""},
        {"an unquoted value (the parser ends the element there)", refused, Place::rootAttributes, " a=1",
         markup},
        {"an attribute without a value", refused, Place::rootAttributes, " a", markup},
        {"an attribute given twice", refused, Place::rootAttributes, " note=\"x\"", "repeats an attribute"},
        // Elements and text.
        {"an end tag with another name (the parser does not compare them)", modelled, Place::children,
         "<X a=\"1\"></Y>", ""},
        {"an end tag with more than a name", refused, Place::children, "<X></X junk>", markup},
        {"text and line ends among the children (the tree drops text)", modelled, Place::children,
         "some text\r\n", ""},
        {"a CDATA section", refused, Place::children, "<![CDATA[<PARAM id=\"makeup\" value=\"9\"/>]]>",
         markup},
        {"an element left open (the root's end tag closes it, the root stays open)", refused, Place::children,
         "<X>", cut},
        {"the root's tag in other letter case", modelled, Place::document,
         "<QUELLAR2 layout=\"wide\" current_version=\"9.1\"><PARAM id=\"makeup\" value=\"3\"/></QUELLAR2>",
         ""},
        {"a root without children", modelled, Place::document, "<Quellar2 current_version=\"9.1\"/>", ""},
        {"another root (no parameter is restored, its version is taken)", modelled, Place::document,
         "<Other current_version=\"evil-1.0\"><PARAM id=\"makeup\" value=\"3\"/></Other>",
         "its root element has another name"},
        // A state cut off: where the parser returns the elements read so far (cut inside the root's start
        // tag or inside any end tag), where it fails, and where it finds no root.
        {"a state cut right after the root's tag (the parser returns the root)", refused, Place::document,
         upTo ("<Quellar2"), cut},
        {"a state cut inside the root's tag (the parser returns a root of that name)", refused,
         Place::document, upTo ("<Quel"), cut},
        {"a state cut after a blank in the root's start tag (the parser returns the root)", refused,
         Place::document, upTo ("<Quellar2 "), cut},
        {"a state cut after an attribute of the root (the parser returns the root)", refused, Place::document,
         upTo ("\"9.1\""), cut},
        {"a state cut after '=' in the root's start tag (the parser returns the root)", refused,
         Place::document, upTo ("current_version="), cut},
        {"a state cut right after a value's opening quote (the parser returns the root)", refused,
         Place::document, upTo ("current_version=\""), cut},
        {"a state cut right after a single quote opening a value (the parser returns the root)", refused,
         Place::document, "<Quellar2 a='", cut},
        {"a state cut after '=' and blanks (the parser returns the root)", refused, Place::document,
         "<Quellar2 current_version= \t", cut},
        {"a state cut right after '&' in a value of the root (the parser returns the root)", refused,
         Place::document, "<Quellar2 current_version=\"9.1&", markup},
        {"a state cut right after '</' (the parser returns the root)", refused, Place::document, upTo ("</"),
         cut},
        {"a state cut inside the root's end tag (the parser returns the root)", refused, Place::document,
         upTo ("</Quell"), cut},
        {"a state cut after the name in the root's end tag (the parser returns the root)", refused,
         Place::document, upTo ("</Quellar2") + " ", cut},
        {"elements two and three levels down closed by a cut end tag (the parser returns the root)", refused,
         Place::document, upTo ("/>") + "<a><b><c/></", cut},
        {"another root cut inside its start tag (its version is not taken)", refused, Place::document,
         "<Other current_version=\"evil-1.0\"", cut},
        {"a state cut inside an attribute's name (the parser fails)", refused, Place::document,
         upTo ("current_v"), cut},
        {"a state cut inside an attribute's value (the parser fails)", refused, Place::document,
         upTo ("\"9."), cut},
        {"a state cut after '/' of the root's empty tag (the parser fails)", refused, Place::document,
         "<Quellar2 current_version=\"9.1\"/", cut},
        {"a state cut after the root's '>' (the parser fails)", refused, Place::document, upTo ("\"9.1\">"),
         cut},
        {"a state cut inside a child's start tag (the parser fails)", refused, Place::document,
         upTo ("<PARAM id"), cut},
        {"a state cut after a child (the parser fails)", refused, Place::document, upTo ("/>"), cut},
        {"a state cut inside text or a comment among the children (the parser fails)", refused,
         Place::document, upTo ("/>") + "text<!-- a comment", cut},
        {"a state cut right after the root's '<' (the parser finds no tag)", refused, Place::document,
         upTo ("> <"), cut},
        {"a state cut inside the declaration (the parser finds no root)", refused, Place::document,
         upTo ("encoding"), notOurs},
        {"a state cut after the declaration (the parser finds no root)", refused, Place::document,
         upTo ("?> "), notOurs},
        {"a state cut inside a comment before the root (the parser finds no root)", refused, Place::document,
         "<!-- a comment <Quellar2/>", notOurs},
        {"a child of another tag carrying a parameter's id", modelled, Place::children,
         "<KNOB id=\"release\" value=\"30\"/>", ""},
        // Bounds.
        {"4 levels", bounded, Place::children, "<a><b><c d=\"1\"/></b></a>", ""},
        {"5 levels", bounded, Place::children, "<a><b><c><d/></c></b></a>", "nested deeper"},
        {"the most elements beside a state of ours", bounded, Place::children, children (freeElements), ""},
        {"more elements than allowed", bounded, Place::children, children (maximumElements), "elements"},
        {"the most attributes on one element", bounded, Place::children,
         children (1, maximumAttributesPerElement), ""},
        {"an element of too many attributes", bounded, Place::children,
         children (1, maximumAttributesPerElement + 1), "attributes on one element"},
        {"the most attributes", bounded, Place::children, children (freeAttributes / 64, 64), ""},
        {"too many attributes", bounded, Place::children, children (maximumAttributes / 64 + 1, 64),
         "attributes"},
        {"the most references", bounded, Place::children, repeated ("&lt;", maximumReferences - 1), ""},
        {"too many references", bounded, Place::children, repeated ("&lt;", maximumReferences + 1),
         "references"},
        {"the most copies of a value at its references", bounded, Place::value, copiedValue (mostCopies), ""},
        {"too many copies of a value at its references", bounded, Place::value, copiedValue (mostCopies + 2),
         "too many references"},
        {"the most bytes of names", bounded, Place::children,
         "<" + std::string (size_t (maximumNameBytes) - 400, 'n') + "/>", ""},
        {"too many bytes of names", bounded, Place::children,
         "<" + std::string (size_t (maximumNameBytes), 'n') + "/>", "KB of names"},
        {"the most text and comments", bounded, Place::children,
         std::string (size_t (maximumTextBytes) / 2, 't') + "<!--" +
             std::string (size_t (maximumTextBytes) / 2 - 200, 'c') + "-->",
         ""},
        {"too much text and comments", bounded, Place::children, std::string (size_t (maximumTextBytes), 't'),
         "KB of text and comments"},
    };
}
} // namespace ReaderRows
