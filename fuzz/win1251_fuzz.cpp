// The Windows-1251 conversion both ways, on arbitrary bytes taken once as Windows-1251 and once as
// UTF-8 (valid or not).
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "text/win1251.h"

namespace {

// The one byte of the code page without a character.
constexpr unsigned char kUnmapped = 0x98;

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool strictUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    char32_t c = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      n = 1;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      n = 2;
      c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      n = 3;
      c = b & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = c << 6 | (t & 0x3F);
    }
    static constexpr char32_t kShortest[4] = {0, 0x80, 0x800, 0x10000};
    if (c < kShortest[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

std::size_t count(std::string_view s, char c) {
  std::size_t n = 0;
  for (const char x : s) n += x == c;
  return n;
}

void checkWin1251(std::string_view cp) {
  const std::string utf8 = text::win1251ToUtf8(cp);
  FUZZ_CHECK(strictUtf8(utf8));
  FUZZ_CHECK(text::win1251Length(utf8) == cp.size());
  // Back to the same bytes, but for the byte without a character, which comes back as '?'.
  std::string expected(cp);
  for (char& c : expected)
    if (static_cast<unsigned char>(c) == kUnmapped) c = '?';
  FUZZ_CHECK(text::utf8ToWin1251(utf8) == expected);
}

void checkUtf8(std::string_view utf8, std::size_t left) {
  const std::string cp = text::utf8ToWin1251(utf8);
  const std::size_t length = text::win1251Length(utf8);
  FUZZ_CHECK(cp.size() == length);
  FUZZ_CHECK(cp.find(static_cast<char>(kUnmapped)) == std::string::npos);
  // What came out of UTF-8 goes there and back unchanged.
  FUZZ_CHECK(text::utf8ToWin1251(text::win1251ToUtf8(cp)) == cp);
  // Valid UTF-8 of the code page's characters only (no '?' made) comes back as it was.
  if (strictUtf8(utf8) && count(cp, '?') == count(utf8, '?')) FUZZ_CHECK(text::win1251ToUtf8(cp) == utf8);

  // The first characters: a prefix that converts to a prefix.
  const std::string head = text::utf8Left(utf8, left);
  FUZZ_CHECK(utf8.substr(0, head.size()) == head);
  FUZZ_CHECK(text::win1251Length(head) == std::min(left, length));
  FUZZ_CHECK(cp.substr(0, std::min(left, length)) == text::utf8ToWin1251(head));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::size_t left = input.byte();
  const std::string bytes = input.rest();
  checkWin1251(bytes);
  checkUtf8(bytes, left);
  return 0;
}
