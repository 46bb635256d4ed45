#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The float values of a set of weight literals, decoded once: every literal's values in index order,
// read-only after construction. Networks copy their tensors from it; nothing decodes text again.
class DecodedWeights
{
public:
    // Decodes every literal. A set that does not hold exactly 616 literals throws WeightLiteralError
    // (index -1); whether each literal fits its tensor is checked where a network takes it.
    explicit DecodedWeights (const std::vector<std::string_view>& literals);

    std::size_t numLiterals() const noexcept { return offsets.size() - 1; }
    // The values of literal `index` and their count.
    const float* values (std::size_t index) const noexcept { return data.data() + offsets[index]; }
    std::size_t count (std::size_t index) const noexcept { return offsets[index + 1] - offsets[index]; }

    // The built-in literals, decoded on the first call in the process and shared by every network of
    // every instance from then on; null when they are unusable, with the reason in builtinError().
    static const DecodedWeights* builtin();
    static const std::string& builtinError();

private:
    std::vector<float> data;
    std::vector<std::size_t> offsets; // numLiterals + 1 entries
};
