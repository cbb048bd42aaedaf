// The module's one export. The host and the sibling calls look it up as "_main_dll".
#include "arrangement/arrangement_screen.h"
#include "arrangement/index_list_variant.h"
#include "entry/dispatcher.h"
#include "indexation/index_documents_screen.h"
#include "staffing/archive_screen.h"
#include "staffing/staffing_table_screen.h"

namespace {
// The screens of this build, entered once when the module is loaded.
const bool screensRegistered = [] {
  qz::screenEntries().RunStaffingTable = &qz::staffing::RunStaffingTable;
  qz::screenEntries().RunArchiveTransfer = &qz::staffing::RunArchiveTransfer;
  qz::screenEntries().RunIndexDocuments = &qz::indexation::RunIndexDocuments;
  qz::screenEntries().RunArrangement = &qz::arrangement::RunArrangement;
  qz::arrangement::registerIndexListVariant();
  return true;
}();
}  // namespace

extern "C" __attribute__((visibility("default"))) int main_dll(qz::compark* host, int32_t slotCount,
                                                               intptr_t* commandBlock) __asm__("_main_dll");

extern "C" int main_dll(qz::compark* host, int32_t slotCount, intptr_t* commandBlock) {
  return qz::dispatch(host, slotCount, commandBlock);
}
