/*
 * Maps the command word in slot 1 to a registered screen entry and answers with its result, or -1
 * for an unknown word or an absent staffing, index or archive screen. Some words build a fresh
 * zero-filled block carrying the department; others pass on the caller's block from slot 2 and
 * options from later slots. Guards save host fields (the working date, the htr mode) and restore
 * them when the call ends, also by an exception.
 */
#include "entry/dispatcher.h"

#include <array>
#include <cstring>
#include <vector>

#include "common/module_context.h"
#include "fam/fam.h"

namespace qz {
namespace {

// A zero-filled screen block whose first 16-bit field is the low 16 bits of the department.
std::vector<uint8_t> newBlock(std::size_t size, const compark& h) {
  // Example: deptCode 0x12345 keeps 0x2345, stored low byte first as 0x45, 0x23.
  std::vector<uint8_t> block(size, 0);
  const auto dept = static_cast<uint16_t>(static_cast<uint32_t>(h.deptCode) & 0xFFFFu);
  block[0] = static_cast<uint8_t>(dept & 0xFF);
  block[1] = static_cast<uint8_t>(dept >> 8);
  return block;
}

// These slots carry the option value itself, not a pointer to it.
uint8_t lowByte(intptr_t slot) {
  return static_cast<uint8_t>(static_cast<uintptr_t>(slot) & 0xFF);
}
// Here the slot holds the address of a byte.
uint8_t byteAt(intptr_t slot) {
  return *reinterpret_cast<const uint8_t*>(slot);
}
uint8_t* blockAt(intptr_t slot) {
  return reinterpret_cast<uint8_t*>(slot);
}

// Puts the host's working date back when the arrangement returns, also by an exception.
class WorkDateGuard {
 public:
  explicit WorkDateGuard(compark& h) : h_(h), date_(h.workDate) { std::memcpy(parts_, h.workDateParts, sizeof parts_); }
  ~WorkDateGuard() {
    h_.workDate = date_;
    std::memcpy(h_.workDateParts, parts_, sizeof parts_);
  }

 private:
  compark& h_;
  double date_;
  uint16_t parts_[3];
};

class HtrModeGuard {
 public:
  explicit HtrModeGuard(compark& h) : h_(h), mode_(h.htrMode) {}
  ~HtrModeGuard() { h_.htrMode = mode_; }

 private:
  compark& h_;
  uint8_t mode_;
};

int staffing(uint8_t* block, uint8_t kind, uint8_t access, uint8_t option) {
  const auto run = screenEntries().RunStaffingTable;
  return run ? run(block, kind, access, option) : -1;
}

// The screen's return value is dropped: the word answers 0, also when no arrangement screen is
// registered.
int arrangement(compark& h, uint8_t* block, uint8_t kind, uint8_t s1, uint8_t s2, uint8_t s3, double date) {
  const auto run = screenEntries().RunArrangement;
  if (!run) return 0;
  WorkDateGuard keep(h);
  run(block, kind, s1, s2, s3, date);
  return 0;
}

}  // namespace

ScreenEntries& screenEntries() {
  static ScreenEntries entries;
  return entries;
}

int dispatch(compark* h, int32_t /*slotCount*/, intptr_t* slots) {
  takeOverHost(h);
  // Makes sure the record-file registry exists before any screen uses it; the arguments are not
  // read.
  fam::_fmsc(2, 0);

  const char* word = slots ? reinterpret_cast<const char*>(slots[1]) : nullptr;
  if (!word || !h) return -1;
  const auto is = [word](const char* w) { return std::strcmp(word, w) == 0; };

  if (is(kModuleVersionWord)) return kModuleVersion;
  if (is("QORLA010") || is("QORLA011") || is("QORLA012")) {
    // QORLA010 lets the user choose (3), QORLA011 opens the staffing table (1), QORLA012 the
    // workers (2).
    const uint8_t kind = is("QORLA010") ? 3 : (is("QORLA011") ? 1 : 2);
    auto block = newBlock(kStaffingBlockSize, *h);
    return staffing(block.data(), kind, 1, 0);
  }
  if (is("HTOTZ")) {
    // The htr mode is 2 only for this call; the guard puts the caller's value back afterwards.
    HtrModeGuard keep(*h);
    h->htrMode = 2;
    return staffing(blockAt(slots[2]), lowByte(slots[3]), lowByte(slots[4]), lowByte(slots[5]));
  }
  if (is("HT")) return staffing(blockAt(slots[2]), lowByte(slots[3]), lowByte(slots[4]), lowByte(slots[5]));
  if (is("QORLA020")) {
    const auto run = screenEntries().RunIndexDocuments;
    std::vector<uint8_t> scratch(kIndexHeaderBufferSize, 0);
    return run ? run(scratch.data(), 0) : -1;
  }
  if (is("QORLA01Z")) {
    const auto run = screenEntries().RunArchiveTransfer;
    return run ? run(h) : -1;
  }
  if (is("QORLA030") || is("QORLA031") || is("QORLA032")) {
    const uint8_t kind = is("QORLA030") ? 0 : (is("QORLA031") ? 1 : 2);
    auto block = newBlock(kArrangementBlockSize, *h);
    return arrangement(*h, block.data(), kind, 1, 0, 0, h->workDate);
  }
  if (is("QORLA030L")) {
    int32_t day = 0;
    // Slot 6 points to a 32-bit day number; 0 means the host's working date, any other value is
    // used as the TDateTime day.
    std::memcpy(&day, reinterpret_cast<const void*>(slots[6]), sizeof day);
    const double date = day == 0 ? h->workDate : static_cast<double>(day);
    // Unlike HT, slots 3 to 5 are dereferenced as byte pointers, and the third switch is fixed at
    // 1.
    return arrangement(*h, blockAt(slots[2]), byteAt(slots[3]), byteAt(slots[4]), byteAt(slots[5]), 1, date);
  }
  return -1;
}

}  // namespace qz
