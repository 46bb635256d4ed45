#pragma once
#include <optional>

// --compare OLD_BUILD [--rounds N]: runs this bench program and the one of the same name in
// OLD_BUILD/bench alternately (N rounds, default 3, the order swapped every round, so that a drift in the
// machine's load hits both alike) and prints each table row's medians next to each other with the ratio
// new / old. A table row is "| label | value | ...": the numbers of its value column are compared.
// Returns the exit status when the arguments ask for it, nothing otherwise. `measured` names what the
// values are, for the title.
std::optional<int> compareIfAsked (int argc, char** argv, const char* measured);
