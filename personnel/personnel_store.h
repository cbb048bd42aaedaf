#pragma once
// The personnel database (KDRKPN, KDRT2DVG, KDRHTR, KDRT2OB, KDRKPHT ...): every statement on its
// tables lives here. Every call runs in the caller's transaction on the personnel attachment.
// Owns tables: KDRKPN, KDRT2DVG, KDRHTR, KDRT2OB, KDRKPHT
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "db/database.h"

namespace qz::personnel {
// KP as the personnel database knows it (KDRKPN.IDKBU): the low 16 bits with the bytes exchanged.
int32_t personnelId(uint16_t kp);

// The person of the personnel database behind a personnel code IDKBU: of several KDRKPN rows for
// one IDKBU the one with the lowest KP, everywhere the module looks a person up.
struct PersonnelRecord {
  int64_t kp = 0;
  int64_t unsd = 0;  // KDRKPN.UNSD, 0 without an assignment
  int64_t psts = 0;  // KDRT2OB.PSTS, 0 without a row there
};
// The people found, by IDKBU; codes without a KDRKPN row are missing.
std::unordered_map<int32_t, PersonnelRecord> personnelRecords(db::Attachment& personnel, db::Transaction& tx,
                                                              const std::vector<int32_t>& idkbu);

// Consistency flags (1 inconsistent) of employees, by their personnel code IDKBU: no KDRKPN row or
// UNSD 0 gives 1, else PSTS = 1 of KDRT2OB gives 1.
std::unordered_map<int32_t, uint8_t> personnelFlags(db::Attachment& personnel, db::Transaction& tx,
                                                    const std::vector<int32_t>& idkbu);

// A person's assignment (KDRT2DVG by UNSD): category, pay system, working conditions, staffing
// unit (0 when NULL) and salary (nothing when NULL).
struct Assignment {
  int64_t kat = 0;
  int64_t ksrz = 0;
  int64_t kut = 0;
  int64_t kdht = 0;
  std::optional<double> okl;
};
std::optional<Assignment> readAssignment(db::Attachment& personnel, db::Transaction& tx, int64_t unsd);

// The staffing correction's terms: category and working conditions of the staffing unit (KDRHTR)
// and category, pay system and working conditions of the assignment.
void setUnitTerms(db::Attachment& personnel, db::Transaction& tx, int64_t kdht, int kat, int kut);
void setAssignmentTerms(db::Attachment& personnel, db::Transaction& tx, int64_t unsd, int kat, int kut, int ksrz);

// The indexation's new rate: salary and grade of the staffing unit, salary of the assignment.
void setUnitRate(db::Attachment& personnel, db::Transaction& tx, int64_t kdht, double okl, int rz);
void setAssignmentRate(db::Attachment& personnel, db::Transaction& tx, int64_t unsd, double okl);

}  // namespace qz::personnel
