#include "codes/code_choosers.h"

#include <cstdint>
#include <string>

#include "text/win1251.h"

namespace qz::codes {
namespace {

intptr_t slot(const void* p) {
  return reinterpret_cast<intptr_t>(p);
}

}  // namespace

int choosePaySystem(const ScreenContext& ctx, siblings::CodeChoice& choice) {
  static const char code[] = "K";
  static const char name[] = "N";
  static const char table[] = "ZPKOP";
  const std::string title = text::utf8ToWin1251("Система оплаты");
  return ctx->l_call("NORVA", "SPRANY", {slot(code), slot(name), slot(table), 0, slot(title.c_str()), slot(&choice)});
}

int chooseCostCodes(const ScreenContext& ctx, siblings::CostCodes& codes) {
  static const char table[] = "ZPCOT";
  return ctx->l_call("NORVA", "SPRKBU", {slot(table), slot(&codes)});
}

}  // namespace qz::codes
