#pragma once
// The choosers of the sibling modules that take more than a code: the pay system ("NORVA" "SPRANY"
// over ZPKOP with the title "Система оплаты") and the four cost-allocation codes ("NORVA" "SPRKBU"
// over ZPCOT). Each returns the sibling's result; on siblings::kChosen the choice is written back.
#include <cstdint>
#include <string>

#include "common/module_protocol.h"
#include "common/screen_context.h"

namespace qz::codes {

// `choice.code` holds the current pay system on entry.
int choosePaySystem(const ScreenContext& ctx, siblings::CodeChoice& choice);
// `codes` holds the current codes on entry.
int chooseCostCodes(const ScreenContext& ctx, siblings::CostCodes& codes);
// A department of the organisation tree ("NORVA" "KPN2"). The tree lists employees under their
// departments and the sibling cannot leave them out: an employee chosen is refused with a message
// and nothing is chosen. `code` holds the current department on entry; on kChosen the chosen one
// and `name` its name (UTF-8).
int chooseDepartment(const ScreenContext& ctx, int32_t& code, std::string& name);

}  // namespace qz::codes
