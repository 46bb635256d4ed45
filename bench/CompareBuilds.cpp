/*
 * Runs this bench binary and its namesake from another build in turns, and prints their medians
 * side by side. compareIfAsked finds the arguments, and compare drives the rounds. runAndParse and
 * numbersIn turn each printed table line into a label, its numbers and a unit. Values are gathered
 * per binary, label and number position.
 */
#include "CompareBuilds.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace
{
// --compare: the numbers of one table row, as printed in its value column.
std::vector<double> numbersIn (const std::string& text)
{
    // Scans left to right and takes a number only where it starts with a digit, '-' or '.'. Any
    // other character is stepped over, so '1.2 / 3.4 ms' gives {1.2, 3.4}.
    std::vector<double> numbers;
    const char* p = text.c_str();
    while (*p != 0)
    {
        char* end = nullptr;
        const double v = std::strtod (p, &end);
        if (end != p && (std::isdigit ((unsigned char)*p) || *p == '-' || *p == '.'))
        {
            numbers.push_back (v);
            p = end;
        }
        else
            ++p;
    }
    return numbers;
}

std::string trimmed (const std::string& s)
{
    const auto a = s.find_first_not_of (' ');
    const auto b = s.find_last_not_of (' ');
    return a == std::string::npos ? std::string() : s.substr (a, b - a + 1);
}

struct ParsedRow
{
    std::string unit;
    std::vector<double> numbers;
};

// Runs a bench binary and reads its table: row label -> numbers of the value column, in row order.
std::vector<std::pair<std::string, ParsedRow>> runAndParse (const std::string& binary)
{
    std::vector<std::pair<std::string, ParsedRow>> rows;
    // The path is single-quoted for the shell and stderr is discarded, so only stdout is read; a
    // failed popen gives no rows.
    FILE* pipe = popen (("'" + binary + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return rows;
    char line[4096];
    while (std::fgets (line, sizeof line, pipe) != nullptr)
    {
        const std::string text (line);
        // Only lines beginning with '| ' count. The label runs to the first ' | ', and the value
        // runs from there to the next ' | ' or the line's end.
        if (text.rfind ("| ", 0) != 0)
            continue;
        const auto second = text.find (" | ", 2);
        if (second == std::string::npos)
            continue;
        const auto third = text.find (" | ", second + 3);
        const std::string label = trimmed (text.substr (2, second - 2));
        const std::string value = trimmed (
            text.substr (second + 3, third == std::string::npos ? std::string::npos : third - second - 3));
        ParsedRow row;
        row.numbers = numbersIn (value);
        // Drops the header row and rows whose value holds no number.
        if (row.numbers.empty() || label == "measure")
            continue;
        // The unit is whatever follows the last digit, so '1.2 / 3.4 ms' gives 'ms'.
        const auto unitStart = value.find_last_of ("0123456789");
        row.unit = trimmed (value.substr (unitStart + 1));
        rows.emplace_back (label, row);
    }
    pclose (pipe);
    return rows;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    // Takes the element at size / 2, the upper middle for even sizes: {1, 2, 3, 4} gives 3.
    return v[v.size() / 2];
}

std::string joined (const std::vector<double>& numbers, const char* format)
{
    std::string out;
    char buf[64];
    for (size_t i = 0; i < numbers.size(); ++i)
    {
        std::snprintf (buf, sizeof buf, format, numbers[i]);
        out += (i == 0 ? "" : " / ") + std::string (buf);
    }
    return out;
}

int compare (const std::string& oldBuild, int rounds, const char* measured)
{
    char self[4096] = {};
    // Reads the running binary's own path from Linux /proc; its file name picks the same-named
    // binary under OLD_BUILD/bench.
    const auto length = readlink ("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 1;
    const std::string newBinary (self, (size_t)length);
    const std::string oldBinary = oldBuild + "/bench/" + newBinary.substr (newBinary.find_last_of ('/') + 1);

    // label -> per binary (0 new, 1 old) -> per number -> one value per round
    std::vector<std::string> order;
    std::map<std::string, std::string> units;
    std::map<std::string, std::vector<std::vector<double>>> values[2];
    for (int r = 0; r < rounds; ++r)
    {
        // Alternate which one runs first, so that a drift in the machine's load hits both alike.
        for (int i = 0; i < 2; ++i)
        {
            // Round 0 runs this build first, round 1 the old build first, and so on.
            const int which = (r + i) % 2;
            std::fprintf (stderr, "round %d/%d: %s\n", r + 1, rounds,
                          which == 0 ? "this build" : "old build");
            for (auto& [label, row] : runAndParse (which == 0 ? newBinary : oldBinary))
            {
                // Labels keep the order in which either binary first printed them; the unit kept
                // is the last one read.
                if (std::find (order.begin(), order.end(), label) == order.end())
                    order.push_back (label);
                units[label] = row.unit;
                auto& slots = values[which][label];
                slots.resize (std::max (slots.size(), row.numbers.size()));
                for (size_t n = 0; n < row.numbers.size(); ++n)
                    slots[n].push_back (row.numbers[n]);
            }
        }
    }

    std::printf ("Quellar2 benchmarks, this build against %s: %s, medians of %d alternating runs of each\n\n",
                 oldBuild.c_str(), measured, rounds);
    std::printf ("| %-52s | %-24s | %-24s | %s\n", "measure", "this build", "old build", "this / old");
    std::printf ("|%s|%s|%s|------\n", std::string (54, '-').c_str(), std::string (26, '-').c_str(),
                 std::string (26, '-').c_str());
    for (const auto& label : order)
    {
        std::vector<double> med[2];
        for (int b = 0; b < 2; ++b)
            for (const auto& slot : values[b][label])
                med[b].push_back (slot.empty() ? 0.0 : median (slot));
        std::vector<double> ratio;
        for (size_t n = 0; n < std::min (med[0].size(), med[1].size()); ++n)
            ratio.push_back (med[1][n] != 0.0 ? med[0][n] / med[1][n] : 0.0);
        const std::string unit = " " + units[label];
        std::printf ("| %-52s | %-24s | %-24s | %s\n", label.c_str(),
                     med[0].empty() ? "-" : (joined (med[0], "%.3g") + unit).c_str(),
                     med[1].empty() ? "-" : (joined (med[1], "%.3g") + unit).c_str(),
                     ratio.empty() ? "-" : joined (ratio, "%.2f").c_str());
    }
    return 0;
}
} // namespace

std::optional<int> compareIfAsked (int argc, char** argv, const char* measured)
{
    // Stops before the last argument, so argv[i + 1], the old build, exists. --rounds is read only
    // right after it, and a count below 1 becomes 1.
    for (int i = 1; i + 1 < argc; ++i)
    {
        if (std::strcmp (argv[i], "--compare") == 0)
        {
            const int rounds =
                i + 3 < argc && std::strcmp (argv[i + 2], "--rounds") == 0 ? std::atoi (argv[i + 3]) : 3;
            return compare (argv[i + 1], std::max (rounds, 1), measured);
        }
    }
    return std::nullopt;
}
