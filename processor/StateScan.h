#pragma once

#include "processor/StateLimits.h"

#include <string_view>

// Reads the XML text of a saved state block as JUCE's parser reads it, without parsing it.
namespace StateScan
{
// True for well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool isUtf8 (std::string_view text) noexcept;

// Why the text must not be parsed, phrased to follow "the state ...": "is not UTF-8 text", "carries a
// document type declaration", "holds markup that no saved state holds", "holds a name beyond ASCII",
// "holds a blank beyond ASCII", "holds binary data (a base64: attribute)", "repeats an attribute", "is cut
// off before its root element ends", or the limit it breaks (StateLimits::brokenLimit); an empty string
// when it may be parsed. The same in every locale.
juce::String refusalReason (std::string_view xmlText);

// The measures of the text as far as its scan reads (to the end of the root element, or to the point where
// it is refused).
StateLimits::Measures measuresOf (std::string_view xmlText);
} // namespace StateScan
