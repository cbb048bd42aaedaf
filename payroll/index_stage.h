#pragma once
// The rows of an indexation document staged in the payroll database inside the transaction of its
// control or apply, so that every table is read and written by one statement for all rows, and
// never by one statement per row. The stage tables are global temporary tables, emptied when the
// transaction ends; the statements that read them live with the stores of the tables they write.
// Owns tables: IXCHECK, IXAPPLY
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"

namespace qz::payroll {

// A row whose data the control reads (IXCHECK): its place in the list, its keys, and which of the
// staffing data (`staff`) and the payroll records (`pay`) it needs.
struct CheckedRow {
  int32_t i = 0;
  int32_t owner = 0, pr = 0, nkd = 0, ns = 0, kp = 0, kd = 0, opl = 0;
  bool staff = false, pay = false;
};
// Replaces the staged rows of the control with `rows`.
void stageChecked(db::Attachment& att, db::Transaction& tx, const std::vector<CheckedRow>& rows);

// What the apply writes for one applied row of a payroll table (ZPLS or ZPLSDT).
struct StagedPayroll {
  int32_t change = 0;              // 0 nothing, 1 the rate of the record at the date, 2 a copy at the date
  std::optional<db::Date> source;  // the record copied
  bool fromAccount = false;        // the copy's source is ZPLS (the detail has no record in force)
  bool tariff = false;             // the rate is TAR, else OKL
  int32_t dol = 0;                 // the position whose later records take the rate
  bool later = false;              // there are later records up to the actuality month
};

// A controlled row of the list (IXAPPLY): the document row's columns as the apply stores them, and
// what the apply writes for it (nothing for a row not applied).
struct AppliedRow {
  int32_t i = 0, round = 0;
  int32_t owner = 0, pr = 0, nkd = 0, ns = 0, kp = 0, kd = 0;
  double nokl = 0;
  int32_t kerr = 0, nn = 0;
  double sokl = 0;
  int32_t tn = 0, ur = 0;
  double stv = 0;
  int32_t vd = 0, opl = 0, rz = 0;
  std::string cbkor;
  int32_t dopzp = 0;
  bool handOver = false;  // the row goes to the personnel database (OTIZKDR)
  // The staffing table's version in force (Z, dated `versionFd`) and its writes.
  int32_t z = 0;
  std::optional<db::Date> versionFd;
  bool setAtDate = false;               // the version at the date takes the rate
  std::optional<int32_t> setAtDateArh;  // ... and this ARH (nothing: ARH kept)
  std::optional<int32_t> closeArh;      // the version in force takes this ARH (closed by the copy)
  bool copy = false;                    // the version `copySource` is copied to the date
  std::optional<db::Date> copySource;
  int32_t copyArh = 0;
  bool replace = false;     // the version at the date is deleted before the copy
  bool setVersion = false;  // the version in force (dated after the date) takes the rate
  bool link = false;        // the employee's link to the version at the date
  StagedPayroll account, detail;
  std::optional<double> kof;  // the surcharge for closed months
  // The arrangement: the key of the line's state row, and the order line of its change.
  std::optional<db::Date> lineDto;
  int32_t lineKtd = 0, lineUnsd = 0, linePpz = 0;
  bool inPlace = false;  // the state row is dated the indexation date and takes the rate itself
  int32_t newUnsd = 0;
};
// Adds `rows` to the staged rows.
void stageApplied(db::Attachment& att, db::Transaction& tx, const std::vector<AppliedRow>& rows);
// Numbers the staged rows with a line of the arrangement (LDTO) in list order (I) from `first`
// on, as their order lines (NEWUNSD).
void numberStagedLines(db::Attachment& att, db::Transaction& tx, int32_t first);

}  // namespace qz::payroll
