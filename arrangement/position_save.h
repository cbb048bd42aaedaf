#pragma once
// The writes of the position editor, kept out of its form: a new position header, the correction
// of a line, the abolition of a header, the exclusion flip of a journal row; and what the form
// reads for them (the allowances of a line).
//
// Each save is one unit of work on the connection, committed whole; on any failure nothing is left
// and qz::Failure carries the Russian text to show (a refusal alone, or kSaveFailed and the reason).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arrangement/arrangement_records.h"
#include "arrangement/line_store.h"
#include "arrangement/reference_store.h"
#include "db/value.h"
#include "staffing/allowance_store.h"

namespace qz {
class Connection;
}

namespace qz::arrangement {

// What the editor hands over for a save.
struct PositionEdit {
  ArrangementKey key;  // the line opened; for a new header only OWNER counts
  // The values of the controls: the chosen position (KD), STV, OKL, RZ, the codes, KTPD, NMDD, PRIMD
  // and DTOK. Key and closing columns are taken from the stored row, never from here.
  ArrangementRow values;
  int32_t listType = 0;  // KTHT of a new header
  std::string orderNumber;
  std::optional<db::Date> orderDate;
  bool orderEnabled = true;  // the order group was open to the clerk
  std::optional<db::Date> changeDate;
  std::optional<db::Date> abolitionDate;
  db::Date today;       // DTV of the abolition's order
  db::Date actualDate;  // the host's actuality date: the payroll extension is not written before its month
  std::vector<staffing::Allowance> allowances;  // the work records; deleted ones are dropped
  // The row as the editor read it: a correction or an abolition is refused when another user has
  // changed it since, so that nothing of theirs is written over unseen.
  std::optional<ArrangementRow> shown;
};

inline constexpr char kSaveFailed[] = "Ошибка сохранения записи";
inline constexpr char kEmployeeRowRefused[] =
    "Ошибка в параметрах.\n Ввод/Изменение/удаление данных должности сотрудника только через КАДРЫ";
inline constexpr char kSharedOrder[] = "Приказ относится к нескольким строкам. Для изменения оформите новый приказ";
// An abolition dated on or before the position's last row: both dates named.
inline std::string abolitionTooEarly(db::Date date, db::Date lastRow) {
  return "Дата упразднения " + db::Value(date).toText() + " должна быть позже последней записи должности (" +
         db::Value(lastRow).toText() + ")";
}

// Mode 0: department headers of the chain that lack one, the header (KTD 11, NKD one above the
// highest of its code), its order line and order, its allowances. The key of the new header. Two
// users adding positions to one department take turns: each gets a number of his own.
ArrangementKey saveNewHeader(Connection& payroll, const PositionEdit& edit);
// Mode 1: the line corrected in place (its order, when only this line has it; for an employee the
// payroll extension from the row's month up to the month of its next row), its allowances.
ArrangementKey saveCorrection(Connection& payroll, const PositionEdit& edit);
// Mode 2: the latest open header closed by a self-closed KTD 111 row dated the abolition date,
// with its order line and order ("DEL"). The key of the abolition row.
ArrangementKey saveAbolition(Connection& payroll, const PositionEdit& edit);

// The months of ZPLSPRO that take an employee row's kind of activity (PERC5) and tariff grid
// (PERC3): from the row's month, not before the actuality month, up to the month of the line's next
// row. Runs in the caller's transaction; the number of months written.
int64_t writePayrollExtension(db::Attachment& att, db::Transaction& tx, const ArrangementRow& row, db::Date actualDate);

// The allowances of a line (OTZNAD keyed OWNER = UNSD, PR = KP, NKD, NS 0, Z = KD, FD = DTO), and
// their replacement by the work records (those marked deleted go), in the caller's transaction.
std::vector<staffing::Allowance> lineAllowances(db::Attachment& att, db::Transaction& tx, const ArrangementKey& line);
void syncAllowances(db::Attachment& att, db::Transaction& tx, const ArrangementKey& line,
                    const std::vector<staffing::Allowance>& allowances);

// What the exclusion button does on a journal row: nothing, exclude (KTD 21, 121, 22, 122 dated
// before 2007) or include again (KTD below 0).
enum class Exclusion { None, Exclude, Include };
Exclusion exclusionOf(const ArrangementKey& row);
// Turns the row's KTD to its negative, and the KTDK of the rows it closed with it, in one
// transaction. The row's new key.
ArrangementKey flipExclusion(Connection& payroll, const ArrangementKey& row);

}  // namespace qz::arrangement
