#pragma once
// KDHTRO's one store: every statement on the arrangement's lines, the readers that join them with
// other tables (the list, the change journal) among them. Every call runs in the caller's
// transaction; the units of work that use them are line_edits.h's and position_save.h's.
// Owns tables: KDHTRO
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "arrangement/arrangement_records.h"
#include "db/database.h"
#include "staffing/allowance_store.h"

namespace qz::arrangement {

// The row of a cursor over "select * from KDHTRO ..." (columns looked up by name).
ArrangementRow rowOf(const db::Cursor& c);

// ---- Reading lines ------------------------------------------------------------------------------

// The free rate of position OWNER/KD/NKD at date D: the header's STV less what its occupation rows
// hold at D (KP > 0, KTD not 26 and above 0; arrivals below 100 dated up to D add, departures
// above 100 dated before D take off).
double freeRate(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd, db::Date date,
                double headerStv);
// The state of each line (OWNER/KD/NKD/KP) of the position at D: per line the row with
// 0 < KTD < 100 (on header lines also the abolitions 101 and 111) on the greatest DTO <= D, ties
// broken by the line's history (DTO, KTD, UNSD: the last wins). Closed rows (DTOK < D) only when
// `closedToo`.
std::vector<ArrangementRow> positionState(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd,
                                          int32_t nkd, db::Date date, bool closedToo);

// The position headers and occupation lines (no department headers) of the department `department`
// and the three levels below it at D: per line its state row, open or closed on D or later. One
// statement whatever the size.
std::vector<LineAtDate> linesAtDate(db::Attachment& att, db::Transaction& tx, int32_t department, db::Date date);
// The same lines with the closed state rows too (an abolished position's abolition, the line of an
// employee gone, both closed before D), of the department and the three levels below it, or of
// every department for 0.
std::vector<LineAtDate> linesInForceOrClosed(db::Attachment& att, db::Transaction& tx, int32_t department,
                                             db::Date date);
// The occupation lines of employee `kp` at D, in every department.
std::vector<LineAtDate> employeeLinesAtDate(db::Attachment& att, db::Transaction& tx, int32_t kp, db::Date date);
// One line (OWNER/KD/NKD/KP) at D; none when it has no state row at D.
std::optional<LineAtDate> lineAtDate(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd,
                                     int32_t kp, db::Date date);
// The same for the line of every row staged for the control with STAFF (IXCHECK, payroll/index_stage.h),
// by its place I, in one select; a row whose line has no state row at D is missing.
std::unordered_map<int32_t, LineAtDate> stagedLinesAtDate(db::Attachment& att, db::Transaction& tx, db::Date date);

// The date chain around D of the position OWNER/KD/NKD, or of its line `kp` alone.
DateChain dateChain(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd, db::Date date,
                    std::optional<int32_t> kp = std::nullopt);
// Where a row of a chain may be dated: after the previous row and before the next one. The
// refusal names the date and the row's date it meets; none when the date fits.
std::optional<std::string> dateChainFault(const DateChain& chain, db::Date date);
// The DTO of a new department header: a day before the department's earliest row, or the change
// date when it has none.
db::Date departmentHeaderDate(db::Attachment& att, db::Transaction& tx, int32_t owner, db::Date changeDate);
// The department `owner` and its ancestors, each with whether it has a header row already.
std::vector<ChainDepartment> departmentChain(db::Attachment& att, db::Transaction& tx, int32_t owner);

// The latest header row of a position (KD, NKD > 0) or of a department (KD = NKD = 0), with its
// rate and salary.
struct HeaderState {
  ArrangementKey key;
  double stv = 0, okl = 0;
};
std::optional<HeaderState> latestHeader(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd,
                                        int32_t nkd);
// The rows of a position other than its KTD 11 headers; its employee rows (KP > 0); its headers
// dated after `dto`.
int64_t movementsOtherThanNew(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd);
int64_t employeeRowCount(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd);
int64_t laterHeaderCount(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd,
                         db::Date dto);
// The last DTO of a position; the first DTO of a line after its row `line`.
std::optional<db::Date> lastRowDate(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd);
std::optional<db::Date> nextLineRowDate(db::Attachment& att, db::Transaction& tx, const ArrangementKey& line);

// ---- Writing lines ------------------------------------------------------------------------------

// The row with this key; none when no row has it.
std::optional<ArrangementRow> readRow(db::Attachment& att, db::Transaction& tx, const ArrangementKey& key);
// The row with this key as it stands now, locked until the caller's transaction ends, so that what
// a save compares with the row the clerk was shown is still the row when it is written. A row
// another user holds throws his lock conflict at once.
std::optional<ArrangementRow> lockRow(db::Attachment& att, db::Transaction& tx, const ArrangementKey& key);
// Inserts the row with every column.
void insertRow(db::Attachment& att, db::Transaction& tx, const ArrangementRow& row);
// Rewrites every column (the key too) of the row with key `where`; the number of rows changed (0 or 1).
int64_t updateRow(db::Attachment& att, db::Transaction& tx, const ArrangementKey& where, const ArrangementRow& row);
int64_t deleteRow(db::Attachment& att, db::Transaction& tx, const ArrangementKey& key);

// What another user's draw of an NKD in the same department is called when the turns run out.
inline constexpr char kNkdTaken[] = "Запись изменяется другим пользователем. Повторите попытку позже. Таблица OTZKPN.";
// The NKD of a new line of position code `kd` in the department: the highest so far plus one. The
// department's OTZKPN row is locked first, until the caller's transaction ends: a second user adding
// a line to the same department meanwhile gets NumberTaken, and his unit of work (run in
// qz::redrawing) waits for its turn instead of drawing the same number.
int32_t nextNkd(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd);
// Takes the department's numbering turn (the lock nextNkd takes); the writer of a department's
// missing header takes it too, so that two users never both write it.
void lockDepartmentLines(db::Attachment& att, db::Transaction& tx, int32_t owner);

// The indexation's new state rows of the applied rows of round `round` staged in IXAPPLY with LDTO
// (their lines' state rows), at `date` with KTD `ktd` and the order line NEWUNSD: a state row dated `date`
// (LINPLACE) takes the rate itself; any other is copied to the date with it and closed by the copy.
// Columns read empty are written 0 or '' in the rows written, as a row read and written back is.
// Returns the rows written; Failure(kChangedMeanwhile) when a state row changed or closed meanwhile.
int64_t writeStagedLines(db::Attachment& att, db::Transaction& tx, int32_t round, db::Date date, int32_t ktd);

// Reopens the rows the row `closing` closed, other than itself: of its position, or of its whole
// department.
int64_t reopenClosedBy(db::Attachment& att, db::Transaction& tx, const ArrangementKey& closing, bool ofPosition);
// Turns a department abolition back into an open header (KTD 1).
int64_t reopenAsDepartmentHeader(db::Attachment& att, db::Transaction& tx, const ArrangementKey& abolition);
// The rows closed by the row `closing`.
int64_t rowsClosedBy(db::Attachment& att, db::Transaction& tx, const ArrangementKey& closing);
// Turns the row's KTD to its negative, and the KTDK of the rows it closed with it; the number of
// rows with the key (the closed ones follow only when it is 1).
int64_t flipExclusionRows(db::Attachment& att, db::Transaction& tx, const ArrangementKey& row);
// The position's KTD 11 header rows become 312.
int64_t markVacancyDeleted(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd);
// Every row of a department, of a position, of one employee's line on a position.
int64_t deleteDepartmentRows(db::Attachment& att, db::Transaction& tx, int32_t owner);
int64_t deletePositionRows(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd);
int64_t deleteLineRows(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd, int32_t kp);
// Writes the note into the one row with the key `line`: no note nulls the four columns, PRPS 0
// writes no dates. The number of rows written (0 or 1).
int64_t writeLineNote(db::Attachment& att, db::Transaction& tx, const ArrangementKey& line,
                      const std::optional<ParentalLeaveNote>& note);

// The allowances of a line are keyed by its row: OTZNAD's OWNER = UNSD, PR = KP, NKD, NS 0, Z = KD,
// FD = DTO.
staffing::LineAllowanceKey allowanceKeyOf(const ArrangementKey& line);

// ---- The order of positions (NN) ----------------------------------------------------------------

// An open position header of the list, as the sorting shows it.
struct SortablePosition {
  int32_t kd = 0, nkd = 0;
  db::Date dto;  // the header's DTO: the order holds from it on
  int32_t nn = 0;
  std::string name;  // ZPKD.N, UTF-8
};
// The open position headers (KP 0, UNSDK null) of department `owner` in list `listType` (KTHT), one
// per position (its first open header), by NN, KD, NKD, DTO.
std::vector<SortablePosition> readSortablePositions(db::Attachment& att, db::Transaction& tx, int32_t owner,
                                                    int32_t listType);
// The new NN of a position, from the header's DTO on.
struct PositionNumber {
  int32_t kd = 0, nkd = 0;
  db::Date dto;
  int32_t nn = 0;
};
// Writes NN on every row of its position that is in force at or after the header's DTO (dated
// from it, or open, or closed on it or later).
void renumberPosition(db::Attachment& att, db::Transaction& tx, int32_t owner, const PositionNumber& number);

// ---- The list and the change journal ------------------------------------------------------------

// The list in display order (top ancestor, department path, SORTNN, position name, KD, NKD, KP),
// without the details of its lines. A fixed number of statements whatever the size; no full scan
// of KDHTRO.
std::vector<ListLine> readArrangement(db::Attachment& att, db::Transaction& tx, const ListParams& params);
// Reads the details of a line of the list at the view date (sets `detailed`), its whole row and
// the employee's name and number among them: two point selects, so that a screen reads them for
// the lines it shows, not for the whole list.
void readLineDetails(db::Attachment& att, db::Transaction& tx, ListLine& line, db::Date date);
// The texts readArrangement runs: for departments (below one, or all), or for one employee's rows.
std::vector<std::string> arrangementListSql(bool ofEmployee);

// The change journal of a position.
struct JournalFilter {
  int32_t owner = 0, kd = 0, nkd = 0;
  int32_t employee = 0;      // 0: every line
  bool indexations = false;  // "Показать индексации": indexations without an order line
  bool excluded = false;     // "Показать исключенные": KTD <= 0
  bool headerRows = false;   // "Показать изменения должности"
};
struct JournalLine {
  ArrangementKey key;
  std::string name;  // the employee's, or the position's on a header row
  int32_t tn = 0;
  double stv = 0, okl = 0;
  std::string orderNumber;
  std::optional<db::Date> orderDate;
  std::string kind;  // "Индексация", "Исключенный " + the type name, or the type name
};
std::vector<JournalLine> positionJournal(db::Attachment& att, db::Transaction& tx, const JournalFilter& filter);

}  // namespace qz::arrangement
