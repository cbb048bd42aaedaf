#pragma once
// Writing a corrected position: the free position-number search, the allowance work records of
// "rnadhtr", the payroll transaction (OTZHTR, OTZHTRUN, OTZKPHT, OTZNAD) and the follow-up in the
// personnel database. Kept apart from the form so that each step can be run on its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"
#include "fam/fam.h"
#include "staffing/position_record.h"

namespace qz {
class Connection;
class TDMK;
}  // namespace qz

namespace qz::staffing {

// Position numbers are one byte in the packed record, and 255 is never handed out.
inline constexpr int kMaxPositionNumber = 254;

// One allowance of the edited version, as a record of the work file "rnadhtr" (52 bytes, key
// KOD, KNU).
struct Allowance {
  uint8_t kod = 0;
  uint8_t knu = 0;
  uint8_t kind = 0;  // 0 percent, 1 amount (OTZNAD.PRC)
  double value = 0;  // OTZNAD.SUMMA
  uint8_t deleted = 0;
  friend bool operator==(const Allowance&, const Allowance&) = default;
};
inline constexpr std::size_t kAllowanceRecordSize = 52;
inline constexpr int kAllowancePercent = 0;
inline constexpr int kAllowanceAmount = 1;

void packAllowance(const Allowance& a, uint8_t* out);  // kAllowanceRecordSize bytes
Allowance unpackAllowance(const uint8_t* in);
// Every record of the file in key order.
std::vector<Allowance> readAllowances(fam::Handle file);
void writeAllowance(fam::Handle file, const Allowance& a);

// The current allowances (PRH = 0) of one version.
std::vector<Allowance> loadAllowances(db::Attachment& att, db::Transaction& tx, const PositionKey& version);

// A free number for a new position of the department and list: the largest used one + 1; past
// 254 the number 1, else the first number after a used one that has no header, else a number
// whose headers of the same job title are all archived. 0 when there is none.
int findFreePositionNumber(db::Attachment& att, db::Transaction& tx, int owner, int pr, int kd);

// What the correction form hands over for writing.
struct CorrectionSave {
  Position record;  // the edited values; FD is the order date typed
  Position entry;   // the record as the form was opened: its key names the row updated
  int m1 = 0;
  int m2 = 0;
  int w = 0;                          // 0 update in place, 1 new position header, 2 new version of the place
  uint16_t fdv = 0;                   // the date of the save (day number)
  std::string utch;                   // "Уточнение к приказу"
  std::vector<Allowance> allowances;  // the work records, deleted ones included
};

// Writes the correction in one transaction on the connection and commits it. On success the
// record holds what was written (new NKD, KDHT, key) and true is returned. On any failure the
// transaction is rolled back, "Ошибка сохранения записи" is shown with the database's text, and
// false is returned.
bool saveCorrection(Connection& payroll, CorrectionSave& save);

// Copies category, pay system and working conditions of an employee's place to the person's
// assignment (KDRT2DVG) and staffing unit (KDRHTR) when they differ, in a transaction of the
// personnel connection. A failure is rolled back and shown as "Ошибка записи"; false then.
bool pushToPersonnel(TDMK& personnel, const Position& record);

}  // namespace qz::staffing
