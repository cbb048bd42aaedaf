/*
 * Runs the staffing completeness view from the command line. It checks the date and workbook
 * arguments, reads the table within a single `readIn` call on the payroll connection, and passes
 * it to `deliverView` under the completeness sheet name.
 */
#include "arrangement/staffing_completeness.h"
#include "data/unit_of_work.h"
#include "host/host_session.h"
#include "host/view_commands.h"

namespace qz::hostapp {

int completenessCommand(HostSession& session, const QString& date, const QString& dept, bool vacantOnly,
                        const QString& xlsx) {
  return runViewCommand([&] {
    arrangement::CompletenessParams params;
    params.date = dateArgument(date, "дата");
    params.vacantOnly = vacantOnly;
    const QString file = workbookArgument(xlsx);
    const auto table = readIn(session.dm().ADOConnection, [&](db::Attachment& att, db::Transaction& tx) {
      // The department code is resolved only when one was given. Otherwise `params.department`
      // keeps its default value.
      if (!dept.isEmpty()) params.department = departmentArgument(att, tx, dept);
      return arrangement::completenessTable(arrangement::readCompleteness(att, tx, params));
    });
    deliverView(table, file, arrangement::kCompletenessSheet);
  });
}

}  // namespace qz::hostapp
