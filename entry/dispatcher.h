#pragma once
// The module's entry: the command table that runs one screen per command word.
#include <cstddef>
#include <cstdint>

#include "common/compark.h"
#include "common/module_protocol.h"

namespace qz {

// The screens the command words open. The screens' libraries fill the table; an empty
// entry means the screen is not part of this build and its words answer -1. Every entry
// takes the host context block of the call.
struct ScreenEntries {
  // block: 150-byte packed position record; kind 1 staffing table, 2 workers, 3 let the user choose.
  int (*RunStaffingTable)(compark& host, uint8_t* block, uint8_t kind, uint8_t access, uint8_t option) = nullptr;
  // header: the caller's scratch buffer that receives the chosen document's header.
  int (*RunIndexDocuments)(compark& host, uint8_t* header, int reserved) = nullptr;
  int (*RunArchiveTransfer)(compark& host) = nullptr;
  // block: 427-byte chosen-row record; kind 0 general, 1 specialists, 2 workers; date a TDateTime.
  int (*RunArrangement)(compark& host, uint8_t* block, uint8_t kind, uint8_t switch1, uint8_t switch2, uint8_t switch3,
                        double date) = nullptr;
};

ScreenEntries& screenEntries();

// main_dll: starts the record-file library and runs the command word of slot 1 on the host
// context. Slots are pointer-sized; slotCount is not read. An exception of a screen is shown
// as one Russian message and answered with -1: nothing escapes the entry.
int dispatch(compark* host, int32_t slotCount, intptr_t* commandBlock);

}  // namespace qz
