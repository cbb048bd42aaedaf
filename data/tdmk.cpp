/*
 * Opens the personnel module's queries with named parameters in a guarded transaction and reads
 * their fields with NULL mapped to zero.
 */
#include "data/tdmk.h"

#include <QCoreApplication>

namespace qz {
namespace {

void processPendingEvents() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

}  // namespace

void TDMK::openQuery(Query& q, const std::string& sql, const Params& params) {
  // Pending events are handled around each step so the interface stays responsive; this is skipped
  // when no application object exists.
  processPendingEvents();
  q.close();
  q.setSql(sql);
  for (const auto& [name, value] : params) q.setParam(name, value);
  processPendingEvents();
  TransactionGuard guard(q.connection());
  q.open(guard.tx());
  guard.commit();
  processPendingEvents();
}

db::Value TDMK::valueOf(const Query& q, const std::string& fieldName) {
  const db::Value& v = q.field(fieldName);
  return v.isNull() ? db::Value(0) : v;
}

}  // namespace qz
