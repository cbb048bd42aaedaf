#pragma once
// The staffing arrangement: the KDHTRO row and its eight-column key, the movement codes with a
// rule of their own, the occupied and free rate of a position and the state of a line at a date
// (one place: the list query and the editor use the same SQL), the date chain of a position, the
// department header date, the arrangement list of a department or an employee, the two writes of
// the arrangement screen, and the chosen-row record handed to the host.
//
// A row is open while its DTOK is null. Rates compare within the money rounding (dzero): a free
// rate under half a kopeck is no free rate.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/value.h"

namespace db {
class Attachment;
class Transaction;
class Cursor;
}  // namespace db

namespace qz {
class Connection;
}

namespace qz::arrangement {

// Movement types (KTD) with a rule of their own.
enum Ktd : int32_t {
  ktdDepartment = 1,
  ktdNewPosition = 11,
  ktdIndexation = 26,
  ktdDepartmentAbolished = 101,
  ktdPositionAbolished = 111,
  ktdDeletedVacancy = 312,
};

// The date of "всегда последнее состояние": the last day a 16-bit day number holds, so that it
// passes through every date form of the module; the clerk's dates end before it.
inline const db::Date kLatestState = db::Date::fromYmd(2038, 4, 22);
inline const db::Date kLastEntryDate = db::Date::fromYmd(2037, 12, 31);

// The date a new entry starts on: the host's working date (a TDateTime), or `today` when that is no
// date to write (the screen's latest state lies after kLastEntryDate).
db::Date entryDate(double workDate, db::Date today);

// "OWNER;KD;NKD;KP;DTO;KTD;UNSD;PPZ".
struct ArrangementKey {
  int32_t owner = 0;
  int32_t kd = 0;
  int32_t nkd = 0;
  int32_t kp = 0;
  db::Date dto;
  int32_t ktd = 0;
  int32_t unsd = 0;
  int32_t ppz = 0;
  friend bool operator==(const ArrangementKey&, const ArrangementKey&) = default;
};

// A request of the arrangement screen to the position editor or the short dialog: the mode, the
// current line and what the screen passes with it. The editor puts the key of the line it saved
// into `key`, so that the screen finds it again.
enum EditMode : int { emNew = 0, emEdit = 1, emAbolish = 2 };
struct EditRequest {
  int mode = emNew;
  ArrangementKey key;  // the current line; on a new request only OWNER may be set
  int32_t kat = 0, opl = 0;
  int32_t listType = 0;  // KTHT of new rows: 1 specialists, 2 workers
  int32_t rz = 0;
};

// One KDHTRO row, every column in table order; texts UTF-8, null dates and closing columns empty.
struct ArrangementRow {
  int32_t owner = 0, kd = 0, nkd = 0, kp = 0;
  db::Date dto;
  int32_t ktd = 0, unsd = 0, ppz = 0, nn = 0, ktht = 0;
  double okl = 0, okl1 = 0, fot = 0, nadv = 0, stv = 0, stv1 = 0;
  int32_t kat = 0, rz = 0, rz1 = 0, opl = 0, kut = 0, kvr = 0, kpz = 0, khr = 0, krt = 0, krr = 0, kvd = 0, ktpd = 0;
  std::string nmdd, primd;
  std::optional<int32_t> ktdk, unsdk;
  std::optional<db::Date> dtok;
  int32_t vd = 0, iff = 0, cotz = 0, kpvz = 0, chz = 0, vzz = 0, kzu = 0, kurc = 0;
  std::optional<db::Date> dtps;
  int32_t prps = 0, ts = 0, kodpr = 0;
  std::optional<db::Date> fdpsk;
  int32_t mst = 0;

  ArrangementKey key() const { return {owner, kd, nkd, kp, dto, ktd, unsd, ppz}; }
  bool isDepartment() const { return kd == 0 && kp == 0; }
  bool isPositionHeader() const { return kd > 0 && kp == 0; }
  bool isOccupation() const { return kd > 0 && kp > 0; }
  bool isOpen() const { return !dtok.has_value(); }
  friend bool operator==(const ArrangementRow&, const ArrangementRow&) = default;
};

// The row of a cursor over "select * from KDHTRO ..." (columns looked up by name).
ArrangementRow rowOf(const db::Cursor& c);

// A free rate is none when it is within half a kopeck of zero or below.
bool hasFreeRate(double freeRate);
// "Упразнение должности" (KTD 111), "должность 0" (STV 0), "Занята" (no free rate) or "Вакантная".
std::string positionStateText(const ArrangementRow& header, double freeRate);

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

// A line's state row at date D as the indexation reads it.
struct LineAtDate {
  ArrangementRow row;
  double occupied = 0;      // position headers: the occupied rate at D
  bool movedAfter = false;  // the line has a row dated after D, or its state row is closed
  double freeRate() const { return row.stv - occupied; }
};
// The position headers and occupation lines (no department headers) of the department `department`
// and the three levels below it at D: per line its state row, open or closed on D or later. One
// statement whatever the size.
std::vector<LineAtDate> linesAtDate(db::Attachment& att, db::Transaction& tx, int32_t department, db::Date date);
// The occupation lines of employee `kp` at D, in every department.
std::vector<LineAtDate> employeeLinesAtDate(db::Attachment& att, db::Transaction& tx, int32_t kp, db::Date date);
// One line (OWNER/KD/NKD/KP) at D; none when it has no state row at D.
std::optional<LineAtDate> lineAtDate(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd,
                                     int32_t kp, db::Date date);

// The date chain of a row dated D of a position: previous (max DTO < D), next (min DTO > D) and
// the last later date (max DTO > D).
struct DateChain {
  std::optional<db::Date> previous;
  std::optional<db::Date> next;
  std::optional<db::Date> lastLater;
};
DateChain dateChain(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd, db::Date date);
// The DTO of a new department header: a day before the department's earliest row, or the change
// date when it has none.
db::Date departmentHeaderDate(db::Attachment& att, db::Transaction& tx, int32_t owner, db::Date changeDate);

// ---- Writing rows (every call runs in the caller's transaction) ---------------------------------

// The row with this key; none when no row has it.
std::optional<ArrangementRow> readRow(db::Attachment& att, db::Transaction& tx, const ArrangementKey& key);
// Inserts the row with every column.
void insertRow(db::Attachment& att, db::Transaction& tx, const ArrangementRow& row);
// Rewrites every column (the key too) of the row with key `where`; the number of rows changed (0 or 1).
int64_t updateRow(db::Attachment& att, db::Transaction& tx, const ArrangementKey& where, const ArrangementRow& row);
// Numbers from the order-line (UNSD_GEN) and order (UND_GEN) generators. Generators stand outside
// transactions: a number drawn by a save that rolls back is never given again.
int32_t newOrderLine(db::Attachment& att, db::Transaction& tx);
int32_t newOrder(db::Attachment& att, db::Transaction& tx);
// The NKD of a new line of position code `kd` in the department: the highest so far plus one. The
// department's OTZKPN row is locked first, until the caller's transaction ends: a second user adding
// a line to the same department meanwhile fails at once (the lock conflict) instead of drawing the
// same number.
int32_t nextNkd(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd);
// The order line (KDSDJS: UNSD, KTD, UND, KSD 0, KP, DTO) and its order header (KDSDJZ: UND, KTD,
// DTV, ND).
void insertOrder(db::Attachment& att, db::Transaction& tx, int32_t unsd, int32_t ktd, int32_t und, int32_t kp,
                 std::optional<db::Date> dto, db::Date dtv, const std::string& nd);

// A department of a chain: the department and its ancestors (parents by OWNER, TN 0), nearest first,
// four levels at most, with its short name and whether it has a header row (KD 0, KP 0) already.
struct ChainDepartment {
  int32_t kp = 0;
  std::string name;
  bool hasHeader = false;
};
std::vector<ChainDepartment> departmentChain(db::Attachment& att, db::Transaction& tx, int32_t owner);
// How the department headers of a save are written: the list type and whether the department's
// short name goes into PRIMD.
struct DepartmentHeaderStyle {
  int32_t ktht = 0;
  bool nameAsComment = false;
};
// Writes a header (KTD 1) for each department of the chain of `owner` that has none, dated a day
// before the department's earliest row or `changeDate` when it has none; the headers of one call
// share one new order line, drawn only when a header is written. The number of headers written.
int writeDepartmentHeaders(db::Attachment& att, db::Transaction& tx, int32_t owner, db::Date changeDate,
                           const DepartmentHeaderStyle& style);

// Whether the OTZISH row of 2 Nov 2013 with PR 4 freezes adding and abolishing.
bool arrangementFrozen(db::Attachment& att, db::Transaction& tx);

// What the list shows.
struct ListParams {
  db::Date date;              // the view date (kLatestState for the latest state)
  int32_t department = 0;     // PKP: the department and the three levels below it; 0 all
  int32_t employee = 0;       // the current item is this employee: his rows over all departments
  bool headers = false;       // "Заголовки должностей": headers without a free rate too
  bool closed = false;        // "Упраздненные ...": closed rows too
  int32_t rowFilter = 0;      // VV: 0 all, 1 position headers only, 2 employee rows only
  int32_t listType = 0;       // KTHT: 0 all, 1 specialists, 2 workers
  bool mainPositions = true;  // "Основная ..." (KTPD 1)
  bool outsideStaff = false;  // "Внештатная ..." (KTPD 3)
};

// The names the lines of one list share (departments, code books), owned once for all of them.
struct ListTexts;

// One line of the list, with its computed columns.
struct ListLine {
  // Department lines: OWNER, KTD, DTO, UNSD... of the header row, or only OWNER when no header of
  // the department is shown at the date. Until `detailed`, only the key and the columns the list
  // shows (NN, KTHT, KTPD, OKL, STV, KAT, RZ, OPL, KRR, VD, DTOK, NMDD, PRIMD).
  ArrangementRow row;
  std::shared_ptr<const ListTexts> texts;  // keeps the names below alive
  std::string_view deptName;               // SNAMEEND: indented 2, 5 or 8 blanks under 1, 2, 3 ancestors
  std::string_view okpdtr;                 // KDK: the classifier code, "НЕТ" for a position without one
  std::string_view positionName;           // NDOL
  std::string_view vdName, katName, rrName, oplName;
  // NMKP: the header's state text; on an employee row his name, read with the details (the order
  // does not depend on it).
  std::string employeeName;
  int32_t tn = 0;              // the employee's, read with the details
  std::optional<double> rstv;  // employee rows: STV; headers: the free rate; department lines: none
  std::optional<double> rokl;  // none on department lines
  std::string sortnn;          // SORTNN
  // What only the lines on screen need, read by readLineDetails.
  bool detailed = false;
  int32_t ctrlDvgNext = 0;  // rows of the position
  std::string allowances;   // NADBN: "КНУ kod/knu summa руб.; " or "...%; " per allowance
  double sum4 = 0;          // ZPLSPRO.SUM4 of the employee for the view date's month
  int32_t kolStr = 0;       // the employee's open rows with KTD 20..99
  int32_t kolStrV = 0;      // closed header rows of the position on its last header date
};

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

// A write of the arrangement screen that failed: `what` is the message to show (the Russian text
// of the step, then the database's reason). Nothing of it is left in the database.
class ArrangementWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A line changed by another user since a form read it: what a save refuses with.
inline constexpr char kChangedMeanwhile[] =
    "Запись изменил другой пользователь. Закройте окно и откройте запись заново.";

// Cancels the abolition row `abolition` (KTD 111 of a position header, or 101 of a department
// header) in one transaction: reopens the rows it closed (DTOK/KTDK/UNSDK equal to its DTO/KTD/UNSD,
// of the same position, or of the department) and deletes it. A department abolition that reopened
// nothing turns back into an open header (KTD 1) and the department's OTZRUC2.PRZ is set to 0.
// Refused (ArrangementWriteError, nothing written) when a position abolition would reopen nothing.
// Failures: "Ошибка удаления упразнения должности".
void cancelAbolition(Connection& payroll, const ArrangementKey& abolition);

// Deletes a vacancy: the position's KTD 11 header rows become 312, no row is removed. Refused
// ("По вакансии есть движение, удалить нельзя") when the position has any row with another KTD.
// Failures: "Ошибка удаления вакансии".
void deleteVacancy(Connection& payroll, int32_t owner, int32_t kd, int32_t nkd);

// The 427-byte chosen-row record, zero-filled first; false (and the Russian reason) when a code
// does not fit its width or a date its FamDate. OWNER, KD, NKD and KP are unsigned 16-bit (codes
// up to 65535); KTD, KTDK and the other 16-bit fields signed (an excluded row's KTD is negative);
// a missing DTOK or KTDK is 0. A text of the full width has no terminating zero.
inline constexpr std::size_t kChosenRecordSize = 427;
bool packChosenRow(const ArrangementRow& row, uint8_t* out, std::string& error);

}  // namespace qz::arrangement
