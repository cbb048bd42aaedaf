#pragma once
// The choosers of the sibling modules that take more than a code: the pay system ("NORVA" "SPRANY"
// over ZPKOP with the title "Система оплаты") and the four cost-allocation codes ("NORVA" "SPRKBU"
// over ZPCOT). Each returns the sibling's result; on siblings::kChosen the choice is written back.
#include "common/module_protocol.h"
#include "common/screen_context.h"

namespace qz::codes {

// `choice.code` holds the current pay system on entry.
int choosePaySystem(const ScreenContext& ctx, siblings::CodeChoice& choice);
// `codes` holds the current codes on entry.
int chooseCostCodes(const ScreenContext& ctx, siblings::CostCodes& codes);

}  // namespace qz::codes
