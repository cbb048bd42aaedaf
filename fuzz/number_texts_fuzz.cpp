// LSIXS and SLIXS over every number type (and a few codes that are none) with arbitrary field
// bytes, widths, decimals and texts.
//
// Input: type, decimals, width, field width, mode (shared buffer, alignment), group character,
// eight bytes of field value, then the text that SLIXS reads.
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "messages/messages.h"
#include "records/fields.h"

namespace {

using namespace qz;
using Field = std::vector<std::uint8_t>;

constexpr std::array<int, 16> kTypes = {
    num_type::kInt8,
    num_type::kInt16,
    num_type::kInt32,
    num_type::kDouble,
    num_type::kMinutes,
    num_type::kUInt8,
    num_type::kUInt16,
    num_type::kUInt32,
    num_type::kInt16 + num_type::kReversed,
    num_type::kInt32 + num_type::kReversed,
    num_type::kUInt16 + num_type::kReversed,
    num_type::kUInt32 + num_type::kReversed,
    // No number types.
    0,
    3,
    num_type::kReversed,
    num_type::kDouble + num_type::kReversed,
};
constexpr std::size_t kNumberTypes = 12;

std::size_t widthOfType(int type) {
  switch (type & 0xFF) {
    case num_type::kInt8:
      return 1;
    case num_type::kInt16:
    case num_type::kMinutes:
      return 2;
    case num_type::kInt32:
      return 4;
    default:
      return 8;
  }
}

// The field's integer, read independently of the library: low byte first unless reversed.
std::int64_t integerOf(int type, const Field& f) {
  const std::size_t n = widthOfType(type);
  const bool reversed = type & num_type::kReversed;
  std::uint64_t u = 0;
  for (std::size_t i = 0; i < n; ++i) u |= std::uint64_t{f[reversed ? n - 1 - i : i]} << (8 * i);
  const bool isSigned = (type & 0x100) == 0;
  if (isSigned && n < 8 && (u >> (8 * n - 1)) != 0) return static_cast<std::int64_t>(u) - (std::int64_t{1} << (8 * n));
  return static_cast<std::int64_t>(u);
}

std::int64_t lowestOf(int type) {
  if (type & 0x100) return 0;
  return type == num_type::kMinutes ? INT16_MIN : -(std::int64_t{1} << (8 * widthOfType(type) - 1));
}

std::int64_t highestOf(int type) {
  if (type & 0x100) return (std::int64_t{1} << (8 * widthOfType(type))) - 1;
  return (std::int64_t{1} << (8 * widthOfType(type) - 1)) - 1;
}

// Small signed numbers, and now and then one far out of any field's reach.
int sizeFrom(std::uint8_t b) {
  switch (b) {
    case 0x7F:
      return 3001;
    case 0x7E:
      return 320;
    case 0x7D:
      return INT_MAX;
    case 0x80:
      return INT_MIN;
    default:
      return static_cast<std::int8_t>(b);
  }
}

bool numberType(int type) {
  for (std::size_t i = 0; i < kNumberTypes; ++i)
    if (kTypes[i] == type) return true;
  return false;
}

struct Shown {
  bool made = false;  // a field of a number type, with room for a character
  std::string text;   // the field up to its terminating zero (all of it when centred)
  bool stars = false;
};

// LSIXS into a heap field of exactly outWidth bytes (or the shared buffer): what it shows.
Shown show(int type, const Field& value, int outWidth, bool shared, int align, int width, int decimals, char group) {
  const bool number = numberType(type);
  messages::clearLog();
  std::vector<char> out(outWidth > 0 ? static_cast<std::size_t>(outWidth) : 1, '\x5A');
  char* field = LSIXS(type, shared ? nullptr : out.data(), outWidth, align, value.data(), width, decimals, group);
  FUZZ_CHECK(field == (shared ? resultBuffer() : out.data()));
  FUZZ_CHECK(messages::loggedTexts() ==
             (number ? std::vector<std::string>{} : std::vector<std::string>{"LSIXS: Неверный тип переменной"}));
  messages::clearLog();

  std::size_t size = outWidth > 0 ? static_cast<std::size_t>(outWidth) : 0;
  if (shared) {
    size = std::min<std::size_t>(size, kResultBufferSize - 1);
    // The shared buffer keeps a terminating zero after a field one byte wider at most.
    FUZZ_CHECK(field[kResultBufferSize - 1] == '\0');
    if (size > 0 && type == num_type::kMinutes && align == -1) ++size;
  } else if (outWidth <= 0) {
    FUZZ_CHECK(out[0] == '\x5A');
    return {};
  }
  if (!number) {
    for (std::size_t i = 0; i < size; ++i) FUZZ_CHECK(field[i] == '\0');
    return {};
  }
  if (size == 0) return {};
  if (align <= 0) FUZZ_CHECK(std::memchr(field, '\0', size) != nullptr);

  Shown s;
  // A field too long for its text shows outWidth - 1 asterisks: none in a field of one byte.
  s.made = std::min<std::size_t>(static_cast<std::size_t>(outWidth), kResultBufferSize - 1) > 1;
  s.text.assign(field, strnlen(field, size));
  s.stars = !s.text.empty() && s.text[0] == '*';
  for (const char c : s.text) {
    const bool allowed = (c >= '0' && c <= '9') || std::strchr("-.: *nainf", c) != nullptr || c == group;
    FUZZ_CHECK(allowed);
  }
  return s;
}

// SLIXS into a heap field of exactly the type's width; the shared buffer gets the same.
int read(int type, const std::string& text, Field& field, int decimals) {
  field.resize(widthOfType(type));
  const Field before = field;
  messages::clearLog();
  const int result = SLIXS(type, text.c_str(), field.data(), decimals);
  const bool number = result != kSlixsBadType;
  FUZZ_CHECK(messages::loggedTexts() ==
             (number ? std::vector<std::string>{} : std::vector<std::string>{"SLIXS: Неверный тип переменной"}));
  messages::clearLog();
  FUZZ_CHECK(SLIXS(type, text.c_str(), nullptr, decimals) == result);
  if (!number) {
    FUZZ_CHECK(field == before);
    messages::clearLog();
    return result;
  }
  FUZZ_CHECK(result == 0 || result == kSlixsOutOfRange);
  FUZZ_CHECK(std::memcmp(resultBuffer(), field.data(), field.size()) == 0);
  return result;
}

// A field's text read back gives the field. Exact for the integer types up to 15 decimals (the
// digits a double carries); minutes only with their 2 decimals; a double shown is the nearest
// double to its text, which shows the same. SLIXS looks at 300 bytes of a text only.
void checkShowsBack(int type, const Field& value, const Shown& shown, int outWidth, bool shared, int align, int width,
                    int decimals, char group) {
  if (!shown.made || shown.stars || shown.text.size() > 300 || (group != '\0' && group != ' ')) return;
  if (type == num_type::kDouble) {
    const double x = bytes::loadLeDouble(value.data());
    if (!std::isfinite(x)) return;
    Field back(8);
    FUZZ_CHECK(read(type, shown.text, back, 0) == 0);
    const double y = bytes::loadLeDouble(back.data());
    // Zero shows as nothing with neither width nor decimals, or with a negative width, where
    // -0.4 shows as "-0".
    if (y == 0 && (width < 0 || (width == 0 && decimals <= 0))) return;
    const Shown again = show(type, back, outWidth, shared, align, width, decimals, group);
    FUZZ_CHECK(again.text == shown.text);
    return;
  }
  if (decimals > 15) return;
  if (type == num_type::kMinutes && decimals != 2) return;
  Field back(widthOfType(type), 0xEE);
  FUZZ_CHECK(read(type, shown.text, back, decimals) == 0);
  FUZZ_CHECK(back == value);
}

void checkRead(int type, const std::string& text, const Field& before, int decimals) {
  Field field = before;
  const int result = read(type, text, field, decimals);
  if (result == kSlixsBadType || type == num_type::kDouble) {
    if (type == num_type::kDouble) FUZZ_CHECK(std::isfinite(bytes::loadLeDouble(field.data())));
    return;
  }
  const std::int64_t v = integerOf(type, field);
  if (result == kSlixsOutOfRange) {
    if (type == num_type::kMinutes) {
      FUZZ_CHECK(v == INT16_MIN || v == INT16_MAX);
    } else {
      FUZZ_CHECK(v == lowestOf(type) || v == highestOf(type));
    }
  }

  // Plain digits: the value they write, scaled by the decimals.
  const std::string typed = text.c_str();
  const bool negative = !typed.empty() && typed[0] == '-';
  const std::string digits = typed.substr(negative ? 1 : 0);
  if (type != num_type::kMinutes && !digits.empty() && digits.size() <= 9 &&
      digits.find_first_not_of("0123456789") == std::string::npos && decimals >= 0 && decimals <= 6) {
    std::int64_t expected = std::stoll(digits);
    for (int i = 0; i < decimals; ++i) expected *= 10;
    if (negative) expected = -expected;
    const std::int64_t clamped = std::max(lowestOf(type), std::min(highestOf(type), expected));
    FUZZ_CHECK(v == clamped);
    FUZZ_CHECK((result == 0) == (clamped == expected));
  }

  // Shown and read again: the same field.
  if (decimals < 0 || decimals > 15 || (type == num_type::kMinutes && decimals != 2)) return;
  const Shown shown = show(type, field, 64, false, 0, 0, decimals, '\0');
  FUZZ_CHECK(!shown.stars);
  Field back(widthOfType(type), 0xEE);
  FUZZ_CHECK(read(type, shown.text, back, decimals) == 0);
  FUZZ_CHECK(back == field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  messages::ScriptedScope scripted;
  fuzz::Input input(data, size);
  const int type = kTypes[input.byte() % kTypes.size()];
  const int decimals = sizeFrom(input.byte());
  const int width = sizeFrom(input.byte());
  const std::uint8_t widthByte = input.byte();
  const int outWidth = widthByte == 0xFF ? 4000 : widthByte;
  const std::uint8_t mode = input.byte();
  const bool shared = mode & 1;
  const int align = (mode >> 1) % 3 - 1;
  const std::uint8_t groupByte = input.byte();
  const char group = groupByte == 1 ? ' ' : static_cast<char>(groupByte);
  Field value(8);
  for (auto& b : value) b = input.byte();
  const std::string text = input.rest();

  // The value lies in a heap field of exactly the type's width, so a read past it is caught.
  Field typed(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(widthOfType(type)));
  const Shown shown = show(type, typed, outWidth, shared, align, width, decimals, group);
  checkShowsBack(type, typed, shown, outWidth, shared, align, width, decimals, group);
  checkRead(type, text, typed, decimals);
  FUZZ_CHECK(messages::log().empty());
  return 0;
}
