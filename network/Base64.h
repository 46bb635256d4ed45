#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Decodes one weight literal (standard base64 of little-endian float32 values) and appends the values
// to `values`, after the elements it already holds. The first byte outside the base64 alphabet (the pad
// character, a line break, a space, anything else) ends the decoding; bits of an incomplete byte and
// bytes of an incomplete value are dropped. Reports no error.
void decodeBase64 (std::string_view text, std::vector<float>& values);

// Decodes the bytes of `text` (up to its first byte outside the alphabet) into `out`, writing at most
// `capacity` bytes, and returns the number of bytes the text decodes to (which may exceed `capacity`).
std::size_t decodeBase64Bytes (std::string_view text, std::uint8_t* out, std::size_t capacity);

// Number of float values that decodeBase64 would append for `text`.
std::size_t base64ValueCount (std::string_view text);
