/*
 * Builds the text of Failure, the error shown to the user, and words database errors for that
 * text.
 */
#include "data/unit_of_work.h"

namespace qz {
namespace {

// Heading and reason are joined by a newline; either stands alone when the other is empty.
std::string joined(const std::string& heading, const std::string& reason) {
  if (heading.empty()) return reason;
  return reason.empty() ? heading : heading + "\n" + reason;
}

}  // namespace

Failure::Failure(std::string heading, std::string table, std::string reason)
    : std::runtime_error(joined(heading, reason)),
      heading_(std::move(heading)),
      table_(std::move(table)),
      reason_(std::move(reason)) {}

Failure::Failure(std::string heading, const db::Error& e) : Failure(std::move(heading), e.table(), failureText(e)) {}

std::string failureText(const std::exception& e) {
  const auto* dbe = dynamic_cast<const db::Error*>(&e);
  if (dbe && dbe->isConnectionLost())
    return std::string(
               "Связь с сервером базы данных потеряна. Изменения не записаны; перезапустите программу и "
               "повторите.\n") +
           e.what();
  // Connection loss is tested first, so an error carrying both kinds of code reads as a lost
  // connection; errors other than db::Error give their own text.
  if (!dbe || !dbe->isLockConflict()) return e.what();
  std::string text = "Запись изменяется другим пользователем. Повторите попытку позже.";
  if (!dbe->table().empty()) text += " Таблица " + dbe->table() + ".";
  return text + "\n" + e.what();
}

}  // namespace qz
