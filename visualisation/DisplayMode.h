#pragma once

// The per-user setting that chooses the signal display: 1 spectrum in+out, 2 spectrum out, 3 the removed
// part, 4 waveform in+out, 5 hide the signal display, 6 hide both displays.
namespace DisplayMode
{
inline constexpr const char* settingKey = "visualization";
inline constexpr int defaultMode = 4;

// A stored value that no display knows (a hand-edited or newer settings file) reads as the default, so
// the display never stays blank.
inline constexpr int fromStored (int stored) noexcept
{
    return stored >= 1 && stored <= 6 ? stored : defaultMode;
}
} // namespace DisplayMode
