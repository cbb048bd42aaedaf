#pragma once
// Allowances: those of staffing-table places and of arrangement lines in OTZNAD (OTZNAD's one
// store), and an employee's of a month in the payroll account (ZPLSN). Every call runs in the
// caller's transaction.
// Owns tables: OTZNAD
#include <cstdint>
#include <vector>

#include "db/database.h"
#include "staffing/position_record.h"

namespace qz::staffing {

namespace sql {
inline constexpr char kVersionAllowances[] =
    "select KOD, KNU, PRC, SUMMA from OTZNAD where OWNER=:POWNER and PR=:PPR and NKD=:PNKD and NS=:PNS and "
    "Z=:PZ and FD=:PFD and PRH=0 order by KOD, KNU";
inline constexpr char kPlaceAllowances[] =
    "select * from OTZNAD where OWNER=:POWNER and PR=:PPR and NKD=:PNKD and NS=:PNS and Z=:PZ and FD<=:PFD "
    "order by FD";
// Allowances of a place without employee (every version of it), and an employee's of the month.
inline constexpr char kCurrentPlaceAllowances[] =
    "select PRC, SUMMA from OTZNAD where OWNER = :POWNER and PR = :PPR and NKD = :PNKD and NS = :PNS and "
    "Z = :PZ and PRH = 0";
// The current allowances of the staffing table's versions (not of arrangement lines, which share the
// table under other keys), of one department or of all.
inline constexpr char kStaffingAllowances[] =
    "select n.OWNER, n.PR, n.NKD, n.NS, n.Z, n.FD, n.KOD, n.KNU, n.PRC, n.SUMMA from OTZNAD n "
    "join OTZHTR h on h.OWNER = n.OWNER and h.PR = n.PR and h.NKD = n.NKD and h.NS = n.NS and h.Z = n.Z "
    "and h.FD = n.FD where n.PRH = 0 and n.FD <= :PFD";
inline constexpr char kMonthAllowances[] =
    "select KOD, KNU, PR, SUMMA from ZPLSN where KP = :PKP and FD = :PFD order by KOD, KNU";
}  // namespace sql

inline constexpr int kAllowancePercent = 0;
inline constexpr int kAllowanceAmount = 1;

// One allowance of a version: its type KOD, KNU, a percent or an amount, and whether it goes.
struct Allowance {
  uint8_t kod = 0;
  uint8_t knu = 0;
  uint8_t kind = 0;  // kAllowancePercent or kAllowanceAmount (OTZNAD.PRC)
  double value = 0;  // OTZNAD.SUMMA
  uint8_t deleted = 0;
  friend bool operator==(const Allowance&, const Allowance&) = default;
};

// The current allowances (PRH = 0) of one version.
std::vector<Allowance> loadAllowances(db::Attachment& att, db::Transaction& tx, const PositionKey& version);

// The current allowances (PRH = 0) of every version dated on or before `upTo` of the department
// `owner`, or of every department when it is 0, with their versions' keys, in one statement.
struct VersionAllowance {
  PositionKey version;
  Allowance allowance;
};
std::vector<VersionAllowance> staffingAllowances(db::Attachment& att, db::Transaction& tx, int32_t owner,
                                                 db::Date upTo);

// Writes the allowances of a version: each one inserted or updated at the version's date (a
// deleted one with PRH 1), and the older rows of the same type marked as history.
void writeAllowances(db::Attachment& att, db::Transaction& tx, const PositionKey& version,
                     const std::vector<Allowance>& allowances);

// An allowance as the details of a list row show it: a percent of the salary or an amount.
struct AllowanceShare {
  int kind = 0;  // kAllowancePercent, kAllowanceAmount; other values count nothing
  double value = 0;
};
// The current allowances of every version of a place (the key without FD).
std::vector<AllowanceShare> placeAllowances(db::Attachment& att, db::Transaction& tx, const PositionKey& place);
// An employee's allowances of the month that starts on `month`, kept in the payroll account
// (ZPLSN, its PR in the role of PRC).
std::vector<Allowance> accountAllowances(db::Attachment& att, db::Transaction& tx, int32_t kp, db::Date month);
std::vector<AllowanceShare> monthAllowances(db::Attachment& att, db::Transaction& tx, int32_t kp, db::Date month);

// ---- The allowances of an arrangement line ------------------------------------------------------
// OTZNAD keyed by the line's row: OWNER = the row's UNSD, PR = KP, NKD, NS 0, Z = KD, FD = DTO. Every
// row of the line counts (no history flag); PRC 1 is an amount, anything else a percent.
struct LineAllowanceKey {
  int32_t unsd = 0, kp = 0, nkd = 0, kd = 0;
  db::Date dto;
};

// The allowances of the line's row, by KOD, KNU.
std::vector<Allowance> lineAllowances(db::Attachment& att, db::Transaction& tx, const LineAllowanceKey& line);
// Removes one allowance of the line.
void removeLineAllowance(db::Attachment& att, db::Transaction& tx, const LineAllowanceKey& line, int kod, int knu);
// Writes one allowance of the line (inserted, or its percent/amount and value updated; PRH 0).
void putLineAllowance(db::Attachment& att, db::Transaction& tx, const LineAllowanceKey& line, const Allowance& a);
// The line's allowances follow its row to the date `dto`; the number moved.
int64_t moveLineAllowances(db::Attachment& att, db::Transaction& tx, const LineAllowanceKey& line, db::Date dto);
// Copies the allowances of the state rows of the arrangement's lines staged in IXAPPLY in round `round` with LDTO
// and not LINPLACE (payroll/index_stage.h) to their new rows keyed by NEWUNSD and `dto` (PRH kept);
// the number copied.
int64_t carryStagedLineAllowances(db::Attachment& att, db::Transaction& tx, int32_t round, db::Date dto);

}  // namespace qz::staffing
