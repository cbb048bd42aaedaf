#pragma once
// The module's entry: the command table that runs one screen per command word.
#include <cstddef>
#include <cstdint>

#include "common/compark.h"
#include "common/module_protocol.h"

namespace qz {

constexpr std::size_t kStaffingBlockSize = 150;
constexpr std::size_t kArrangementBlockSize = 427;
constexpr std::size_t kIndexHeaderBufferSize = 4096;

// The screens the command words open. The screens' libraries fill the table; an empty
// entry means the screen is not part of this build and its words answer -1.
struct ScreenEntries {
  // block: 150-byte packed position record; kind 1 staffing table, 2 workers, 3 let the user choose.
  int (*RunStaffingTable)(uint8_t* block, uint8_t kind, uint8_t access, uint8_t option) = nullptr;
  // header: the caller's scratch buffer that receives the chosen document's header.
  int (*RunIndexDocuments)(uint8_t* header, int reserved) = nullptr;
  int (*RunArchiveTransfer)(compark* host) = nullptr;
  // block: 427-byte chosen-row record; kind 0 general, 1 specialists, 2 workers; date a TDateTime.
  int (*RunArrangement)(uint8_t* block, uint8_t kind, uint8_t switch1, uint8_t switch2, uint8_t switch3,
                        double date) = nullptr;
};

ScreenEntries& screenEntries();

// main_dll: takes over the host context, starts the record-file library and runs the
// command word of slot 1. Slots are pointer-sized; slotCount is not read.
int dispatch(compark* host, int32_t slotCount, intptr_t* commandBlock);

}  // namespace qz
