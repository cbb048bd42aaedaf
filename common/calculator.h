#pragma once
// The external calculator QZCalc (utl/ beside the host program). "Its window found by caption"
// is a QLocalServer named after the caption "Калькулятор"; the value record goes through the
// shared memory "TervanQZCalcMem". The host block given says whether
// the calculator is on (calcState) and names the memory (calcMapping).
//
// The calculator's socket takes line commands and answers each with one line:
//   "value" - read the record from the shared memory and take its value; answers the display text
//   "display" - answers the display text
//   "quit" - stops listening, answers "bye" and quits
// Record flags: bit 4 set means a value from the host; with bit 1 (Ctrl held) the value is added
// to the display, without it the value replaces the display.
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>

#if defined(__unix__)
#include <unistd.h>
#endif

class QSharedMemory;

namespace qz {

class compark;

bool FindCalc();                 // true when the calculator is running and answers
bool StartCalc();                // starts it unless it runs; false (after the message) when it cannot start
void CloseCalc();                // asks a running calculator to quit
void ToggleCalc(compark& host);  // starts or stops it by host.calcState
// Writes the 16-byte record (16, flags, value) into the mapping and tells the calculator.
// A text that is not a number (blanks and a decimal comma allowed) sends nothing.
void SendToCalc(const compark& host, const std::string& value, int flags);

// Folder of the host executable: $QZ_HOST_DIR when set (tests, relocated installs), else the
// running application's folder, else the folder of /proc/self/exe. No trailing separator.
std::string hostProgramDir();

// The host's side of the calculator's shared memory. The block's calcMapping holds a text
// handle with the memory's name while this object lives.
class CalcMapping {
 public:
  ~CalcMapping();
  CalcMapping(const CalcMapping&) = delete;
  CalcMapping& operator=(const CalcMapping&) = delete;

 private:
  friend std::unique_ptr<CalcMapping> createCalcMapping(compark& block);
  CalcMapping(compark& block, std::unique_ptr<QSharedMemory> memory);
  compark& block_;
  std::unique_ptr<QSharedMemory> memory_;
};

// Creates (or, after a crashed host, reuses) the memory and enters it in the block; null when the
// block has no registry or the memory cannot be had.
std::unique_ptr<CalcMapping> createCalcMapping(compark& block);

namespace calc {

inline constexpr const char* kCaption = "Калькулятор";
inline constexpr const char* kMemoryName = "TervanQZCalcMem";
inline constexpr const char* kProgram = "utl/QZCalc";
inline constexpr uint32_t kRecordSize = 16;
inline constexpr uint32_t kFlagFromHost = 4;
inline constexpr uint32_t kFlagCtrl = 1;

// The local-socket name: the caption's UTF-8 bytes in hex (a plain file name) plus the user id, so
// two users of one machine each reach their own calculator.
inline std::string serverName() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "qzcalc-";
  for (unsigned char c : std::string(kCaption)) {
    name += kHex[c >> 4];
    name += kHex[c & 15];
  }
#if defined(__unix__)
  name += "-" + std::to_string(::getuid());
#endif
  return name;
}

using Record = std::array<uint8_t, kRecordSize>;

// Little-endian: 32-bit size (16), 32-bit flags, the double's 64 bits.
inline Record encodeRecord(uint32_t flags, double value) {
  Record r{};
  const auto put = [&r](std::size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) r[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, kRecordSize, 4);
  put(4, flags, 4);
  put(8, std::bit_cast<uint64_t>(value), 8);
  return r;
}

// False when the record does not start with its size.
inline bool decodeRecord(const Record& r, uint32_t& flags, double& value) {
  const auto get = [&r](std::size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(r[at + i]) << (8 * i);
    return v;
  };
  if (get(0, 4) != kRecordSize) return false;
  flags = static_cast<uint32_t>(get(4, 4));
  value = std::bit_cast<double>(get(8, 8));
  return true;
}

}  // namespace calc
}  // namespace qz
