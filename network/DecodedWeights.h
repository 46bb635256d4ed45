#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// The float values of a set of weight literals, decoded once: every literal's values in index order,
// read-only after construction. A NetworkWeights set arranges the networks' tensors from it.
class DecodedWeights
{
public:
    // Decodes every literal. A set that does not hold exactly 616 literals throws WeightLiteralError
    // (index -1); whether each literal fits its tensor is checked where NetworkWeights arranges it.
    explicit DecodedWeights (const std::vector<std::string_view>& literals);

    std::size_t numLiterals() const noexcept { return offsets.size() - 1; }
    // The values of literal `index` and their count.
    const float* values (std::size_t index) const noexcept { return data.data() + offsets[index]; }
    std::size_t count (std::size_t index) const noexcept { return offsets[index + 1] - offsets[index]; }

private:
    std::vector<float> data;
    std::vector<std::size_t> offsets; // numLiterals + 1 entries
};
