/*
 * Stages indexation rows in the IXCHECK and IXAPPLY tables so later statements can work on them in
 * bulk. stageChecked replaces the whole content of IXCHECK with the given rows. stageApplied adds
 * one IXAPPLY row per applied row, and numberStagedLines then numbers the IXAPPLY rows that have
 * an LDTO. Every insert binds its values by position, so each values array must follow its column
 * list in order.
 */
#include "payroll/index_stage.h"

namespace qz::payroll {

namespace {

constexpr char kClearChecked[] = "delete from IXCHECK";
constexpr char kNumberLines[] =
    "merge into IXAPPLY a using (select I, row_number() over (order by I) as N from IXAPPLY where LDTO is not null) s "
    "on a.I = s.I when matched then update set a.NEWUNSD = cast(:FIRST as integer) + s.N - 1";
constexpr char kInsertChecked[] =
    "insert into IXCHECK (I, OWNER, PR, NKD, NS, KP, KD, OPL, STAFF, PAY) "
    "values (:I, :OWNER, :PR, :NKD, :NS, :KP, :KD, :OPL, :STAFF, :PAY)";

// The columns of IXAPPLY in the order stageApplied binds them.
constexpr const char* kAppliedColumns[] = {
    "I",        "RND",  "OWNER",  "PR",   "NKD",     "NS",     "KP",     "KD",    "NOKL",     "KERR",
    "NN",       "SOKL", "TN",     "UR",   "STV",     "VD",     "OPL",    "RZ",    "CBKOR",    "DOPZP",
    "HANDOVER", "Z",    "HFD",    "HSET", "HSETARH", "HCLOSE", "HCOPY",  "HSRC",  "HCOPYARH", "HREPL",
    "HLATER",   "LINK", "ACASE",  "ASRC", "ATAR",    "ADOL",   "ALATER", "TCASE", "TSRC",     "TFROMA",
    "TTAR",     "TDOL", "TLATER", "KOF",  "LDTO",    "LKTD",   "LUNSD",  "LPPZ",  "LINPLACE", "NEWUNSD"};

// Builds the insert text once from kAppliedColumns, each column with a parameter of the same name:
// insert into IXAPPLY (I, RND, ...) values (:I, :RND, ...).
const std::string& insertApplied() {
  static const std::string sql = [] {
    std::string columns, values;
    for (const char* c : kAppliedColumns) {
      columns += (columns.empty() ? "" : ", ") + std::string(c);
      values += (values.empty() ? ":" : ", :") + std::string(c);
    }
    return "insert into IXAPPLY (" + columns + ") values (" + values + ")";
  }();
  return sql;
}

template <class T>
db::Value orNull(const std::optional<T>& v) {
  // An empty optional binds SQL NULL rather than a default value.
  return v ? db::Value(*v) : db::Value::null();
}
db::Value flag(bool b) {
  // Booleans are stored as the integers 1 and 0.
  return db::Value(b ? 1 : 0);
}

}  // namespace

void stageChecked(db::Attachment& att, db::Transaction& tx, const std::vector<CheckedRow>& rows) {
  // Every earlier row of IXCHECK is deleted first, so the table holds only this call's rows, and
  // an empty list leaves it empty.
  att.prepare(kClearChecked).execute(tx);
  db::Statement& insert = att.prepare(kInsertChecked);
  for (const CheckedRow& r : rows) {
    const db::Value values[] = {r.i, r.owner, r.pr, r.nkd, r.ns, r.kp, r.kd, r.opl, flag(r.staff), flag(r.pay)};
    // Bound by position: the order of values must match the column list of kInsertChecked.
    for (std::size_t k = 0; k < std::size(values); ++k) insert.setAt(k, values[k]);
    insert.execute(tx);
  }
}

void stageApplied(db::Attachment& att, db::Transaction& tx, const std::vector<AppliedRow>& rows) {
  // IXAPPLY is not cleared here, so these rows are added to whatever it already holds.
  db::Statement& insert = att.prepare(insertApplied());
  for (const AppliedRow& r : rows) {
    // a fills the A columns from the account history, and t fills the T columns from the detail.
    const StagedPayroll &a = r.account, &t = r.detail;
    const db::Value values[] = {r.i,
                                r.round,
                                r.owner,
                                r.pr,
                                r.nkd,
                                r.ns,
                                r.kp,
                                r.kd,
                                r.nokl,
                                r.kerr,
                                r.nn,
                                r.sokl,
                                r.tn,
                                r.ur,
                                r.stv,
                                r.vd,
                                r.opl,
                                r.rz,
                                r.cbkor,
                                r.dopzp,
                                flag(r.handOver),
                                r.z,
                                orNull(r.versionFd),
                                flag(r.setAtDate),
                                orNull(r.setAtDateArh),
                                orNull(r.closeArh),
                                flag(r.copy),
                                orNull(r.copySource),
                                r.copyArh,
                                flag(r.replace),
                                flag(r.setVersion),
                                flag(r.link),
                                a.change,
                                orNull(a.source),
                                flag(a.tariff),
                                a.dol,
                                flag(a.later),
                                t.change,
                                orNull(t.source),
                                flag(t.fromAccount),
                                flag(t.tariff),
                                t.dol,
                                flag(t.later),
                                orNull(r.kof),
                                orNull(r.lineDto),
                                r.lineKtd,
                                r.lineUnsd,
                                r.linePpz,
                                flag(r.inPlace),
                                r.newUnsd};
    // Checks the count only; a value out of order against kAppliedColumns still compiles and lands
    // in the wrong column.
    static_assert(sizeof values / sizeof values[0] == std::size(kAppliedColumns));
    for (std::size_t k = 0; k < std::size(values); ++k) insert.setAt(k, values[k]);
    insert.execute(tx);
  }
}

void numberStagedLines(db::Attachment& att, db::Transaction& tx, int32_t first) {
  // Numbers every IXAPPLY row with an LDTO, not only those the last stageApplied call added.
  att.prepare(kNumberLines).setAll({{"FIRST", first}}).execute(tx);
}

}  // namespace qz::payroll
