#pragma once
// The payroll account of an employee (ZPLS, one row per KP and month FD) and the tables keyed by
// an account and a month (ZPLSDT, ZPLSPRO, ZPINDOZ, the orders ZPKPR) and the service record
// ZPSTAG: every statement on them lives here. Every
// call runs in the caller's transaction.
// Owns tables: ZPLS, ZPLSDT, ZPLSN, ZPLSPRO, ZPINDOZ
//
// The record in force at a date is the account's latest record dated not after it, in ZPLS and in
// its detail ZPLSDT alike. That rule is written once here, and every reading of a record in force
// (the list forming, the control, the apply, the arrangement's dialog) is built from it.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/database.h"
#include "payroll/index_stage.h"

namespace qz::payroll {

// The employee's payroll account of the latest month not after `date`, with that month's
// pay-period row (ZPLSPRO).
struct PayrollAccount {
  int32_t position = 0;    // DOL
  double okl = 0;          // OKL
  int32_t department = 0;  // ZPLSPRO.PERI1
  double stv = 0;          // ZPLSPRO.SUM1
  int32_t opl = 0, kat = 0;
};
std::optional<PayrollAccount> payrollAccount(db::Attachment& att, db::Transaction& tx, int32_t employee, db::Date date);

// The two dated tables of an account: the account itself and its detail.
enum class Table { account /* ZPLS */, detail /* ZPLSDT */ };

// One dated record of ZPLS or ZPLSDT.
struct DatedRecord {
  db::Date fd;
  int32_t dol = 0, kat = 0, opl = 0, tn = 0;
  double okl = 0, tar = 0;
};

// The department tree of :KPD as the recursive table D (KP, SNAME, UR): the department and its
// departments down to three levels below it, with their depth. A statement over the accounts of a
// tree starts with it (OTZKPN keeps the accounts and their departments).
inline constexpr char kDepartmentTree[] =
    "with recursive D (KP, SNAME, UR) as ("
    "select k.KP, k.SNAME, cast(0 as integer) from OTZKPN k where k.KP = :KPD "
    "union all "
    "select c.KP, c.SNAME, cast(D.UR + 1 as integer) from D join OTZKPN c on c.OWNER = D.KP and c.TN = 0 "
    "where D.UR < 3) ";

// Of each employee directly in a department of the tree of `kpd`, his ZPLS record in force at
// `date`, or else his first one after it; the same rule as accountsAtDate, in one statement.
std::unordered_map<int32_t, DatedRecord> treeAccountsAtDate(db::Attachment& att, db::Transaction& tx, int32_t kpd,
                                                            db::Date date);

// Of each account in `accounts`, its ZPLS record in force at `date`, or else its first one after
// the date (an employee hired later); accounts without records are missing. A statement per 32
// accounts, whatever their number.
std::unordered_map<int32_t, DatedRecord> accountsAtDate(db::Attachment& att, db::Transaction& tx,
                                                        const std::vector<int32_t>& accounts, db::Date date);

// The account's records of ZPLS and of ZPLSDT from the one in force at `date` (when there is one)
// up to `till` (excluded), oldest first, in one statement; OPL NULL reads as `opl`.
struct RecordsFromDate {
  std::vector<DatedRecord> account, detail;
};
RecordsFromDate recordsFromDate(db::Attachment& att, db::Transaction& tx, int32_t account, db::Date date, db::Date till,
                                int32_t opl);
// recordsFromDate of every row staged for the control with PAY (IXCHECK), by its place I, in one
// statement.
std::unordered_map<int32_t, RecordsFromDate> stagedRecordsFromDate(db::Attachment& att, db::Transaction& tx,
                                                                   db::Date date, db::Date till);
// Holds the records in force at `date` in ZPLS and in ZPLSDT of every account staged for the control
// with PAY until the transaction ends; another user's uncommitted change of one is a lock conflict
// naming its table.
void lockStagedRecordsInForce(db::Attachment& att, db::Transaction& tx, db::Date date);

// Accounts with an unprocessed order (ZPKPR, PR 0) of kind `kind` dated `from` or later; whether
// one account has one.
std::unordered_set<int32_t> accountsOrderedFrom(db::Attachment& att, db::Transaction& tx, db::Date from, int32_t kind);
bool orderedFrom(db::Attachment& att, db::Transaction& tx, int32_t account, db::Date from, int32_t kind);

// The latest dismissal date of the service record (ZPSTAG: FD, FD1 to FD5) of each account in
// `accounts` that has one set. A statement per 32 accounts.
std::unordered_map<int32_t, db::Date> dismissals(db::Attachment& att, db::Transaction& tx,
                                                 const std::vector<int32_t>& accounts);
// The same for the employees directly in a department of the tree of `kpd`, in one statement.
std::unordered_map<int32_t, db::Date> treeDismissals(db::Attachment& att, db::Transaction& tx, int32_t kpd);

// ---- The indexation's writes, for the applied rows staged in IXAPPLY (payroll/index_stage.h) ----

// The payroll records of the applied rows of round `round`, table by table: the record at `date`
// takes the new rate NOKL (TAR or OKL as the row's *TAR says) or is copied there from its source
// with it, every other column kept; the later records before `till` on the position *DOL take it
// too. Returns the rows written in ZPLS and in ZPLSDT.
struct RatesWritten {
  int64_t accounts = 0, details = 0;
};
// `staged`: the rows of the round as staged (a statement none of them needs is not run).
RatesWritten writeStagedRates(db::Attachment& att, db::Transaction& tx, int32_t round, db::Date date, db::Date till,
                              const std::vector<AppliedRow>& staged);

// The accounts with a surcharge for closed months (ZPINDOZ) in the payroll month `month`.
std::unordered_set<int32_t> surchargedAccounts(db::Attachment& att, db::Transaction& tx, db::Date month);
// Records the surcharges for closed months (KOF) of the applied rows of round `round` in `month`,
// from the date `since`; returns the rows inserted.
int64_t insertStagedSurcharges(db::Attachment& att, db::Transaction& tx, int32_t round, db::Date month, db::Date since);

// The kind of activity (PERC5) and the grade (PERC3) of the account's pay-period rows (ZPLSPRO)
// from the month `from`, up to the month `until` when given; returns the rows changed.
int64_t setActivityAndGrade(db::Attachment& att, db::Transaction& tx, int32_t account, int32_t vd, int32_t ts,
                            db::Date from, std::optional<db::Date> until);

}  // namespace qz::payroll
