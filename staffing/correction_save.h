#pragma once
// Writing a corrected position: the allowance work records of "rnadhtr", the payroll unit of
// work (OTZHTR, OTZHTRUN, OTZKPHT, OTZNAD through their stores) and the follow-up in the
// personnel database. Kept apart from the form so that each step can be run on its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"
#include "fam/fam.h"
#include "staffing/allowance_store.h"
#include "staffing/position_record.h"

namespace qz {
class Connection;
class TDMK;
}  // namespace qz

namespace qz::staffing {

// An allowance of the edited version as a record of the work file "rnadhtr" (key KOD, KNU).
inline constexpr std::size_t kAllowanceRecordSize = 52;

void packAllowance(const Allowance& a, uint8_t* out);  // kAllowanceRecordSize bytes
Allowance unpackAllowance(const uint8_t* in);
// Every record of the file in key order.
std::vector<Allowance> readAllowances(fam::Handle file);
void writeAllowance(fam::Handle file, const Allowance& a);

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

// Writes the correction as one unit of work on the connection: in a transaction of its own
// that is committed here, or joined to one the caller holds (then left to the caller to
// commit). On success the record holds what was written (new NKD, KDHT, key). On any failure
// the unit's work is undone (the caller's transaction stays open) and a Failure is thrown under
// "Ошибка сохранения записи" with the database's text.
void saveCorrection(Connection& payroll, CorrectionSave& save);

// Copies category, pay system and working conditions of an employee's place to the person's
// assignment (KDRT2DVG) and staffing unit (KDRHTR) when they differ, in a transaction of the
// personnel connection (joined when the caller holds one, never committed for the caller). A
// failure is undone and thrown as a Failure under "Ошибка записи".
void pushToPersonnel(TDMK& personnel, const Position& record);

}  // namespace qz::staffing
