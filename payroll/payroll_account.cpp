/*
 * Builds the SQL for the payroll account tables and their neighbours as strings, most of them
 * once, and runs them in the caller's transaction. Every reading of a record in force goes through
 * monthInForce, which the account, dated-record, staged-record and lock statements all embed.
 * Per-account reads bind their accounts 32 at a time into a fixed union of parameters
 * (chunkOfAccounts, byChunks); the tree reads instead start from kDepartmentTree. The apply's
 * writes are set-based statements over IXAPPLY filtered by round :RND, run only when a staged row
 * needs them.
 */
#include "payroll/payroll_account.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace qz::payroll {

namespace {

// Statements of setActivityAndGrade: the open one changes every pay-period row of the account from
// :PFD on, the bounded one only those dated before :PTO.
constexpr char kExtensionOpenSql[] = "update ZPLSPRO set PERC5 = :PVD, PERC3 = :PTS where KP = :PKP and FD >= :PFD";
constexpr char kExtensionUntilSql[] =
    "update ZPLSPRO set PERC5 = :PVD, PERC3 = :PTS where KP = :PKP and FD >= :PFD and FD < :PTO";

// Narrows the engine's integer to 32 bits.
int32_t intOf(const db::Value& v) {
  return static_cast<int32_t>(v.toInt());
}

// The rule of the record in force, once: the month of the latest record of `table` for the account
// `kp` (a column or parameter) not after :FD. FD + 0 keeps the engine on the account's key: the
// date index spans every account.
std::string monthInForce(const char* table, const char* kp) {
  // Yields NULL when the account has no record dated on or before :FD, so callers coalesce it or
  // let the join or match find nothing.
  return std::string("(select max(x.FD) from ") + table + " x where x.KP = " + kp + " and x.FD + 0 <= :FD)";
}

const char* nameOf(Table t) {
  return t == Table::account ? "ZPLS" : "ZPLSDT";
}
const char* rateColumn(bool tariff) {
  return tariff ? "TAR" : "OKL";
}

// An inner join, so a month in force without a ZPLSPRO row of the same KP and FD returns no row
// and payrollAccount gives nothing.
const std::string kPayrollAccountSql =
    "select z.DOL, z.OKL, p.PERI1, p.SUM1, z.OPL, z.KAT from ZPLS z join ZPLSPRO p on p.KP = z.KP and p.FD = z.FD "
    "where z.KP = :PKP and z.FD = " +
    monthInForce("ZPLS", ":PKP");

// Accounts are read this many per statement, padded with the last one (read again, found once).
constexpr std::size_t kAccountChunk = 32;

// The accounts of one chunk as a table T (KP).
const std::string& chunkOfAccounts() {
  // Built once, on first use. Each of the 32 one-row selects binds one parameter I1..I32, and the
  // cast gives the parameter a type the select list can carry.
  static const std::string sql = [] {
    std::string accounts;
    for (std::size_t i = 1; i <= kAccountChunk; ++i)
      accounts += (i > 1 ? " union all select cast(:I" : "select cast(:I") + std::to_string(i) +
                  " as integer) as KP from RDB$DATABASE";
    // Example with 3 accounts instead of 32: "(select cast(:I1 as integer) as KP from RDB$DATABASE
    // union all select cast(:I2 ...) ... ) t".
    return "(" + accounts + ") t";
  }();
  return sql;
}

// The employees directly in the tree's departments as the table T (KP).
const std::string kTreeEmployees = "(select e.KP from D join OTZKPN e on e.OWNER = D.KP and e.TN > 0) t";

std::string accountsAtDateSql(const std::string& accounts) {
  // AFD is the month in force at :FD, or else the account's first month after it. When neither
  // exists AFD is NULL and the join drops the account, which is why accountsAtDate omits accounts
  // without records.
  return "select z.KP, z.FD, z.DOL, z.KAT, z.OKL, z.TAR, z.OPL, z.TN from (select t.KP, coalesce(" +
         monthInForce("ZPLS", "t.KP") +
         ", (select min(x.FD) from ZPLS x where x.KP = t.KP and x.FD > :FD)) as AFD from " + accounts +
         ") a join ZPLS z on z.KP = a.KP and z.FD = a.AFD";
}
std::string dismissalsSql(const std::string& accounts) {
  // An account repeated by the padding joins again and returns its service record once per repeat;
  // the callers' maps keep one entry.
  return "select s.KP, s.FD, s.FD1, s.FD2, s.FD3, s.FD4, s.FD5 from " + accounts + " join ZPSTAG s on s.KP = t.KP";
}

// These namespace-scope strings are built at start-up. chunkOfAccounts is a function-local static
// and kTreeEmployees is defined above, so both are ready when used here.
const std::string kAccountsAtDate = accountsAtDateSql(chunkOfAccounts());
const std::string kDismissals = dismissalsSql(chunkOfAccounts());
const std::string kTreeAccountsAtDate = kDepartmentTree + accountsAtDateSql(kTreeEmployees);
const std::string kTreeDismissals = kDepartmentTree + dismissalsSql(kTreeEmployees);

// Column positions follow the select list of accountsAtDateSql: 0 KP, 1 FD, 2 DOL, 3 KAT, 4 OKL, 5
// TAR, 6 OPL, 7 TN.
DatedRecord datedRecordOf(const db::Cursor& c) {
  DatedRecord r;
  r.fd = c[1].toDate();
  r.dol = intOf(c[2]);
  r.kat = intOf(c[3]);
  r.okl = c[4].toDouble();
  r.tar = c[5].toDouble();
  r.opl = intOf(c[6]);
  r.tn = intOf(c[7]);
  return r;
}

// The latest of the service record's dismissal dates, nothing when none is set.
std::optional<db::Date> latestDismissal(const db::Cursor& c) {
  // Columns 1 to 6 are FD and FD1 to FD5 of dismissalsSql; column 0 is the KP. A NULL column is
  // skipped, so an all-NULL record gives nothing.
  std::optional<db::Date> latest;
  for (std::size_t i = 1; i <= 6; ++i) {
    if (c[i].isNull()) continue;
    const db::Date d = c[i].toDate();
    if (!latest || d > *latest) latest = d;
  }
  return latest;
}

// Runs a statement over the accounts a chunk at a time (the last one padded with its last account)
// and hands each row found to `take`.
template <class Take>
void byChunks(db::Statement& st, db::Transaction& tx, const std::vector<int32_t>& accounts, Take take) {
  // Example: 70 accounts make three statements, from 0, 32 and 64. The last sets I1..I6 to
  // accounts 64..69 and I7..I32 to account 69 again. With no accounts the loop never runs, so
  // `accounts.size() - 1` is never evaluated.
  for (std::size_t from = 0; from < accounts.size(); from += kAccountChunk) {
    for (std::size_t i = 0; i < kAccountChunk; ++i)
      st.set("I" + std::to_string(i + 1), accounts[std::min(from + i, accounts.size() - 1)]);
    // Each chunk reopens the same prepared statement with its new parameters. Parameters set
    // before the call (such as FD) stay bound.
    for (auto c = st.open(tx); c.next();) take(c);
  }
}

// Unprocessed orders of a kind from a date on.
constexpr char kOrderedAccounts[] = "select distinct KP from ZPKPR where FD >= :FD and VID = :VID and PR = 0";
// `first 1` only proves existence: orderedFrom checks whether a row came back.
constexpr char kOrderedAccount[] =
    "select first 1 KP from ZPKPR where KP = :KP and FD >= :FD and VID = :VID and PR = 0";

// Of each table (0 the account, 1 its detail) the record in force at :FD and the later ones before
// :TILL of the account `kp` (a parameter, or the staged row c's KP), as the rows z.
std::string recordsFromDateCondition(Table t, const char* kp) {
  // With no record in force the range starts at :FD itself. Example: records dated March and June,
  // :FD in February, :TILL in May: nothing is in force, so the range runs from February and
  // returns March only.
  return std::string("z.KP = ") + kp + " and z.FD + 0 >= coalesce(" + monthInForce(nameOf(t), kp) +
         ", :FD) and z.FD + 0 < :TILL";
}
std::string recordsFromDateSql(int tag, Table t) {
  // The leading tag (0 account, 1 detail) tells the caller which list a row belongs to. A NULL OPL
  // takes the caller's :OPL.
  return "select " + std::to_string(tag) + ", z.FD, z.DOL, z.KAT, coalesce(z.OPL, :OPL), z.TN, z.OKL, z.TAR from " +
         nameOf(t) + " z where " + recordsFromDateCondition(t, ":KP");
}
// Ordering by tag then FD returns all account records before all detail ones, each list oldest
// first, as recordsFromDate appends them.
const std::string kRecordsFromDate =
    recordsFromDateSql(0, Table::account) + " union all " + recordsFromDateSql(1, Table::detail) + " order by 1, 2";

// The same for every row staged with PAY, led by its place I. The stage drives (a left join keeps it
// first, where an inner join scans the table and asks the month in force of each of its rows), and
// each account is reached along its key.
std::string stagedRecordsSql(int tag, Table t) {
  // The `z.KP is not null` filter drops staged rows with no record in range, so such rows are
  // absent from the caller's map. The outer order by I, tag and FD keeps each row's lists oldest
  // first.
  return "select c.I, " + std::to_string(tag) +
         ", z.FD, z.DOL, z.KAT, coalesce(z.OPL, c.OPL), z.TN, z.OKL, z.TAR from (select c.I, c.KP, c.OPL, coalesce(" +
         monthInForce(nameOf(t), "c.KP") + ", :FD) as F from IXCHECK c where c.PAY = 1) c left join " + nameOf(t) +
         " z on z.KP = c.KP and z.FD + 0 >= c.F and z.FD + 0 < :TILL where z.KP is not null";
}

// The records in force of the staged accounts, each updated to itself: Firebird's lock of a row.
std::string lockStagedSql(Table t) {
  // When an account has no record in force the joined FD is NULL and nothing matches, so that
  // account's tables are not locked.
  return std::string("merge into ") + nameOf(t) + " z using (select c.KP, " + monthInForce(nameOf(t), "c.KP") +
         " as FD from IXCHECK c where c.PAY = 1) s on z.KP = s.KP and z.FD = s.FD "
         "when matched then update set z.KP = z.KP";
}

// copySql inserts exactly these columns, into ZPLS and into ZPLSDT alike. Both tables must
// therefore have each of them, and a column left out here is not carried into the copy.
constexpr const char* kPayrollColumns[] = {"KP",    "FD",   "DOL",   "KAT",   "OKL",  "TAR",  "AW",   "PR",
                                           "KNP",   "NGR",  "NTAB",  "OTP",   "UW",   "TN",   "OPL",  "BSDS",
                                           "BSDSS", "BSKS", "BSKSS", "PERI1", "SUM1", "FDK",  "FDO",  "FDT",
                                           "FDZ",   "COTZ", "CHZ",   "KPVZ",  "VZZ",  "BSDK", "BSKK", "EZZ"};

// The applied rows' writes of one table; `p` the prefix of its columns in IXAPPLY (A: ZPLS, T: ZPLSDT).
// The rate goes to TAR or OKL as the row's *TAR says.
std::string rateSet(const std::string& p) {
  // Example: with ATAR = 1 and NOKL 1200, TAR becomes 1200 and OKL keeps its value; with ATAR = 0,
  // OKL becomes 1200 and TAR is kept.
  return "z.OKL = iif(s." + p + "TAR = 1, z.OKL, s.NOKL), z.TAR = iif(s." + p + "TAR = 1, s.NOKL, z.TAR)";
}
std::string setAtDateSql(Table t, const std::string& p) {
  // Only a record dated exactly :FD is matched; a row of the round whose account has none at the
  // date writes nothing here.
  return std::string("merge into ") + nameOf(t) + " z using (select KP, NOKL, " + p +
         "TAR from IXAPPLY where RND = :RND and " + p +
         "CASE = 1) s on z.KP = s.KP and z.FD = :FD when matched then update set " + rateSet(p);
}
// The record *SRC of `source` copied to the date (a detail's from the account when TFROMA).
std::string copySql(Table target, Table source, const std::string& p) {
  // Each column's value is copied from the source record z, except FD (set to the date) and the
  // rate pair, which follow the same TAR/OKL choice as rateSet.
  std::string columns, values;
  for (const char* c : kPayrollColumns) {
    const std::string name = c;
    columns += (columns.empty() ? "" : ", ") + name;
    const std::string value = name == "FD"    ? "cast(:FD as date)"
                              : name == "OKL" ? "iif(a." + p + "TAR = 1, z.OKL, a.NOKL)"
                              : name == "TAR" ? "iif(a." + p + "TAR = 1, a.NOKL, z.TAR)"
                                              : "z." + name;
    values += (values.empty() ? "" : ", ") + value;
  }
  // For a detail target the TFROMA filter splits the rows between the copy from ZPLSDT (0) and
  // from ZPLS (1). An account target has no filter and always copies from ZPLS.
  return std::string("insert into ") + nameOf(target) + " (" + columns + ") select " + values +
         " from IXAPPLY a join " + nameOf(source) + " z on z.KP = a.KP and z.FD = a." + p +
         "SRC where a.RND = :RND and a." + p + "CASE = 2" +
         (target == Table::detail ? std::string(" and a.TFROMA = ") + (source == Table::account ? "1" : "0") : "");
}
// FD + 0: the account's key, not the date index that spans every account.
std::string setLaterSql(Table t, const std::string& p) {
  // Only records strictly after :FD and before :TILL are touched, so a record just set or copied
  // at :FD is not written twice. `is not distinct from` lets a NULL DOL match a NULL position.
  return std::string("merge into ") + nameOf(t) + " z using (select KP, NOKL, " + p + "TAR, " + p +
         "DOL from IXAPPLY where RND = :RND and " + p +
         "LATER = 1) s on z.KP = s.KP and z.FD + 0 > :FD and "
         "z.FD + 0 < :TILL and z.DOL is not distinct from s." +
         p + "DOL when matched then update set " + rateSet(p);
}

constexpr char kSurchargedAccounts[] = "select KP from ZPINDOZ where FD = :FD";
// Only rows of the round with a KOF are inserted, each dated by the month :FD with :FD1 as the
// date the surcharge runs from.
constexpr char kInsertStagedSurcharges[] =
    "insert into ZPINDOZ (FD, KP, FD1, KOF) select cast(:FD as date), KP, cast(:FD1 as date), KOF from IXAPPLY "
    "where RND = :RND and KOF is not null";

}  // namespace

std::optional<PayrollAccount> payrollAccount(db::Attachment& att, db::Transaction& tx, int32_t employee,
                                             db::Date date) {
  // kPayrollAccountSql reads the month in force from :FD, so the date is bound as FD and the
  // account as PKP.
  const auto row = att.prepare(kPayrollAccountSql).setAll({{"PKP", employee}, {"FD", date}}).fetchOne(tx);
  if (!row) return std::nullopt;
  const auto& r = *row;
  return PayrollAccount{intOf(r[0]), r[1].toDouble(), intOf(r[2]), r[3].toDouble(), intOf(r[4]), intOf(r[5])};
}

std::unordered_map<int32_t, DatedRecord> accountsAtDate(db::Attachment& att, db::Transaction& tx,
                                                        const std::vector<int32_t>& accounts, db::Date date) {
  std::unordered_map<int32_t, DatedRecord> found;
  // Returns early before preparing anything; byChunks would run no chunk anyway.
  if (accounts.empty()) return found;
  auto& st = att.prepare(kAccountsAtDate);
  st.set("FD", date);
  // FD is bound once for every chunk. A padded repeat overwrites its own entry with the same
  // record.
  byChunks(st, tx, accounts, [&found](const db::Cursor& c) { found[intOf(c[0])] = datedRecordOf(c); });
  return found;
}

std::unordered_map<int32_t, DatedRecord> treeAccountsAtDate(db::Attachment& att, db::Transaction& tx, int32_t kpd,
                                                            db::Date date) {
  std::unordered_map<int32_t, DatedRecord> found;
  auto& st = att.prepare(kTreeAccountsAtDate);
  // KPD feeds kDepartmentTree, so only employees with TN > 0 directly in the department or up to
  // three levels below it are read.
  st.setAll({{"KPD", kpd}, {"FD", date}});
  for (auto c = st.open(tx); c.next();) found[intOf(c[0])] = datedRecordOf(c);
  return found;
}

std::unordered_set<int32_t> accountsOrderedFrom(db::Attachment& att, db::Transaction& tx, db::Date from, int32_t kind) {
  std::unordered_set<int32_t> ordered;
  for (auto c = att.prepare(kOrderedAccounts).setAll({{"FD", from}, {"VID", kind}}).open(tx); c.next();)
    ordered.insert(intOf(c[0]));
  return ordered;
}

bool orderedFrom(db::Attachment& att, db::Transaction& tx, int32_t account, db::Date from, int32_t kind) {
  return att.prepare(kOrderedAccount).setAll({{"KP", account}, {"FD", from}, {"VID", kind}}).fetchOne(tx).has_value();
}

std::unordered_map<int32_t, db::Date> dismissals(db::Attachment& att, db::Transaction& tx,
                                                 const std::vector<int32_t>& accounts) {
  std::unordered_map<int32_t, db::Date> found;
  if (accounts.empty()) return found;
  byChunks(att.prepare(kDismissals), tx, accounts, [&found](const db::Cursor& c) {
    // An account whose service record has no date set gets no entry.
    if (const auto latest = latestDismissal(c)) found[intOf(c[0])] = *latest;
  });
  return found;
}

std::unordered_map<int32_t, db::Date> treeDismissals(db::Attachment& att, db::Transaction& tx, int32_t kpd) {
  std::unordered_map<int32_t, db::Date> found;
  for (auto c = att.prepare(kTreeDismissals).setAll({{"KPD", kpd}}).open(tx); c.next();)
    if (const auto latest = latestDismissal(c)) found[intOf(c[0])] = *latest;
  return found;
}

RecordsFromDate recordsFromDate(db::Attachment& att, db::Transaction& tx, int32_t account, db::Date date, db::Date till,
                                int32_t opl) {
  RecordsFromDate records;
  auto& st = att.prepare(kRecordsFromDate);
  // One statement returns both tables; OPL replaces a NULL OPL in either table.
  st.setAll({{"KP", account}, {"FD", date}, {"TILL", till}, {"OPL", opl}});
  for (auto c = st.open(tx); c.next();) {
    DatedRecord r;
    r.fd = c[1].toDate();
    r.dol = intOf(c[2]);
    r.kat = intOf(c[3]);
    r.opl = intOf(c[4]);
    r.tn = intOf(c[5]);
    r.okl = c[6].toDouble();
    r.tar = c[7].toDouble();
    (c[0].toInt() == 0 ? records.account : records.detail).push_back(r);
  }
  return records;
}

std::unordered_map<int32_t, RecordsFromDate> stagedRecordsFromDate(db::Attachment& att, db::Transaction& tx,
                                                                   db::Date date, db::Date till) {
  static const std::string sql =
      stagedRecordsSql(0, Table::account) + " union all " + stagedRecordsSql(1, Table::detail) + " order by 1, 2, 3";
  std::unordered_map<int32_t, RecordsFromDate> found;
  // `found[I]` creates the row's entry on its first record, so a staged row with no records at all
  // is missing from the map.
  for (auto c = att.prepare(sql).setAll({{"FD", date}, {"TILL", till}}).open(tx); c.next();) {
    DatedRecord r;
    r.fd = c[2].toDate();
    r.dol = intOf(c[3]);
    r.kat = intOf(c[4]);
    r.opl = intOf(c[5]);
    r.tn = intOf(c[6]);
    r.okl = c[7].toDouble();
    r.tar = c[8].toDouble();
    RecordsFromDate& records = found[intOf(c[0])];
    (c[1].toInt() == 0 ? records.account : records.detail).push_back(r);
  }
  return found;
}

void lockStagedRecordsInForce(db::Attachment& att, db::Transaction& tx, db::Date date) {
  static const std::string kLock[] = {lockStagedSql(Table::account), lockStagedSql(Table::detail)};
  // ZPLS is locked before ZPLSDT. A conflict on either surfaces from execute and leaves the rest
  // of the transaction to the caller.
  for (const std::string& text : kLock) att.prepare(text).setAll({{"FD", date}}).execute(tx);
}

RatesWritten writeStagedRates(db::Attachment& att, db::Transaction& tx, int32_t round, db::Date date, db::Date till,
                              const std::vector<AppliedRow>& staged) {
  static const std::string setAccount = setAtDateSql(Table::account, "A"),
                           copyAccount = copySql(Table::account, Table::account, "A"),
                           laterAccount = setLaterSql(Table::account, "A"),
                           setDetail = setAtDateSql(Table::detail, "T"),
                           copyDetail = copySql(Table::detail, Table::detail, "T"),
                           copyDetailFromAccount = copySql(Table::detail, Table::account, "T"),
                           laterDetail = setLaterSql(Table::detail, "T");
  using Needed = bool (*)(const AppliedRow&);
  const struct {
    const std::string& text;
    Needed needed;
    int64_t RatesWritten::*count;
  } steps[] = {{setAccount, [](const AppliedRow& r) { return r.account.change == 1; }, &RatesWritten::accounts},
               {copyAccount, [](const AppliedRow& r) { return r.account.change == 2; }, &RatesWritten::accounts},
               {laterAccount, [](const AppliedRow& r) { return r.account.later; }, &RatesWritten::accounts},
               {setDetail, [](const AppliedRow& r) { return r.detail.change == 1; }, &RatesWritten::details},
               {copyDetail, [](const AppliedRow& r) { return r.detail.change == 2 && !r.detail.fromAccount; },
                &RatesWritten::details},
               {copyDetailFromAccount, [](const AppliedRow& r) { return r.detail.change == 2 && r.detail.fromAccount; },
                &RatesWritten::details},
               {laterDetail, [](const AppliedRow& r) { return r.detail.later; }, &RatesWritten::details}};
  // Every step is bound with the same three values, through setAny.
  const db::Statement::Params params{{"RND", round}, {"FD", date}, {"TILL", till}};
  RatesWritten written;
  // The order keeps the writes at the date (set, then copies) ahead of the later records; those
  // match only FD > :FD, so they never include a record copied at :FD. A step is skipped only by
  // the rows passed in, so `staged` must hold the rows staged in IXAPPLY for `round`, or a needed
  // statement is not run.
  for (const auto& step : steps) {
    if (std::none_of(staged.begin(), staged.end(), step.needed)) continue;
    // Both the account steps and the detail steps add their affected-row counts to their own field
    // through the member pointer.
    written.*step.count += att.prepare(step.text).setAny(params).execute(tx);
  }
  return written;
}

std::unordered_set<int32_t> surchargedAccounts(db::Attachment& att, db::Transaction& tx, db::Date month) {
  std::unordered_set<int32_t> found;
  // Matches the month exactly, not a range.
  for (auto c = att.prepare(kSurchargedAccounts).setAll({{"FD", month}}).open(tx); c.next();) found.insert(intOf(c[0]));
  return found;
}

int64_t insertStagedSurcharges(db::Attachment& att, db::Transaction& tx, int32_t round, db::Date month,
                               db::Date since) {
  return att.prepare(kInsertStagedSurcharges).setAll({{"FD", month}, {"FD1", since}, {"RND", round}}).execute(tx);
}

int64_t setActivityAndGrade(db::Attachment& att, db::Transaction& tx, int32_t account, int32_t vd, int32_t ts,
                            db::Date from, std::optional<db::Date> until) {
  db::Statement::Params values = {{"PVD", vd}, {"PTS", ts}, {"PKP", account}, {"PFD", from}};
  // Without `until` every pay-period row from `from` on changes. With it, e.g. `from` January and
  // `until` April, only January to March change.
  if (!until) return att.prepare(kExtensionOpenSql).setAll(values).execute(tx);
  values.emplace_back("PTO", *until);
  return att.prepare(kExtensionUntilSql).setAll(values).execute(tx);
}

}  // namespace qz::payroll
