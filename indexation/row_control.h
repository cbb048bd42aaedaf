#pragma once
// The control of indexation rows: which staffing version and which payroll records a row would
// change, for the control pass before an apply and again inside the apply's transaction.
//
// The payroll record in force at the indexation date D is the account's latest record with
// FD <= D, in ZPLS (the account) and in ZPLSDT (its dated detail) alike.
#include <optional>
#include <unordered_map>
#include <vector>

#include "db/value.h"
#include "indexation/index_header.h"
#include "indexation/index_row.h"
#include "staffing/position_record.h"

namespace db {
class Attachment;
class Transaction;
}  // namespace db

namespace qz::indexation {

// One payroll record as the apply reads it: its date, position and the rate of its pay system
// (TAR for pay system 2, OKL otherwise).
struct PayrollRecord {
  db::Date fd;
  int32_t dol = 0;
  bool tariff = false;
  double rate = 0;
};

// The payroll records of one table that an apply of D touches: the one in force and the later ones
// before `till` (the month after the actuality month).
struct PayrollHistory {
  std::optional<PayrollRecord> inForce;
  std::vector<PayrollRecord> later;
  // A later record on another position, or with a rate that is neither the old nor the new one:
  // the account changed after D, and the clerk decides.
  bool changedAfter(double newRate) const;
};

// One version of a staffing place as the apply needs it.
struct PlaceVersion {
  int32_t z = 0;
  db::Date fd;
  int32_t arh = 0;
  int32_t kp = 0;
  double okl = 0;
};

// Every version of the place (OWNER, PR, NKD, NS), archived ones too, in key order.
std::vector<PlaceVersion> readPlaceVersions(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t pr,
                                            int32_t nkd, int32_t ns);
// The same for every row staged for the control with STAFF (IXCHECK), by its place I, in one select.
std::unordered_map<int32_t, std::vector<PlaceVersion>> stagedPlaceVersions(db::Attachment& att, db::Transaction& tx);

// Whether the row of `kp` may be indexed on `key`, its place's version in force (ARH 0, its
// holder), at `date`: a key dated after the date has the latest version of its Z up to the date
// copied to the date, so that one must exist (else 25) and be held by `kp` (else 24, even when the
// row was marked by hand: the copy would carry another holder). 0 when the place may be indexed.
int32_t placeStateAtDate(const std::vector<PlaceVersion>& versions, const PlaceVersion& key, int32_t kp, db::Date date);

// Whether a row's staffing version was found: `movedAfter` when the line has a movement after the
// indexation date, so that the version in force is not its latest state.
enum class VersionFound { yes, no, movedAfter };

class StaffingSide;

// What the control found for one row.
struct ControlFinding {
  bool found = false;  // false: the row has nothing to change
  bool movedAfter = false;
  // The staffing version in force: the first ARH 0 version of the place in key order (the
  // employee's own for an employee row), with its key (OWNER in full).
  std::optional<PlaceVersion> version;
  std::optional<staffing::PositionKey> versionKey;
  // Every version of the place (OWNER, PR, NKD, NS), in key order.
  std::vector<PlaceVersion> placeVersions;
  PayrollHistory account;  // ZPLS
  PayrollHistory detail;   // ZPLSDT
  bool payrollChangedAfter = false;
  int32_t placeState = 0;  // placeStateAtDate of the version in force (the staffing table only)
};

// The first day of the month after the actuality date's month: payroll records from D up to it
// follow the indexation.
db::Date payrollTill(db::Date actualDate);

// The control of one row: a row with the staffing mark needs its version in force (in OTZHTR, or
// as `side` finds it); an employee row with the payroll mark its ZPLS record in force, and no
// later record that changed the account (payrollChangedAfter). A row without marks has nothing to
// change.
ControlFinding controlRow(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header,
                          const IndexListRow& row, db::Date actualDate, StaffingSide* side = nullptr);

// Puts the rows `which` of `rows` (not headings) into the state the control leaves them in: a
// marked row without a new rate above zero loses its marks and turns 18 when it was 0 or 100; a
// marked row in state 0 whose new rate lowers pay loses its marks and turns 23; a place held by
// another or without a version at the date clears the marks and sets 24 or 25; an account changed
// after the date clears the marks and sets 22; a line moved after the date clears the marks and
// sets 21; a row the control finds nothing for, in state 0 or with a mark set, loses both marks and
// turns 16 when it was 0. The data of every row that needs them are read at once, staged in
// IXCHECK: one select per table whatever the number of rows. With `holdPayroll` the payroll records
// in force are held first (lockStagedRecordsInForce), so that what the control reads is what the
// apply writes from. `findings`, when given, receives each row's finding (found only when the row
// may be applied), aligned with `which`. Returns the number of rows changed.
int controlRows(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header, std::vector<IndexListRow>& rows,
                const std::vector<std::size_t>& which, db::Date actualDate, StaffingSide* side = nullptr,
                bool holdPayroll = false, std::vector<ControlFinding>* findings = nullptr,
                const Progress& progress = {});

// The control pass over the list (controlRows for every row but the headings), `findings` aligned
// with `rows`. Returns the number of rows changed.
int controlPass(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header, std::vector<IndexListRow>& rows,
                db::Date actualDate, const Progress& progress = {}, StaffingSide* side = nullptr,
                std::vector<ControlFinding>* findings = nullptr);

}  // namespace qz::indexation
