/*
 * Opens the chooser dialogs of the "NORVA" sibling module through ctx->l_call. Arguments go in as
 * integer slots holding addresses, and the sibling writes its choice into the structure passed.
 * Texts go out in Windows-1251, and names that come back are converted to UTF-8.
 */
#include "codes/code_choosers.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "messages/messages.h"
#include "text/win1251.h"

namespace qz::codes {
namespace {

// Each argument slot carries an address as an integer.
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

int chooseDepartment(const ScreenContext& ctx, int32_t& code, std::string& name) {
  int32_t node = code;
  siblings::KpnPerson person{};
  const int result = ctx->l_call("NORVA", "KPN2", {slot(&node), slot(&person)});
  // Any result other than kChosen is returned unchanged, and code and name are left as they were.
  if (result != siblings::kChosen) return result;
  // A nonzero tab number means the tree node chosen is an employee, not a department.
  if (person.tn != 0) {
    ShowBox(1, nullptr, "Выбран сотрудник, а нужно подразделение.\nВыберите подразделение.");
    return siblings::kCancelled;
  }
  code = node;
  // The name is read only up to the buffer's last byte, so a name that fills the buffer without a
  // terminator still stops inside it.
  name = text::win1251ToUtf8(std::string(person.name, strnlen(person.name, sizeof person.name - 1)));
  return siblings::kChosen;
}

}  // namespace qz::codes
