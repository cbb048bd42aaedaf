#pragma once
// Conversion between UTF-8 (code and tests) and Windows-1251 (databases, records).
#include <string>
#include <string_view>

namespace text {

// Characters with no Windows-1251 form become '?'.
std::string utf8ToWin1251(std::string_view utf8);
std::string win1251ToUtf8(std::string_view cp1251);

// Length in Windows-1251 bytes (one per character) of a UTF-8 text.
std::size_t win1251Length(std::string_view utf8);

// The first `count` characters of a UTF-8 text.
std::string utf8Left(std::string_view utf8, std::size_t count);

}  // namespace text
