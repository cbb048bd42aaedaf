/*
 * Turns an exception into one Russian message text and shows it in a box. reportCurrentFailure
 * rethrows the active exception so describeFailure can classify it by type, and it keeps a generic
 * line for exceptions not derived from std::exception.
 */
#include "common/failure.h"

#include "db/error.h"
#include "messages/messages.h"

namespace qz {

std::string describeFailure(const std::exception& e) {
  if (dynamic_cast<const Failure*>(&e)) return e.what();
  if (const auto* dbe = dynamic_cast<const db::Error*>(&e)) {
    if (dbe->isLockConflict()) return failureText(e);
    if (dbe->isUnavailable()) return std::string("База данных недоступна.\n") + e.what();
    return std::string("Ошибка базы данных.\n") + e.what();
  }
  return std::string("Внутренняя ошибка модуля.\n") + e.what();
}

void reportCurrentFailure() {
  std::string text = "Внутренняя ошибка модуля.";
  try {
    // Rethrows the exception being handled; called outside a catch block, this ends the program
    // through std::terminate.
    throw;
  } catch (const std::exception& e) { text = describeFailure(e); } catch (...) {
  }
  try {
    ShowBox(1, nullptr, text);
  } catch (...) {
    // Nothing is left to tell the user with.
  }
}

}  // namespace qz
