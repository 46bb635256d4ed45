#pragma once

#include <vector>

// A colour lookup table of float RGB entries, each component in 0..1, in table order.
struct ColourMap
{
    struct Entry
    {
        float r, g, b;
    };

    std::vector<Entry> colours;
    int numColours = 0;
};

// Appends the 256 entries of the magma map (dark to light) and sets numColours.
void fillMagmaColourMap (ColourMap& map);
