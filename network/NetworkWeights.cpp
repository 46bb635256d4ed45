#include "network/NetworkWeights.h"

#include "network/DecodedWeights.h"
#include "network/FrameNetwork.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace
{
constexpr std::size_t floatsPerCacheLine = 64 / sizeof (float);

// The values of literal `index`, which must be exactly `count`: any other count fails the construction
// (a damaged or mismatched set must not leave a half-filled layer in use).
const float* valuesOf (const DecodedWeights& decoded, int index, std::size_t count)
{
    const std::size_t values = decoded.count ((std::size_t)index);
    if (values != count)
        throw WeightLiteralError (index, "weight literal " + std::to_string (index) + " decodes to " +
                                             std::to_string (values) + " values, expected " +
                                             std::to_string (count));
    return decoded.values ((std::size_t)index);
}

// Offsets of every literal's tensor in a buffer, each rounded up to a cache line from the buffer's first
// cache-line boundary (the kernels stream the large matrices column by column); the last entry is the
// buffer's size.
std::vector<std::size_t> cacheLineOffsets (const DecodedWeights& decoded, std::size_t first)
{
    std::vector<std::size_t> offsets;
    offsets.reserve (decoded.numLiterals() + 1);
    std::size_t end = first;
    for (std::size_t i = 0; i < decoded.numLiterals(); ++i)
    {
        offsets.push_back (end);
        end += (decoded.count (i) + floatsPerCacheLine - 1) / floatsPerCacheLine * floatsPerCacheLine;
    }
    offsets.push_back (end);
    return offsets;
}
} // namespace

NetworkWeights::NetworkWeights (const DecodedWeights& decoded)
{
    // The allocation's alignment is only known once it exists: reserve a cache line more and start at
    // its first boundary.
    storage.resize (cacheLineOffsets (decoded, 0).back() + floatsPerCacheLine);
    const auto address = reinterpret_cast<std::uintptr_t> (storage.data());
    const std::size_t first = (64 - address % 64) % 64 / sizeof (float);
    offsets = cacheLineOffsets (decoded, first);

    FrameNetwork::forEachWeightedLayer (
        [this, &decoded] (auto layerOf, int index)
        {
            using Layer = std::remove_pointer_t<decltype (layerOf (std::declval<FrameNetwork&>()))>;
            arrangeLayer<Layer::numInputs, Layer::numOutputs, Layer::numTaps> (decoded, index);
        });
}

template <int I, int O, int K> void NetworkWeights::arrangeLayer (const DecodedWeights& decoded, int index)
{
    // Weights [outputs][inputs][K]: element (o * I + i) * K + t goes to tap matrix K - 1 - t, row i,
    // column o, so that the literal's last tap multiplies the newest input. With one tap this is the
    // decoded order itself.
    const float* source = valuesOf (decoded, index, (std::size_t)I * O * K);
    float* taps = storage.data() + offsets[(std::size_t)index];
    for (int o = 0; o < O; ++o)
        for (int i = 0; i < I; ++i)
            for (int t = 0; t < K; ++t)
                taps[(std::size_t) (K - 1 - t) * I * O + (std::size_t)o * I + (std::size_t)i] =
                    source[(std::size_t) ((o * I + i) * K + t)];
    std::memcpy (storage.data() + offsets[(std::size_t)index + 1],
                 valuesOf (decoded, index + 1, (std::size_t)O), (std::size_t)O * sizeof (float));
}

namespace
{
struct BuiltinSet
{
    std::shared_ptr<const NetworkWeights> weights;
    std::string error;
};

const BuiltinSet& builtinSet()
{
    // Built under the language's initialisation guard: concurrent first callers wait for one arrangement.
    // The decoded literals are only needed for it and are let go at once.
    static const BuiltinSet set = []
    {
        BuiltinSet s;
        try
        {
            s.weights = std::make_shared<const NetworkWeights> (DecodedWeights (builtinWeightLiterals()));
        }
        catch (const WeightLiteralError& e)
        {
            s.error = e.what();
        }
        return s;
    }();
    return set;
}
} // namespace

std::shared_ptr<const NetworkWeights> NetworkWeights::builtin()
{
    return builtinSet().weights;
}

const std::string& NetworkWeights::builtinError()
{
    return builtinSet().error;
}
