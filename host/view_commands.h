#pragma once
// The views without a window: each prints its short table in the terminal and writes its workbook
// when asked. Bad input or a failure is one Russian message on stderr, exit code 2, and nothing
// written (no partial file).
#include <QString>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "db/value.h"
#include "workbook/view_table.h"

namespace db {
class Attachment;
class Transaction;
}  // namespace db

namespace qz::hostapp {

class HostSession;

inline constexpr int kRefused = 2;

// A view's command refused on its input, with the message the clerk reads.
class CommandRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs a view's command: 0 when it finished; a CommandRefusal, a qz::Failure or any other error is
// printed on stderr as one Russian message and gives kRefused.
int runViewCommand(const std::function<void()>& work);

// A date typed on the command line, dd.mm.yyyy, read as the screens read it; `what` names it in
// the refusal ("дата начала").
db::Date dateArgument(const QString& text, const std::string& what);
// A department code typed on the command line: a department (not an employee) of the organisation
// tree OTZKPN; refused otherwise.
int32_t departmentArgument(db::Attachment& att, db::Transaction& tx, const QString& code);
// The workbook file asked for, made absolute; refused before any work when the file exists already
// or its folder cannot take a new file. "" stays "" (no workbook asked for).
QString workbookArgument(const QString& file);
// Prints the table, then writes its workbook when `xlsx` is not empty and prints the file's name.
void deliverView(const workbook::ViewTable& table, const QString& xlsx, const std::string& sheet);

// --preview-indexation UND [--xlsx FILE]
int previewIndexationCommand(HostSession& session, const QString& und, const QString& xlsx);
// --staffing-diff FROM TO [--dept CODE] [--xlsx FILE]
int staffingDiffCommand(HostSession& session, const QString& from, const QString& to, const QString& dept,
                        const QString& xlsx);
// --t3 DATE [--dept CODE] FILE
int t3Command(HostSession& session, const QString& date, const QString& dept, const QString& file);
// --completeness DATE [--dept CODE] [--vacant-only] [--xlsx FILE]
int completenessCommand(HostSession& session, const QString& date, const QString& dept, bool vacantOnly,
                        const QString& xlsx);

}  // namespace qz::hostapp
