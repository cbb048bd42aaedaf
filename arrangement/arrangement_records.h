#pragma once
// The staffing arrangement's records: the KDHTRO row and its eight-column key, the movement codes
// with a rule of their own, the state text of a position, what the list and the indexation read of a
// line, and the chosen-row record handed to the host. The statements on KDHTRO are line_store.h's.
//
// A row is open while its DTOK is null. Rates compare within the money rounding (dzero): a free
// rate under half a kopeck is no free rate.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/value.h"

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
using db::kLastEntryDate;
// What a date after kLastEntryDate is refused with, in every form of the arrangement.
inline constexpr char kDateTooLate[] = "Дата не может быть позже 31.12.2037";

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

// The parental-leave note of a line: the note (KODPR, OTZPRDL.KOD), whether the position is
// counted for the staffing table (PRPS) and the leave dates (DTPS, FDPSK).
struct ParentalLeaveNote {
  int32_t code = 0;               // KODPR
  int32_t prps = 0;               // 1: counted for the staffing table, with the leave dates
  std::optional<db::Date> start;  // DTPS
  std::optional<db::Date> end;    // FDPSK
  friend bool operator==(const ParentalLeaveNote&, const ParentalLeaveNote&) = default;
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

// A free rate is none when it is within half a kopeck of zero or below.
bool hasFreeRate(double freeRate);
// "Упразнение должности" (KTD 111), "должность 0" (STV 0), "Занята" (no free rate) or "Вакантная".
std::string positionStateText(const ArrangementRow& header, double freeRate);

// A line's state row at date D as the indexation reads it.
struct LineAtDate {
  ArrangementRow row;
  double occupied = 0;      // position headers: the occupied rate at D
  bool movedAfter = false;  // the line has a row dated after D, or its state row is closed
  double freeRate() const { return row.stv - occupied; }
};

// The date chain of a row dated D of a position: previous (max DTO < D), next (min DTO > D) and
// the last later date (max DTO > D).
struct DateChain {
  std::optional<db::Date> previous;
  std::optional<db::Date> next;
  std::optional<db::Date> lastLater;
};

// A department of a chain: the department and its ancestors (parents by OWNER, TN 0), nearest first,
// four levels at most, with its short name and whether it has a header row (KD 0, KP 0) already.
struct ChainDepartment {
  int32_t kp = 0;
  std::string name;
  bool hasHeader = false;
};
// How the department headers of a save are written: the list type and whether the department's
// short name goes into PRIMD.
struct DepartmentHeaderStyle {
  int32_t ktht = 0;
  bool nameAsComment = false;
};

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

// A line changed by another user since a form read it: what a save refuses with.
inline constexpr char kChangedMeanwhile[] =
    "Запись изменил другой пользователь. Закройте окно и откройте запись заново.";

// The 427-byte chosen-row record, zero-filled first; false (and the Russian reason) when a code
// does not fit its width or a date its FamDate. OWNER, KD, NKD and KP are unsigned 16-bit (codes
// up to 65535); KTD, KTDK and the other 16-bit fields signed (an excluded row's KTD is negative);
// a missing DTOK or KTDK is 0. A text of the full width has no terminating zero.
inline constexpr std::size_t kChosenRecordSize = 427;
bool packChosenRow(const ArrangementRow& row, uint8_t* out, std::string& error);

}  // namespace qz::arrangement
