#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class DecodedWeights;

// The weights of every layer of a FrameNetwork in the layout the layers read: for the literal of a
// layer's weights, its tap matrices one after the other (inputs x outputs each, column-major); for a
// bias literal, its values. Read-only once built, so that every network built from one set, on any
// thread, reads the same copy instead of holding its own (about 12 MB).
class NetworkWeights
{
public:
    // Arranges every literal of a decoded set. A literal whose value count does not fit its tensor
    // throws WeightLiteralError naming that literal.
    explicit NetworkWeights (const DecodedWeights& decoded);

    NetworkWeights (const NetworkWeights&) = delete;
    NetworkWeights& operator= (const NetworkWeights&) = delete;

    // The arranged values of literal `index` (each starts on a cache line of its own).
    const float* tensor (int index) const noexcept { return storage.data() + offsets[(std::size_t)index]; }

    // The built-in set, arranged on the first call in the process (concurrent first callers wait for
    // the one arrangement) and kept until the process ends; null when the built-in literals are
    // unusable, with the reason in builtinError().
    static std::shared_ptr<const NetworkWeights> builtin();
    static const std::string& builtinError();

private:
    std::vector<float> storage;
    std::vector<std::size_t> offsets; // where each literal's tensor starts in storage

    template <int I, int O, int K> void arrangeLayer (const DecodedWeights& decoded, int index);
};
