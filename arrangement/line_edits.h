#pragma once
// The units of work of the arrangement screen and its short dialogs, kept out of the forms: the
// short dialog's saves and deletes, the cancel of an abolition, the delete of a vacancy, the order
// of positions and the parental-leave note. Each runs in one transaction on the connection,
// committed whole; a refusal or a failure throws qz::Failure with the text to show, and nothing is
// written then.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arrangement/arrangement_records.h"
#include "arrangement/line_store.h"
#include "data/unit_of_work.h"

namespace qz::arrangement {

// ---- The short dialog -----------------------------------------------------------------------------

// The level of a received row: 2 an employee row (OWNER, KP and KD or NKD), 1 a position (OWNER
// and KD or NKD, KP 0), 0 a department (OWNER only).
int rowLevel(const ArrangementKey& key);

// What the fields of the dialog hold.
struct DialogValues {
  std::optional<db::Date> date;  // "Дата изменения"; blank is none
  std::optional<db::Date> dtok;  // "Дата упразднения"; blank is none
  int32_t department = 0;
  int32_t position = 0;
  double positionStv = 0, positionOkl = 0;
  int32_t employee = 0;
  double employeeStv = 0, employeeOkl = 0;
  int32_t kat = 0, opl = 0;
};

// Each save returns the key of the row saved, or of the nearest surviving row after a delete; a
// failure reads "Ошибка записи : " and the reason.

// Removes the rows of the received level: of the department and every department below it
// (level 0), of the position (1) or of the employee's line on it (2), history included. Refused
// for OWNER 0 and for a position that has employee rows.
ArrangementKey deleteLevel(Connection& payroll, const ArrangementKey& received);
// `shown`, where given, is the row as the dialog read it: the abolition and the edit are refused
// when another user has changed it since.
//
// Closes the received open row on `dtok` (DTOK only: it is closed by no other row).
ArrangementKey abolishRow(Connection& payroll, const ArrangementKey& received, std::optional<db::Date> dtok,
                          const std::optional<ArrangementRow>& shown = std::nullopt);
// Sets DTO and DTOK (DTOK only when `dtokChanged`), the rate and salary (of the position fields on
// level 1, of the employee fields on level 2), KAT and OPL. The dates of a row in a closing link
// stay; the allowances of an employee row move with its DTO.
ArrangementKey editRow(Connection& payroll, const ArrangementKey& received, const DialogValues& values,
                       bool dtokChanged, const std::optional<ArrangementRow>& shown = std::nullopt);
// The missing department headers of the chain of `values.department`, a new position header when
// a position other than the received one is chosen, and the employee's arrival (KTD 21) when an
// employee other than the received one is chosen; new rows of list type `request.listType`. Two
// users adding positions to one department take turns: each gets a number of his own.
ArrangementKey addRows(Connection& payroll, const EditRequest& request, const DialogValues& values);

// Whether a save of new rows adds a position other than the received one, and an employee's
// arrival other than the received employee's.
bool addsPosition(const EditRequest& request, const DialogValues& values);
bool addsEmployee(const EditRequest& request, const DialogValues& values);

// Why new rows cannot be written, and the field it is about (none: no field of the dialog).
struct NewRowsFault {
  enum Field { None, Date, Department, Position } field = None;
  std::string text;
};
std::optional<NewRowsFault> newRowsFault(const EditRequest& request, const DialogValues& values);

// What the short dialog shows of the received row: the row (none when it is not stored) and the
// rate and salary of its position.
struct ReceivedRow {
  std::optional<ArrangementRow> row;
  double positionStv = 0, positionOkl = 0;
};
ReceivedRow readReceivedRow(db::Attachment& att, db::Transaction& tx, const ArrangementKey& key);

// ---- Department headers ---------------------------------------------------------------------------

// Writes a header (KTD 1) for each department of the chain of `owner` that has none, dated a day
// before the department's earliest row or `changeDate` when it has none; the headers of one call
// share one new order line, drawn only when a header is written. Runs in the caller's transaction;
// the number of headers written. The departments without a header are written under their
// numbering turn (lockDepartmentLines), so the caller's unit runs in qz::redrawing: another user
// holding one throws NumberTaken.
int writeDepartmentHeaders(db::Attachment& att, db::Transaction& tx, int32_t owner, db::Date changeDate,
                           const DepartmentHeaderStyle& style);

// ---- The arrangement screen -----------------------------------------------------------------------

// Cancels the abolition row `abolition` (KTD 111 of a position header, or 101 of a department
// header): reopens the rows it closed (DTOK/KTDK/UNSDK equal to its DTO/KTD/UNSD, of the same
// position, or of the department) and deletes it. A department abolition that reopened nothing
// turns back into an open header (KTD 1) and the department's OTZRUC2.PRZ is set to 0. Refused
// when a position abolition would reopen nothing. Failures: "Ошибка удаления упразнения должности".
void cancelAbolition(Connection& payroll, const ArrangementKey& abolition);

// Deletes a vacancy: the position's KTD 11 header rows become 312, no row is removed. Refused
// ("По вакансии есть движение, удалить нельзя") when the position has any row with another KTD.
// Failures: "Ошибка удаления вакансии".
void deleteVacancy(Connection& payroll, int32_t owner, int32_t kd, int32_t nkd);

// Writes each NN on every row of its position that is in force at or after the header's DTO.
// Failures (a row held by another user among them): "Ошибка записи : " and the reason.
void renumberPositions(Connection& payroll, int32_t owner, const std::vector<PositionNumber>& numbers);

// ---- The parental-leave note ----------------------------------------------------------------------

// Why a note cannot be written, and the date it is about: with PRPS 1 a start date is needed, the
// end may not come before it, and no date after kLastEntryDate.
struct NoteFault {
  enum Field { Start, End } field = Start;
  std::string text;
};
std::optional<NoteFault> parentalLeaveNoteFault(const ParentalLeaveNote& note);

// The note a row holds, none without a note code.
std::optional<ParentalLeaveNote> noteOf(const ArrangementRow& row);

// Writes the note into the one row with the key `line`; no note nulls the four columns, PRPS 0
// writes no dates. `shown` is the line's note as the clerk saw it. Refused when the note has a
// fault, no row has the key, or the line's note is no longer the one shown (another user changed
// it); other failures "Ошибка записи : " and the reason.
void writeParentalLeaveNote(Connection& payroll, const ArrangementKey& line,
                            const std::optional<ParentalLeaveNote>& note,
                            const std::optional<ParentalLeaveNote>& shown);

// What the note dialog shows of a line: its note and the note's name.
struct LineNote {
  std::optional<ParentalLeaveNote> note;
  std::string name;
};
// None when no row has the key.
std::optional<LineNote> readLineNote(db::Attachment& att, db::Transaction& tx, const ArrangementKey& line);

}  // namespace qz::arrangement
