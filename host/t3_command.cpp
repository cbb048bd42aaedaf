/*
 * Fills a T-3 staffing form for a department on a date, writes it to a workbook, and prints a
 * summary table and the workbook's path to standard output. Arguments are checked first. The
 * form's rows are read in one transaction. Organisation and OKPO come from the session block after
 * that read.
 */
#include <QDir>
#include <cstdio>

#include "common/screen_context.h"
#include "data/unit_of_work.h"
#include "host/host_session.h"
#include "host/view_commands.h"
#include "staffing/t3_form.h"
#include "workbook/view_table.h"

namespace qz::hostapp {

int t3Command(HostSession& session, const QString& date, const QString& dept, const QString& file) {
  return runViewCommand([&] {
    // Everything the clerk typed is checked before anything is read or written.
    const db::Date at = dateArgument(date, "дата");
    const QString path = workbookArgument(file);
    staffing::T3Form form = readIn(session.dm().ADOConnection, [&](db::Attachment& att, db::Transaction& tx) {
      // With no department given, 0 is passed and no lookup is made.
      const int32_t department = dept.isEmpty() ? 0 : departmentArgument(att, tx, dept);
      return staffing::readT3Form(att, tx, department, at);
    });
    // The organisation name and OKPO are taken from the session block as screen text, outside the
    // transaction.
    ScreenContext ctx(session.block());
    form.organisation = ctx.text(session.block().N);
    form.okpo = ctx.text(session.block().OKPO);
    staffing::writeT3Workbook(form, path);
    workbook::printViewTable(staffing::t3Summary(form), stdout);
    // Prints the path with the platform's separators, after the summary.
    std::printf("%s\n", QDir::toNativeSeparators(path).toUtf8().constData());
  });
}

}  // namespace qz::hostapp
