/*
 * Converts text between UTF-8 and Windows-1251. kHigh gives the code point of each byte from 0x80
 * up, and reverseTable() inverts it for the way back. ASCII bytes pass through unchanged in both
 * directions. decodeUtf8 and appendUtf8 do the UTF-8 side, and the same decoder defines what
 * counts as one character in win1251Length and utf8Left. That is why both agree with the
 * one-byte-per-character output of utf8ToWin1251.
 */
#include "text/win1251.h"

#include <array>
#include <cstdint>
#include <unordered_map>

namespace text {
namespace {

// Unicode code points of the bytes 0x80..0xFF; 0 where the code page has no character.
constexpr std::array<char32_t, 128> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Built once, on the first call, from kHigh. Entries of 0 are skipped, so no high byte is ever
// produced for a character the code page lacks. emplace keeps the first byte if a code point
// appeared twice.
const std::unordered_map<char32_t, unsigned char>& reverseTable() {
  static const auto table = [] {
    std::unordered_map<char32_t, unsigned char> m;
    // Index i stands for byte 0x80 + i, so entry 0 maps back to 0x80 and entry 127 to 0xFF.
    for (std::size_t i = 0; i < kHigh.size(); ++i)
      if (kHigh[i] != 0) m.emplace(kHigh[i], static_cast<unsigned char>(0x80 + i));
    return m;
  }();
  return table;
}

// Decodes one UTF-8 sequence at s[i]; malformed bytes decode as U+FFFD one at a time.
char32_t decodeUtf8(std::string_view s, std::size_t& i) {
  // Advances i past what it consumed: 1 to 4 bytes for a complete sequence, exactly 1 otherwise.
  // For example, D0 90 gives ((0xD0 & 0x1F) << 6) | (0x90 & 0x3F) = 0x400 | 0x10 = U+0410.
  const auto b0 = static_cast<unsigned char>(s[i]);
  // Checks the bound before reading, so a sequence cut off at the end of the text fails here
  // instead of reading past it.
  auto cont = [&](std::size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  auto at = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  if ((b0 & 0xE0) == 0xC0 && cont(1)) {
    char32_t c = ((b0 & 0x1F) << 6) | at(1);
    i += 2;
    return c;
  }
  if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    char32_t c = ((b0 & 0x0F) << 12) | (at(1) << 6) | at(2);
    i += 3;
    return c;
  }
  if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    char32_t c = ((b0 & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
    i += 4;
    return c;
  }
  // A lead byte without enough continuation bytes, or a stray continuation byte, lands here. Only
  // that one byte is skipped, and the following bytes are tried afresh.
  ++i;
  return 0xFFFD;
}

// Emits 1 to 4 bytes by range. For example, U+0416 (below 0x800) becomes 0xC0 | 0x10 = D0, then
// 0x80 | 0x16 = 96.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string utf8ToWin1251(std::string_view utf8) {
  std::string out;
  // Each UTF-8 character yields exactly one output byte, so the output is never longer than the
  // input.
  out.reserve(utf8.size());
  const auto& rev = reverseTable();
  for (std::size_t i = 0; i < utf8.size();) {
    // Skips the decoder for ASCII, the most common case.
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      out += utf8[i++];
      continue;
    }
    const char32_t c = decodeUtf8(utf8, i);
    // А..я and Ё ё, the bulk of every text, map directly.
    if (c >= 0x0410 && c <= 0x044F) {
      // The 64 letters map in order. For example, U+0410 becomes 0xC0, and U+044F becomes 0xC0 +
      // 0x3F = 0xFF.
      out += static_cast<char>(0xC0 + (c - 0x0410));
      continue;
    }
    if (c == 0x0401 || c == 0x0451) {
      out += static_cast<char>(c == 0x0401 ? 0xA8 : 0xB8);
      continue;
    }
    const auto it = rev.find(c);
    // Characters missing from the table become '?'. So does each malformed byte, since it decodes
    // to U+FFFD. The output stays one byte per decoded character.
    out += it == rev.end() ? '?' : static_cast<char>(it->second);
  }
  return out;
}

std::string win1251ToUtf8(std::string_view cp1251) {
  std::string out;
  // High bytes grow to two or three UTF-8 bytes, so twice the input size is only a first guess for
  // the buffer.
  out.reserve(cp1251.size() * 2);
  for (const char ch : cp1251) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
      continue;
    }
    // b is at least 0x80 here, so b - 0x80 is between 0 and 127 and stays inside kHigh.
    const char32_t c = kHigh[b - 0x80];
    appendUtf8(out, c == 0 ? U'?' : c);
  }
  return out;
}

std::size_t win1251Length(std::string_view utf8) {
  std::size_t n = 0;
  // Counts characters the way utf8ToWin1251 consumes them, so the result equals that function's
  // output size, malformed bytes included.
  for (std::size_t i = 0; i < utf8.size(); ++n) decodeUtf8(utf8, i);
  return n;
}

std::string utf8Left(std::string_view utf8, std::size_t count) {
  std::size_t i = 0;
  // Stops after count decoded characters or at the end of the text. A well-formed sequence is
  // never split, and count 0 gives an empty string.
  for (std::size_t n = 0; n < count && i < utf8.size(); ++n) decodeUtf8(utf8, i);
  return std::string(utf8.substr(0, i));
}

}  // namespace text
