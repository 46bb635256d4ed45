#include "network/FrameNetwork.h"

#include <cstdint>

// Defined in Weights.S: the text of resources/network_weights.txt, one literal per line.
extern "C" const char quellar2WeightText[];
extern "C" const std::uint64_t quellar2WeightTextSize;

namespace
{
WeightLiterals splitLines (std::string_view text)
{
    WeightLiterals lines;
    lines.reserve (numWeightLiterals);
    while (!text.empty())
    {
        const auto end = text.find ('\n');
        auto line = text.substr (0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix (1);
        lines.push_back (line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix (end + 1);
    }
    // A final line break (or several) ends the file; it adds no literal.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}
} // namespace

const WeightLiterals& builtinWeightLiterals()
{
    static const WeightLiterals literals =
        splitLines (std::string_view (quellar2WeightText, (std::size_t)quellar2WeightTextSize));
    return literals;
}
