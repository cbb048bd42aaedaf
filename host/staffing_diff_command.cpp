/*
 * Compares staffing between two dates and delivers the result as a sheet of a workbook. The dates
 * are checked before anything is read. The department lookup and the comparison share one read
 * transaction.
 */
#include "arrangement/staffing_diff.h"
#include "data/unit_of_work.h"
#include "host/host_session.h"
#include "host/view_commands.h"

namespace qz::hostapp {

int staffingDiffCommand(HostSession& session, const QString& from, const QString& to, const QString& dept,
                        const QString& xlsx) {
  return runViewCommand([&] {
    const db::Date first = dateArgument(from, "дата начала");
    const db::Date last = dateArgument(to, "дата конца");
    // Equal dates are accepted; only an end before the start is refused.
    if (last < first)
      throw CommandRefusal("Дата начала " + from.trimmed().toStdString() + " позже даты конца " +
                           to.trimmed().toStdString() + ".");
    const QString file = workbookArgument(xlsx);
    const auto table = readIn(session.dm().ADOConnection, [&](db::Attachment& att, db::Transaction& tx) {
      // An empty department argument passes 0 without any lookup.
      const int32_t department = dept.isEmpty() ? 0 : departmentArgument(att, tx, dept);
      return arrangement::diffTable(arrangement::staffingDiff(att, tx, department, first, last));
    });
    deliverView(table, file, arrangement::kDiffSheet);
  });
}

}  // namespace qz::hostapp
