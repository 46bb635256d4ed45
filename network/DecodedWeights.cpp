/*
 * Checks the literal count, takes each literal's value count to build prefix-sum offsets, and
 * decodes every literal's bytes straight into one contiguous float buffer. Big-endian hosts then
 * byte-swap each value, because the bytes arrive in little-endian order.
 */
#include "network/DecodedWeights.h"

#include "network/Base64.h"
#include "network/FrameNetwork.h"

#include <cstdint>
#include <cstring>

DecodedWeights::DecodedWeights (const std::vector<std::string_view>& literals)
{
    if (literals.size() != numWeightLiterals)
        throw WeightLiteralError (-1, "expected " + std::to_string (numWeightLiterals) +
                                          " weight literals, got " + std::to_string (literals.size()));

    offsets.reserve (literals.size() + 1);
    // Prefix sums: counts 3 and 5 give offsets 0, 3, 8, so literal i spans offsets[i] to offsets[i
    // + 1].
    offsets.push_back (0);
    for (const auto text : literals)
        offsets.push_back (offsets.back() + base64ValueCount (text));

    data.resize (offsets.back());
    for (std::size_t i = 0; i < literals.size(); ++i)
    {
        auto* destination = data.data() + offsets[i];
        // A capacity of exactly count(i) floats drops any trailing partial value, so the literal
        // cannot spill into the next one.
        decodeBase64Bytes (literals[i], reinterpret_cast<std::uint8_t*> (destination), count (i) * 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        for (std::size_t k = 0; k < count (i); ++k)
        {
            std::uint32_t v;
            std::memcpy (&v, destination + k, 4);
            v = __builtin_bswap32 (v);
            std::memcpy (destination + k, &v, 4);
        }
#endif
    }
}
