/*
 * Reads and writes KDHTRO, the arrangement's rows, through SQL text built once from shared
 * fragments. kLineState picks each line's state row at :PDTO, and kOccupiedTerm sums a position's
 * occupied rate; together they feed the free-rate, indexation and list reads. RowColumns maps a
 * cursor's column names onto ArrangementRow. Its name table also generates the insert, update and
 * staged-write statements, so the order of columns lives in one place. readArrangement builds the
 * screen list from two statements and sorts it in memory, and readLineDetails fills in one line on
 * demand. Each write runs its statement in the caller's transaction and returns the number of rows
 * affected, which callers check.
 */
#include "arrangement/line_store.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "arrangement/reference_store.h"
#include "common/compark.h"
#include "data/number_draw.h"
#include "data/unit_of_work.h"
#include "db/database.h"
#include "staffing/allowance_store.h"
#include "text/win1251.h"

namespace qz::arrangement {

namespace {

// ---- The two rules every reader of the arrangement shares -------------------------------------

// The row r that is the state of its line (OWNER/KD/NKD/KP) at :PDTO: the last row of the line's
// history (DTO, KTD, UNSD, PPZ) among those in force by then that count for the state, shown while
// open or closed on :PDTO or later, or always with :PDTK = 1. The later-row test walks the line on
// the primary key, whose head is the line itself and then DTO.
std::string countsForState(const std::string& t) {
  // A row counts when its KTD lies from 1 to 99, or when it is a KP 0 abolition row: KTD 101 on a
  // department header (KD 0) or 111 on a position header (KD > 0). The text ends in a space
  // because it is joined directly onto the next fragment.
  return "((" + t + ".KTD > 0 and " + t + ".KTD < 100) or (" + t + ".KP = 0 and ((" + t + ".KD = 0 and " + t +
         ".KTD = 101) or (" + t + ".KD > 0 and " + t + ".KTD = 111)))) ";
}
// Expects the alias r and the parameters :PDTO and :PDTK. Rows of a line are ranked by (DTO, KTD,
// UNSD, PPZ), and r survives only when no counting row of its line up to :PDTO ranks after it. For
// example, two counting rows on the same DTO with KTD 21 and 22 leave the KTD 22 row as the state.
// Rows after :PDTO never hide r.
const std::string kLineState =
    countsForState("r") +
    "and r.DTO <= :PDTO "
    "and (r.DTOK is null or r.DTOK >= :PDTO or :PDTK = 1) "
    "and not exists (select 1 from KDHTRO l where l.OWNER = r.OWNER and l.KD = r.KD and l.NKD = r.NKD "
    "and l.KP = r.KP and l.DTO >= r.DTO and l.DTO <= :PDTO "
    "and (l.DTO > r.DTO or l.KTD > r.KTD or (l.KTD = r.KTD and (l.UNSD > r.UNSD or (l.UNSD = r.UNSD and "
    "l.PPZ > r.PPZ)))) and " +
    countsForState("l") + ") ";

// What one row o adds to the occupied rate of its position at :PDTO: arrivals (below 100) dated up to
// the date add, departures (above 100) dated before it take off; indexations and excluded rows do
// not count.
const std::string kOccupiedTerm =
    "case when o.KP > 0 and o.KTD <> 26 and o.KTD > 0 and ((o.KTD < 100 and o.DTO <= :PDTO) or "
    "(o.KTD > 100 and o.DTO < :PDTO)) then (case when o.KTD < 100 then o.STV else -o.STV end) else 0 end";

// Sums every row of the position, not only state rows; a position with no rows gives 0 through
// coalesce. For example, an arrival of STV 1.0 dated before :PDTO and a departure of STV 1.0 dated
// on :PDTO sum to 1.0, and the same rows a day later sum to 0.
const std::string kFreeRateSql = "select coalesce(sum(" + kOccupiedTerm +
                                 "), 0) from KDHTRO o where o.OWNER = :POWNER and o.KD = :PKD and o.NKD = :PNKD";

// Returns the state row of each line of one position. Ordering by KP puts the header (KP 0) ahead
// of the employee lines.
const std::string kPositionStateSql =
    "select r.* from KDHTRO r where r.OWNER = :POWNER and r.KD = :PKD and r.NKD = :PNKD and " + kLineState +
    "order by r.KP";

// What the indexation asks of a line's state row r: the occupied rate of a header, and whether the
// line moved after the date (a later row, or r closed by a change on the date or later).
const std::string kIndexationColumns =
    "case when r.KP = 0 then (select coalesce(sum(" + kOccupiedTerm +
    "), 0) from KDHTRO o where o.OWNER = r.OWNER and o.KD = r.KD and o.NKD = r.NKD) else 0 end as OCCUPIED, "
    "case when r.DTOK is not null or exists (select 1 from KDHTRO l where l.OWNER = r.OWNER and l.KD = r.KD and "
    "l.NKD = r.NKD and l.KP = r.KP and l.DTO > :PDTO and l.KTD > 0) then 1 else 0 end as MOVED ";
// OCCUPIED is computed only for a header (KP 0) and is 0 otherwise. MOVED is 1 when the state row
// has any DTOK, or when the line has a row with positive KTD after :PDTO. lineOf reads both
// columns by name.
const std::string kLineAtDateSql = "select r.*, " + kIndexationColumns +
                                   "from KDHTRO r where r.OWNER = :POWNER and r.KD = :PKD and r.NKD = :PNKD and "
                                   "r.KP = :PKP and " +
                                   kLineState;
// The stage drives: each line is reached along its key.
const std::string kStagedLinesAtDateSql = "select c.I, r.*, " + kIndexationColumns +
                                          "from IXCHECK c join KDHTRO r on r.OWNER = c.OWNER and r.KD = c.KD and "
                                          "r.NKD = c.NKD and r.KP = c.KP and " +
                                          kLineState + "where c.STAFF = 1";
// Reads one employee's state rows on every position (KD > 0, so no department rows), in the order
// of their lines' keys.
const std::string kEmployeeLinesAtDateSql = "select r.*, " + kIndexationColumns +
                                            "from KDHTRO r where r.KP = :PKP and r.KD > 0 and " + kLineState +
                                            "order by r.OWNER, r.KD, r.NKD";

// :PLINE 0: every row of the position; 1: the rows of its line :PKP.
constexpr const char* kDateChainSql =
    "select (select max(DTO) from KDHTRO where OWNER = :POWN and KD = :PKD and NKD = :PNKD and DTO < :PDTO "
    "and (:PLINE = 0 or KP = :PKP)), "
    "(select min(DTO) from KDHTRO where OWNER = :POWN and KD = :PKD and NKD = :PNKD and DTO > :PDTO "
    "and (:PLINE = 0 or KP = :PKP)), "
    "(select max(DTO) from KDHTRO where OWNER = :POWN and KD = :PKD and NKD = :PNKD and DTO > :PDTO "
    "and (:PLINE = 0 or KP = :PKP)) "
    "from RDB$DATABASE";
// The earliest DTO of any row of the department, position and employee rows included; null when
// the department has no rows.
constexpr const char* kFirstDepartmentDateSql = "select min(DTO) from KDHTRO where OWNER = :POWN";

// ---- The list ----------------------------------------------------------------------------------

// The list is read in two set-wise statements over the departments D it shows (or the rows of one
// employee): the departments with their ancestors, and the state rows with the occupied rate of each
// header; KDHTRO is reached through its indexes from D. The engine spends on every row it hands over,
// so the state rows carry only what the list builds and orders by; what only the lines on screen need,
// the rest of the row and the employee's name among it, is read per line (readLineDetails).

// PKP and the three levels of departments below it.
const std::string kBelow =
    "with recursive D (KP, DEPTH) as (select k.KP, 0 from OTZKPN k where k.KP = :PKP and k.TN = 0 "
    "union all select c.KP, D.DEPTH + 1 from D join OTZKPN c on c.OWNER = D.KP and c.TN = 0 where D.DEPTH < 3) ";
// Every department that takes part.
const std::string kAll =
    "with D (KP) as (select k.KP from OTZKPN k where k.TN = 0 and exists (select 1 from OTZNKP n "
    "where n.KP = k.KP and n.KP <> 0)) ";
// The rows of D: a left join keeps D first, so that KDHTRO is reached through its OWNER index (with an
// inner join the engine scans the whole table for the whole enterprise); the conditions on r in the
// where clause drop the departments left without rows.
const std::string kDepartmentRows = "D left join KDHTRO r on r.OWNER = D.KP ";
// The lines of D at :PDTO for the indexation (left join: KDHTRO through its OWNER index).
const std::string kLinesAtDateSql = kBelow + "select r.*, " + kIndexationColumns +
                                    "from D left join KDHTRO r on r.OWNER = D.KP and r.KD > 0 and " + kLineState +
                                    "where r.KD > 0";
// The same lines of every department that takes part.
const std::string kEveryLineAtDateSql = kAll + "select r.*, " + kIndexationColumns +
                                        "from D left join KDHTRO r on r.OWNER = D.KP and r.KD > 0 and " + kLineState +
                                        "where r.KD > 0";
// Up to three parent levels of the alias h. A missing level leaves nulls, and readArrangement
// counts the non-null ones to indent the name.
const std::string kAncestors =
    "left join OTZKPN h1 on h1.KP = h.OWNER and h1.TN = 0 "
    "left join OTZKPN h2 on h2.KP = h1.OWNER and h2.TN = 0 "
    "left join OTZKPN h3 on h3.KP = h2.OWNER and h3.TN = 0 ";
// readArrangement reads these by position: 0 is the department's KP, 1 its name, 2 to 4 the
// ancestors' names nearest first, and 5 to 7 the ancestors' KPs.
const std::string kDepartmentColumns = "select h.KP, h.SNAME, h1.SNAME, h2.SNAME, h3.SNAME, h1.KP, h2.KP, h3.KP from ";
// Restricts departments to those with a non-zero entry in OTZNKP, both in the department
// statements and in kAll.
const std::string kTakesPart = "exists (select 1 from OTZNKP n where n.KP = h.KP and n.KP <> 0)";

// The state rows: the columns the list shows and orders by (the fewer a row carries, the less the
// engine spends on it; readLineDetails reads the rest), with the occupied rate of each header.
const std::string kStateColumns =
    "select r.OWNER, r.KD, r.NKD, r.KP, r.DTO, r.KTD, r.UNSD, r.PPZ, r.NN, r.KTHT, r.KTPD, r.OKL, r.STV, r.KAT, "
    "r.RZ, r.OPL, r.KRR, r.VD, r.DTOK, r.NMDD, r.PRIMD, case when r.KD > 0 and r.KP = 0 then "
    "(select coalesce(sum(" +
    kOccupiedTerm +
    "), 0) from KDHTRO o where o.OWNER = r.OWNER and o.KD = r.KD and o.NKD = r.NKD) end as OCCUPIED from ";
// Conditions on position and employee rows (KD > 0); department headers pass them all.
const std::string kRowFilter =
    "((r.KD = 0 and r.KP = 0) or (r.KD > 0 "
    "and (r.KTPD = :PKTPDO or r.KTPD = 0 or r.KTPD = :PKTPDV) "
    "and (:VV = 0 or (:VV = 1 and r.KP = 0) or (:VV = 2 and r.KP > 0)) "
    "and (:KTHT = 0 or r.KTHT = :KTHT)))";

// A line's details: its whole row (none when it is gone since the list was read), the employee's
// name, number and open records, the closed headers of the position on its last header date (KP + 0: the position's
// own index, not the one of every header of that date), the employee's payroll extension and the
// number of rows of the position; and the allowances of an employee row, keyed as the row is
// (OWNER = UNSD, PR = KP, NKD, Z = KD, FD = DTO).
const std::string kDetailsSql =
    "select r.*, case when :PKP > 0 then (select count(*) from KDHTRO s where s.KP = :PKP and s.DTOK is null "
    "and s.KTD between 20 and 99) end as KOLSTR, "
    "(select count(*) from KDHTRO v where v.OWNER = :POWNER and v.KD = :PKD and v.NKD = :PNKD and v.KP + 0 = 0 "
    "and v.DTOK is not null and v.DTO = (select max(m.DTO) from KDHTRO m where m.OWNER = :POWNER and "
    "m.KD = :PKD and m.NKD = :PNKD and m.KP + 0 = 0)) as KOLSTRV, "
    "case when :PKP > 0 then (select SUM4 from ZPLSPRO z where z.KP = :PKP and z.FD = :PFDZP) end as SUM4Z, "
    "(select count(*) from KDHTRO c where c.OWNER = :POWNER and c.KD = :PKD and c.NKD = :PNKD) as CTRLDVG, "
    "e.SNAME as ESNAME, e.FNAME as EFNAME, e.TN as ETN "
    "from RDB$DATABASE left join KDHTRO r on r.OWNER = :POWNER and r.KD = :PKD and r.NKD = :PNKD and "
    "r.KP = :PKP and r.DTO = :PDTO and r.KTD = :PKTD and r.UNSD = :PUNSD and r.PPZ = :PPPZ "
    "left join OTZKPN e on e.KP = :PKP and :PKP > 0";

// One list source: `departments` is read first to build names and ranks, then `states` gives the
// rows placed under them.
struct ListStatements {
  std::string departments, states;
};

// Every department that takes part, with its ancestors.
const std::string kEveryDepartment = kDepartmentColumns + "OTZKPN h " + kAncestors + "where h.TN = 0 and " + kTakesPart;

// A department and the three levels below it. Departments with no row passing the filter drop out
// of the states statement through its where clause.
const ListStatements kBelowStatements = {
    kBelow + kDepartmentColumns + "D join OTZKPN h on h.KP = D.KP " + kAncestors + "where " + kTakesPart,
    kBelow + kStateColumns + kDepartmentRows + "and " + kLineState + "where " + kRowFilter};
// The whole enterprise: every department read at once is cheaper than reaching them through D.
const ListStatements kAllStatements = {
    kEveryDepartment, kAll + kStateColumns + kDepartmentRows + "and " + kLineState + "where " + kRowFilter};
// Departments are read for the whole enterprise, since an employee's lines may lie in any of them.
// The states are only the employee's lines, with :PTN holding his KP.
const ListStatements kEmployeeStatements = {
    kEveryDepartment,
    kStateColumns + "KDHTRO r where r.KP = :PTN and r.KD > 0 and " + kLineState + "and " + kRowFilter};

// An employee takes precedence over a department, and department 0 means the whole enterprise.
const ListStatements& statementsOf(const ListParams& params) {
  if (params.employee > 0) return kEmployeeStatements;
  return params.department != 0 ? kBelowStatements : kAllStatements;
}

// ---- Writes ------------------------------------------------------------------------------------

constexpr const char* kKeyCondition =
    "OWNER = :POWNER and KD = :PKD and NKD = :PNKD and KP = :PKP and DTO = :PDTO and KTD = :PKTD and "
    "UNSD = :PUNSD and PPZ = :PPPZ";

// Reopens rows of one position whose closing columns equal the abolition's DTO, KTD and UNSD. The
// not(key) term keeps the abolition row itself from being reopened.
const std::string kReopenPositionSql =
    std::string(
        "update KDHTRO set DTOK = null, KTDK = null, UNSDK = null "
        "where OWNER = :POWNER and KD = :PKD and NKD = :PNKD and UNSDK = :PUNSD and KTDK = :PKTD "
        "and DTOK = :PDTO and not (") +
    kKeyCondition + ")";
// The same match without KD and NKD, so rows of any position of the department that the abolition
// closed are reopened.
const std::string kReopenDepartmentSql =
    std::string(
        "update KDHTRO set DTOK = null, KTDK = null, UNSDK = null "
        "where OWNER = :POWNER and UNSDK = :PUNSD and KTDK = :PKTD and DTOK = :PDTO and not (") +
    kKeyCondition + ")";
const std::string kDeleteRowSql = std::string("delete from KDHTRO where ") + kKeyCondition;
// Turns the abolition row itself into an open KTD 1 header in place, under its old key.
const std::string kReopenHeaderSql =
    std::string("update KDHTRO set DTOK = null, KTDK = null, UNSDK = null, KTD = 1 where ") + kKeyCondition;

// Counts employee rows too, since only the position's own KTD 11 rows are left out.
constexpr const char* kOtherMovementSql =
    "select count(*) from KDHTRO where OWNER = :POWNER and KD = :PKD and NKD = :PNKD and KTD <> 11";
// Only KP 0 rows with KTD 11 change; employee rows are never touched.
constexpr const char* kDeleteVacancySql =
    "update KDHTRO set KTD = 312 where OWNER = :POWNER and KD = :PKD and NKD = :PNKD and KTD = 11 and KP = 0";

// ---- Reading rows ------------------------------------------------------------------------------

// Where each KDHTRO column stands in a cursor, looked up once per cursor.
struct RowColumns {
  // Each enumerator is the index into kNames and into `at`. The same order also fixes the columns
  // of the insert and update and the values of rowParams, so all of them must stay aligned, and
  // Count sizes them.
  enum : int {
    OWNER,
    KD,
    NKD,
    KP,
    DTO,
    KTD,
    UNSD,
    PPZ,
    NN,
    KTHT,
    OKL,
    OKL1,
    FOT,
    NADV,
    STV,
    STV1,
    KAT,
    RZ,
    RZ1,
    OPL,
    KUT,
    KVR,
    KPZ,
    KHR,
    KRT,
    KRR,
    KVD,
    KTPD,
    NMDD,
    PRIMD,
    KTDK,
    UNSDK,
    DTOK,
    VD,
    IFF,
    COTZ,
    KPVZ,
    CHZ,
    VZZ,
    KZU,
    KURC,
    DTPS,
    PRPS,
    TS,
    KODPR,
    FDPSK,
    MST,
    Count
  };
  // Also the source of the generated SQL (columnList, kUpdateRowSql, the staged statements), so a
  // name added here becomes a written column.
  static constexpr const char* kNames[Count] = {
      "OWNER", "KD",   "NKD", "KP",   "DTO",  "KTD",   "UNSD", "PPZ",   "NN",    "KTHT",  "OKL", "OKL1",
      "FOT",   "NADV", "STV", "STV1", "KAT",  "RZ",    "RZ1",  "OPL",   "KUT",   "KVR",   "KPZ", "KHR",
      "KRT",   "KRR",  "KVD", "KTPD", "NMDD", "PRIMD", "KTDK", "UNSDK", "DTOK",  "VD",    "IFF", "COTZ",
      "KPVZ",  "CHZ",  "VZZ", "KZU",  "KURC", "DTPS",  "PRPS", "TS",    "KODPR", "FDPSK", "MST"};
  // The cursor index of each column. v reads a negative index as a column missing from the cursor.
  std::array<int, Count> at{};

  // The lookups run once per cursor, and the loops that read many rows build one RowColumns
  // outside the loop.
  explicit RowColumns(const db::Cursor& c) {
    for (int i = 0; i < Count; ++i) at[static_cast<std::size_t>(i)] = c.columnIndex(kNames[i]);
  }

  // One shared default-constructed value, returned by reference for every missing column.
  static const db::Value& nullValue() {
    static const db::Value none;
    return none;
  }
  const db::Value& v(const db::Cursor& c, int column) const {
    const int i = at[static_cast<std::size_t>(column)];
    // A column absent from a narrow cursor, such as the list's kStateColumns, yields the null
    // value, so read fills a partial row from whatever the cursor has.
    return i < 0 ? nullValue() : c[static_cast<std::size_t>(i)];
  }
  int32_t i32(const db::Cursor& c, int column) const { return static_cast<int32_t>(v(c, column).toInt()); }
  double dbl(const db::Cursor& c, int column) const { return v(c, column).toDouble(); }
  // Unlike i32, these keep SQL null apart from a stored value, which matters for the closing
  // columns compared with `shown` in the dialogs.
  std::optional<int32_t> optInt(const db::Cursor& c, int column) const {
    const auto& x = v(c, column);
    return x.isNull() ? std::nullopt : std::optional<int32_t>(static_cast<int32_t>(x.toInt()));
  }
  std::optional<db::Date> optDate(const db::Cursor& c, int column) const {
    const auto& x = v(c, column);
    return x.isNull() ? std::nullopt : std::optional<db::Date>(x.toDate());
  }

  ArrangementRow read(const db::Cursor& c) const {
    ArrangementRow r;
    r.owner = i32(c, OWNER);
    r.kd = i32(c, KD);
    r.nkd = i32(c, NKD);
    r.kp = i32(c, KP);
    // DTO is read without a null test, as is every key column.
    r.dto = v(c, DTO).toDate();
    r.ktd = i32(c, KTD);
    r.unsd = i32(c, UNSD);
    r.ppz = i32(c, PPZ);
    r.nn = i32(c, NN);
    r.ktht = i32(c, KTHT);
    r.okl = dbl(c, OKL);
    r.okl1 = dbl(c, OKL1);
    r.fot = dbl(c, FOT);
    r.nadv = dbl(c, NADV);
    r.stv = dbl(c, STV);
    r.stv1 = dbl(c, STV1);
    r.kat = i32(c, KAT);
    r.rz = i32(c, RZ);
    r.rz1 = i32(c, RZ1);
    r.opl = i32(c, OPL);
    r.kut = i32(c, KUT);
    r.kvr = i32(c, KVR);
    r.kpz = i32(c, KPZ);
    r.khr = i32(c, KHR);
    r.krt = i32(c, KRT);
    r.krr = i32(c, KRR);
    r.kvd = i32(c, KVD);
    r.ktpd = i32(c, KTPD);
    r.nmdd = v(c, NMDD).toText();
    r.primd = v(c, PRIMD).toText();
    r.ktdk = optInt(c, KTDK);
    r.unsdk = optInt(c, UNSDK);
    r.dtok = optDate(c, DTOK);
    r.vd = i32(c, VD);
    r.iff = i32(c, IFF);
    r.cotz = i32(c, COTZ);
    r.kpvz = i32(c, KPVZ);
    r.chz = i32(c, CHZ);
    r.vzz = i32(c, VZZ);
    r.kzu = i32(c, KZU);
    r.kurc = i32(c, KURC);
    r.dtps = optDate(c, DTPS);
    r.prps = i32(c, PRPS);
    r.ts = i32(c, TS);
    r.kodpr = i32(c, KODPR);
    r.fdpsk = optDate(c, FDPSK);
    r.mst = i32(c, MST);
    return r;
  }
};

std::optional<db::Date> optionalDate(const db::Value& v) {
  return v.isNull() ? std::nullopt : std::optional<db::Date>(v.toDate());
}

// The eight parameters of kKeyCondition, which matches one row by its full key.
db::Statement::Params keyParams(const ArrangementKey& k) {
  return {{"POWNER", k.owner}, {"PKD", k.kd},   {"PNKD", k.nkd},   {"PKP", k.kp},
          {"PDTO", k.dto},     {"PKTD", k.ktd}, {"PUNSD", k.unsd}, {"PPPZ", k.ppz}};
}

// The date is taken apart into year, month and day and rebuilt with day 1.
db::Date firstOfMonth(db::Date d) {
  int y = 0, m = 0, day = 0;
  d.toYmd(y, m, day);
  return db::Date::fromYmd(y, m, 1);
}

// An amount as the clerk writes it: two decimals at most, no trailing zeros.
std::string amountText(double value) {
  std::string out;
  compark::ldsd(out, value, 2);
  if (const auto point = out.find('.'); point != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  if (out == "-0") out = "0";
  return out;
}

// One allowance of an employee row.
struct Allowance {
  // prc 1 marks a sum in roubles; any other value is shown as a percent.
  int64_t kod = 0, knu = 0, prc = 0;
  double summa = 0;
};

// "КНУ kod/knu summa руб.; " (or "%; ") per allowance, by KOD, KNU.
std::string allowancesText(std::vector<Allowance> items) {
  std::sort(items.begin(), items.end(),
            [](const Allowance& a, const Allowance& b) { return std::tie(a.kod, a.knu) < std::tie(b.kod, b.knu); });
  std::string text;
  for (const auto& it : items) {
    text += "КНУ " + std::to_string(it.kod) + "/" + std::to_string(it.knu) + " " + amountText(it.summa) +
            (it.prc == 1 ? " руб." : "%") + "; ";
  }
  return text;
}

std::string indented(const std::string& name, int ancestors) {
  // The ancestor count is clamped to 0..3, giving 0, 2, 5 or 8 spaces; a department under three
  // ancestors is indented by 8.
  static constexpr int kIndent[] = {0, 2, 5, 8};
  return std::string(static_cast<std::size_t>(kIndent[std::clamp(ancestors, 0, 3)]), ' ') + name;
}

}  // namespace

ArrangementRow rowOf(const db::Cursor& c) {
  // Builds a fresh column map per call; the cursor loops below build one and reuse it.
  return RowColumns(c).read(c);
}

// For example, a header STV of 2.0 with 1.5 occupied returns 0.5. Without a result row, the whole
// header STV counts as free.
double freeRate(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd, db::Date date,
                double headerStv) {
  auto& st = att.prepare(kFreeRateSql);
  const auto row = st.setAll({{"POWNER", owner}, {"PKD", kd}, {"PNKD", nkd}, {"PDTO", date}}).fetchOne(tx);
  return headerStv - (row ? (*row)[0].toDouble() : 0.0);
}

std::vector<ArrangementRow> positionState(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd,
                                          int32_t nkd, db::Date date, bool closedToo) {
  auto& st = att.prepare(kPositionStateSql);
  st.setAll({{"POWNER", owner}, {"PKD", kd}, {"PNKD", nkd}, {"PDTO", date}, {"PDTK", closedToo ? 1 : 0}});
  std::vector<ArrangementRow> rows;
  auto c = st.open(tx);
  const RowColumns columns(c);
  while (c.next()) rows.push_back(columns.read(c));
  return rows;
}

namespace {
// Looks up OCCUPIED and MOVED by name on every row; only the statements built with
// kIndexationColumns have them.
LineAtDate lineOf(const db::Cursor& c, const RowColumns& columns) {
  LineAtDate line;
  line.row = columns.read(c);
  line.occupied = c[static_cast<std::size_t>(c.columnIndex("OCCUPIED"))].toDouble();
  line.movedAfter = c[static_cast<std::size_t>(c.columnIndex("MOVED"))].toInt() != 0;
  return line;
}

// The lines at a date of a department's tree or of one employee (:PKP either way).
std::vector<LineAtDate> readLinesAtDate(db::Attachment& att, db::Transaction& tx, const std::string& sql, int32_t kp,
                                        db::Date date) {
  auto& st = att.prepare(sql);
  // :PDTK 0: lines whose state row closed before the date are left out. :PKP is the department for
  // kBelow and the employee for kEmployeeLinesAtDateSql.
  st.setAll({{"PKP", kp}, {"PDTO", date}, {"PDTK", 0}});
  std::vector<LineAtDate> lines;
  auto c = st.open(tx);
  const RowColumns columns(c);
  while (c.next()) lines.push_back(lineOf(c, columns));
  return lines;
}
}  // namespace

// The department and three levels below it, through kBelow.
std::vector<LineAtDate> linesAtDate(db::Attachment& att, db::Transaction& tx, int32_t department, db::Date date) {
  return readLinesAtDate(att, tx, kLinesAtDateSql, department, date);
}

std::vector<LineAtDate> employeeLinesAtDate(db::Attachment& att, db::Transaction& tx, int32_t kp, db::Date date) {
  return readLinesAtDate(att, tx, kEmployeeLinesAtDateSql, kp, date);
}

// :PDTK 1 keeps closed lines too. Department 0 uses the enterprise-wide statement, which has no
// :PKP, so PKP is bound only for a department.
std::vector<LineAtDate> linesInForceOrClosed(db::Attachment& att, db::Transaction& tx, int32_t department,
                                             db::Date date) {
  auto& st = att.prepare(department != 0 ? kLinesAtDateSql : kEveryLineAtDateSql);
  st.setAll({{"PDTO", date}, {"PDTK", 1}});
  if (department != 0) st.set("PKP", department);
  std::vector<LineAtDate> lines;
  auto c = st.open(tx);
  const RowColumns columns(c);
  while (c.next()) lines.push_back(lineOf(c, columns));
  return lines;
}

// Only the first result row is read, as the line's state row.
std::optional<LineAtDate> lineAtDate(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd,
                                     int32_t kp, db::Date date) {
  auto& st = att.prepare(kLineAtDateSql);
  st.setAll({{"POWNER", owner}, {"PKD", kd}, {"PNKD", nkd}, {"PKP", kp}, {"PDTO", date}, {"PDTK", 0}});
  auto c = st.open(tx);
  if (!c.next()) return std::nullopt;
  return lineOf(c, RowColumns(c));
}

std::unordered_map<int32_t, LineAtDate> stagedLinesAtDate(db::Attachment& att, db::Transaction& tx, db::Date date) {
  auto& st = att.prepare(kStagedLinesAtDateSql);
  st.setAll({{"PDTO", date}, {"PDTK", 0}});
  std::unordered_map<int32_t, LineAtDate> lines;
  auto c = st.open(tx);
  const RowColumns columns(c);
  while (c.next()) lines.emplace(static_cast<int32_t>(c[0].toInt()), lineOf(c, columns));
  return lines;
}

// Without kp, :PLINE 0 takes the neighbours from every row of the position; with kp, only from
// that line. The three values are the latest DTO before the date, the earliest after it, and the
// latest after it. No result row gives an empty chain.
DateChain dateChain(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd, db::Date date,
                    std::optional<int32_t> kp) {
  const auto row = att.prepare(kDateChainSql)
                       .setAll({{"POWN", owner},
                                {"PKD", kd},
                                {"PNKD", nkd},
                                {"PDTO", date},
                                {"PLINE", kp ? 1 : 0},
                                {"PKP", kp.value_or(0)}})
                       .fetchOne(tx);
  if (!row) return {};
  return {optionalDate((*row)[0]), optionalDate((*row)[1]), optionalDate((*row)[2])};
}

// Both bounds are strict. With a previous date of day 10 and a next of day 20, days 10 and 20 are
// refused and day 15 passes. A missing bound does not limit the date.
std::optional<std::string> dateChainFault(const DateChain& chain, db::Date date) {
  const std::string moved = "Дата изменения " + db::Value(date).toText();
  if (chain.previous && date <= *chain.previous)
    return moved + " должна быть позже даты предыдущей записи " + db::Value(*chain.previous).toText();
  if (chain.next && *chain.next <= date)
    return moved + " должна быть раньше даты следующей записи " + db::Value(*chain.next).toText();
  return std::nullopt;
}

// One day before the department's earliest row, so its header precedes every row it heads. For
// example, an earliest DTO of day 1000 gives day 999, and a department with no rows gets
// changeDate.
db::Date departmentHeaderDate(db::Attachment& att, db::Transaction& tx, int32_t owner, db::Date changeDate) {
  const auto row = att.prepare(kFirstDepartmentDateSql).setAll({{"POWN", owner}}).fetchOne(tx);
  if (!row || (*row)[0].isNull()) return changeDate;
  return db::Date{(*row)[0].toDate().days - 1};
}

namespace {

// With prefix "" this gives the plain column list 'OWNER, KD, ...'; with ":C" it gives the
// parameters ':COWNER, :CKD, ...' that rowParams binds.
std::string columnList(const char* prefix) {
  std::string s;
  for (const char* name : RowColumns::kNames) s += (s.empty() ? "" : ", ") + std::string(prefix) + name;
  return s;
}

const std::string kInsertRowSql = "insert into KDHTRO (" + columnList("") + ") values (" + columnList(":C") + ")";
// Sets every column, key columns included, on the row found by the old key, which is how editRow
// can move a row's DTO.
const std::string kUpdateRowSql = [] {
  std::string set;
  for (const char* name : RowColumns::kNames) set += (set.empty() ? "" : ", ") + std::string(name) + " = :C" + name;
  return "update KDHTRO set " + set + " where " + kKeyCondition;
}();
const std::string kReadRowSql = std::string("select * from KDHTRO where ") + kKeyCondition;
const std::string kLockRowSql = kReadRowSql + " with lock";
// The highest NKD of a KD within a department, across every row of that KD.
constexpr const char* kMaxNkdSql = "select max(NKD) from KDHTRO where OWNER = :POWN and KD = :PDOL";
// Locks the department's own OTZKPN row; that lock is the department's numbering turn.
constexpr const char* kLockDepartmentSql = "select KP from OTZKPN where KP = :POWN with lock";
// h0 is the department, with up to three parents above it. The KP <> guards stop the walk at a
// department listed as its own parent.
constexpr const char* kChainSql =
    "select h0.KP, h0.SNAME, h1.KP, h1.SNAME, h2.KP, h2.SNAME, h3.KP, h3.SNAME from OTZKPN h0 "
    "left join OTZKPN h1 on h1.KP = h0.OWNER and h1.TN = 0 and h1.KP <> h0.KP "
    "left join OTZKPN h2 on h2.KP = h1.OWNER and h2.TN = 0 and h2.KP <> h1.KP "
    "left join OTZKPN h3 on h3.KP = h2.OWNER and h3.TN = 0 and h3.KP <> h2.KP "
    "where h0.KP = :POWN and h0.TN = 0";
// Counts any KD 0, KP 0 row, closed or abolition rows included, so any of them counts as a header.
constexpr const char* kHasHeaderSql = "select count(*) from KDHTRO where OWNER = :POWN and KD = 0 and KP = 0";

db::Value optionalValue(const std::optional<int32_t>& v) {
  return v ? db::Value(*v) : db::Value::null();
}
db::Value optionalValue(const std::optional<db::Date>& v) {
  return v ? db::Value(*v) : db::Value::null();
}

// The row's columns as the :C<name> parameters of the insert and the update.
db::Statement::Params rowParams(const ArrangementRow& r) {
  // Optional columns go as SQL null through optionalValue. NMDD and PRIMD are bound as their text,
  // an empty one included.
  const db::Value values[RowColumns::Count] = {r.owner,
                                               r.kd,
                                               r.nkd,
                                               r.kp,
                                               r.dto,
                                               r.ktd,
                                               r.unsd,
                                               r.ppz,
                                               r.nn,
                                               r.ktht,
                                               r.okl,
                                               r.okl1,
                                               r.fot,
                                               r.nadv,
                                               r.stv,
                                               r.stv1,
                                               r.kat,
                                               r.rz,
                                               r.rz1,
                                               r.opl,
                                               r.kut,
                                               r.kvr,
                                               r.kpz,
                                               r.khr,
                                               r.krt,
                                               r.krr,
                                               r.kvd,
                                               r.ktpd,
                                               r.nmdd,
                                               r.primd,
                                               optionalValue(r.ktdk),
                                               optionalValue(r.unsdk),
                                               optionalValue(r.dtok),
                                               r.vd,
                                               r.iff,
                                               r.cotz,
                                               r.kpvz,
                                               r.chz,
                                               r.vzz,
                                               r.kzu,
                                               r.kurc,
                                               optionalValue(r.dtps),
                                               r.prps,
                                               r.ts,
                                               r.kodpr,
                                               optionalValue(r.fdpsk),
                                               r.mst};
  db::Statement::Params params;
  params.reserve(RowColumns::Count);
  // Each value is bound to 'C' plus its column name, matching the :C parameters of kInsertRowSql
  // and kUpdateRowSql.
  for (int i = 0; i < RowColumns::Count; ++i) params.emplace_back(std::string("C") + RowColumns::kNames[i], values[i]);
  return params;
}

}  // namespace

std::optional<ArrangementRow> readRow(db::Attachment& att, db::Transaction& tx, const ArrangementKey& key) {
  auto c = att.prepare(kReadRowSql).setAll(keyParams(key)).open(tx);
  if (!c.next()) return std::nullopt;
  return rowOf(c);
}

std::optional<ArrangementRow> lockRow(db::Attachment& att, db::Transaction& tx, const ArrangementKey& key) {
  // The same read as readRow, with the row locked for the caller's transaction.
  auto c = att.prepare(kLockRowSql).setAll(keyParams(key)).open(tx);
  if (!c.next()) return std::nullopt;
  return rowOf(c);
}

void insertRow(db::Attachment& att, db::Transaction& tx, const ArrangementRow& row) {
  att.prepare(kInsertRowSql).setAll(rowParams(row)).execute(tx);
}

int64_t updateRow(db::Attachment& att, db::Transaction& tx, const ArrangementKey& where, const ArrangementRow& row) {
  auto params = rowParams(row);
  // The new values and the old key share one parameter list: the :C names set the columns and the
  // key names find the row. Callers treat a count other than 1 as a row that is gone.
  for (auto& p : keyParams(where)) params.push_back(std::move(p));
  return att.prepare(kUpdateRowSql).setAll(params).execute(tx);
}

void lockDepartmentLines(db::Attachment& att, db::Transaction& tx, int32_t owner) {
  // Used by nextNkd and by writeDepartmentHeaders, so adding a position and writing headers
  // contend for the same lock.
  lockNumbering(att, tx, kLockDepartmentSql, {{"POWN", owner}}, kNkdTaken);
}

int32_t nextNkd(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd) {
  // The lock is taken before the maximum is read, so a second user waits instead of reading the
  // same NKD. For example, with NKDs 1 and 3 present the next is 4.
  lockDepartmentLines(att, tx, owner);
  const auto row = att.prepare(kMaxNkdSql).setAll({{"POWN", owner}, {"PDOL", kd}}).fetchOne(tx);
  return static_cast<int32_t>((row ? (*row)[0].toInt() : 0) + 1);
}

std::vector<ChainDepartment> departmentChain(db::Attachment& att, db::Transaction& tx, int32_t owner) {
  std::vector<ChainDepartment> chain;
  const auto row = att.prepare(kChainSql).setAll({{"POWN", owner}}).fetchOne(tx);
  if (!row) return chain;
  // The chain runs from the department itself up to three ancestors. It stops at the first null or
  // 0 KP, and each department costs one more query for its header.
  for (std::size_t level = 0; level < 4; ++level) {
    const db::Value& kp = (*row)[level * 2];
    if (kp.isNull() || kp.toInt() == 0) break;
    ChainDepartment d{static_cast<int32_t>(kp.toInt()), (*row)[level * 2 + 1].toText(), false};
    const auto has = att.prepare(kHasHeaderSql).setAll({{"POWN", d.kp}}).fetchOne(tx);
    d.hasHeader = has && (*has)[0].toInt() > 0;
    chain.push_back(std::move(d));
  }
  return chain;
}

std::vector<std::string> arrangementListSql(bool ofEmployee) {
  std::vector<std::string> texts;
  // The employee list has one source and the department list two; each source contributes its
  // departments text and then its states text.
  for (const ListStatements* l : ofEmployee ? std::vector<const ListStatements*>{&kEmployeeStatements}
                                            : std::vector<const ListStatements*>{&kBelowStatements, &kAllStatements})
    texts.insert(texts.end(), {l->departments, l->states});
  return texts;
}

// Indexes books by the ListBook value cast to int, so the order must match ListBook. The
// static_assert checks only the count.
enum CodeBook { bJobs, bClassifier, bActivities, bCategories, bRegimes, bPaySystems, bCount };
static_assert(bCount == static_cast<int>(ListBook::Count));

// Node-based maps: the lines point into them.
struct ListTexts {
  // name is what the line shows. sname0 and snamesrt only order the departments, and rank records
  // that order for the sort of the lines.
  struct Department {
    std::string name;              // indented under its ancestors
    std::string sname0, snamesrt;  // sort keys, Windows-1251 as the server would compare them
    int rank = 0;                  // place in the order of (sname0, snamesrt)
  };
  std::unordered_map<int32_t, Department> departments;
  // One code-to-name map per book, indexed by CodeBook.
  std::array<std::unordered_map<int64_t, std::string>, bCount> books;
};

namespace {

std::string_view nameIn(const std::unordered_map<int64_t, std::string>& book, int64_t code) {
  // The returned view points into the book, so it stays valid only while the ListTexts lives; each
  // line holds that ListTexts for this reason.
  const auto it = book.find(code);
  return it == book.end() ? std::string_view() : std::string_view(it->second);
}

// SORTNN: the decimal digits of the position's ordering number, "-0" for a header and "-1" for an
// employee (compared as text, as the server compared it).
std::string sortnnOf(const ArrangementRow& r) {
  char buf[32];
  // For example, a header with KTHT 1, KTPD 1, NN 5, KD 123 and NKD 2 gives 1100500123002 and the
  // text '1100500123002-0'. Comparing as text sorts by digits, not by numeric size.
  const int64_t n = int64_t{r.ktht} * 1000000000000LL + int64_t{r.ktpd} * 100000000000LL + int64_t{r.nn} * 100000000LL +
                    int64_t{r.kd} * 1000 + r.nkd;
  // Two bytes are kept free for the '-' and the suffix digit that follow.
  char* end = std::to_chars(buf, buf + sizeof buf - 2, n).ptr;
  *end++ = '-';
  *end++ = r.kp == 0 ? '0' : '1';
  return std::string(buf, end);
}

}  // namespace

std::vector<ListLine> readArrangement(db::Attachment& att, db::Transaction& tx, const ListParams& params) {
  const ListStatements& sql = statementsOf(params);
  // Bound by name in every statement that has the name. :PFDZP is the first of the month except
  // for kLatestState, which is passed as is.
  const db::Statement::Params values = {
      {"PKP", params.department},
      {"PTN", params.employee},
      {"PDTO", params.date},
      {"PDTK", params.closed ? 1 : 0},
      {"PKTPDO", params.mainPositions ? 1 : 0},
      {"PKTPDV", params.outsideStaff ? 3 : 0},
      {"VV", params.rowFilter},
      {"KTHT", params.listType},
      {"PFDZP", params.date == kLatestState ? params.date : firstOfMonth(params.date)}};
  // Each statement takes the values it names.
  const auto open = [&](const std::string& text) {
    db::Statement& st = att.prepare(text);
    // Cleared first so only the values of this call are bound, each statement taking just the
    // names it uses.
    st.clearParameters();
    for (const auto& [name, value] : values)
      if (st.hasParameter(name)) st.set(name, value);
    return st.open(tx);
  };
  const auto i32 = [](const db::Value& v) { return static_cast<int32_t>(v.toInt()); };

  // Every line holds this, so the names and views that point into its maps outlive the function.
  const auto texts = std::make_shared<ListTexts>();
  auto& departments = texts->departments;
  for (auto c = open(sql.departments); c.next();) {
    ListTexts::Department d;
    const std::string name = c[1].toText();
    // The number of non-null ancestor KPs sets the indent.
    d.name = indented(name, !c[5].isNull() + !c[6].isNull() + !c[7].isNull());
    std::string path;
    // The ancestors' names, topmost first, so departments of one branch share a prefix.
    for (std::size_t i : {4u, 3u, 2u}) path += c[i].toText();
    // The topmost name available, or the department's own for a top department, so every tree
    // sorts under its root.
    d.sname0 = text::utf8ToWin1251(!c[4].isNull()   ? c[4].toText()
                                   : !c[3].isNull() ? c[3].toText()
                                   : !c[2].isNull() ? c[2].toText()
                                                    : name);
    // The suffix with the KP makes the key unique, so two departments with the same names still
    // get distinct ranks.
    d.snamesrt = text::utf8ToWin1251(path + name + "     pdr" + c[0].toText());
    departments.emplace(i32(c[0]), std::move(d));
  }
  {
    std::vector<ListTexts::Department*> order;
    order.reserve(departments.size());
    for (auto& [kp, d] : departments) order.push_back(&d);
    // Departments are ordered through pointers into the map, so rank is written back into the
    // entries themselves.
    std::sort(order.begin(), order.end(), [](const ListTexts::Department* a, const ListTexts::Department* b) {
      return std::tie(a->sname0, a->snamesrt) < std::tie(b->sname0, b->snamesrt);
    });
    for (std::size_t i = 0; i < order.size(); ++i) order[i]->rank = static_cast<int>(i);
  }
  auto& books = texts->books;
  // Each ListBook is read once for the whole list.
  for (int b = 0; b < bCount; ++b) { books[b] = listBook(att, tx, static_cast<ListBook>(b)); }
  // The position name in Windows-1251 for the order, once per position code.
  std::unordered_map<int32_t, std::string> ndolOf;
  // The position name of department lines; it is local, and the places keep a pointer to it until
  // the sort is done.
  const std::string noNdol;

  // Lines are made in place and stay there (a deque does not move them); their order is sorted
  // apart, by the department, SORTNN, the position name, KD, NKD, KP.
  std::deque<ListLine> made;
  // The sort key order is department rank, then the department's own line (position false) ahead
  // of its position and employee lines, then SORTNN, the Windows-1251 position name, KD, NKD and
  // KP.
  struct Place {
    int dept;
    bool position;
    const std::string* sortnn;
    const std::string* ndol;
    int32_t kd, nkd, kp;
    ListLine* line;
    auto key() const { return std::tie(dept, position, *sortnn, *ndol, kd, nkd, kp); }
  };
  std::vector<Place> places;
  // Stores pointers to the line's sortnn and to the position name. The deque and ndolOf keep both
  // in place while the places are sorted.
  const auto place = [&](ListLine& l, const ListTexts::Department& dept, const std::string& ndol) {
    l.texts = texts;
    l.deptName = dept.name;
    places.push_back({dept.rank, l.row.kd > 0, &l.sortnn, &ndol, l.row.kd, l.row.nkd, l.row.kp, &l});
  };
  std::unordered_map<int32_t, ArrangementRow> headers;  // the department headers in force
  {
    auto c = open(sql.states);
    const RowColumns columns(c);
    const std::size_t occupiedColumn = static_cast<std::size_t>(c.columnIndex("OCCUPIED"));
    while (c.next()) {
      // State rows of departments missing from the first statement are dropped.
      const auto dept = departments.find(i32(c[0]));
      if (dept == departments.end()) continue;  // a department that takes no part
      const auto kd = i32(c[1]), kp = i32(c[3]);
      // A department header is kept aside and becomes the department's own line further down.
      if (kd == 0 && kp == 0) {
        headers[dept->first] = columns.read(c);
        continue;
      }
      std::optional<double> rate;
      // A position header shows its free rate, STV minus occupied. Without params.headers, a
      // header with no free rate is left out.
      if (kp == 0) {
        rate = columns.dbl(c, RowColumns::STV) - c[occupiedColumn].toDouble();
        if (!params.headers && !hasFreeRate(*rate)) continue;
      }
      ListLine& line = made.emplace_back();
      ArrangementRow& r = line.row = columns.read(c);
      if (rate) {
        line.rstv = rate;
        line.employeeName = positionStateText(r, *rate);
      } else {
        // Employee rows show their own STV.
        line.rstv = r.stv;
      }
      line.positionName = nameIn(books[bJobs], r.kd);
      const auto classifier = books[bClassifier].find(r.kd);
      // A KD missing from the classifier book shows the fixed text 'НЕТ' rather than an empty
      // name.
      line.okpdtr = classifier == books[bClassifier].end() ? std::string_view("НЕТ") : classifier->second;
      line.vdName = nameIn(books[bActivities], r.vd);
      line.katName = nameIn(books[bCategories], r.kat);
      line.rrName = nameIn(books[bRegimes], r.krr);
      line.oplName = nameIn(books[bPaySystems], r.opl);
      line.rokl = r.okl;
      line.sortnn = sortnnOf(r);
      auto ndol = ndolOf.find(r.kd);
      // The name is encoded once per KD and then shared by every line of that position.
      if (ndol == ndolOf.end()) ndol = ndolOf.emplace(r.kd, text::utf8ToWin1251(std::string(line.positionName))).first;
      place(line, dept->second, ndol->second);
    }
  }
  // One line per department (not for an employee): its header in force, or only its code.
  if (params.employee <= 0) {
    for (const auto& [kp, dept] : departments) {
      ListLine& line = made.emplace_back();
      const auto header = headers.find(kp);
      if (header != headers.end()) {
        line.row = std::move(header->second);
      } else {
        line.row.owner = kp;
      }
      place(line, dept, noNdol);
    }
  }
  std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.key() < b.key(); });
  std::vector<ListLine> lines;
  lines.reserve(places.size());
  // The lines are moved out in sorted order; the strings the places pointed to are not read again
  // after the sort.
  for (const Place& p : places) lines.push_back(std::move(*p.line));
  return lines;
}

void readLineDetails(db::Attachment& att, db::Transaction& tx, ListLine& line, db::Date date) {
  ArrangementRow& r = line.row;
  // Marked as detailed even when nothing is read, so the same line is not read again.
  line.detailed = true;
  // Skips a department line that has no header row, so no key is sent to the details statement.
  if (r.kd <= 0 && r.ktd == 0) return;  // a department without a header at the date: no row
  const db::Statement::Params key = {
      {"PKP", r.kp},   {"POWNER", r.owner}, {"PKD", r.kd},
      {"PNKD", r.nkd}, {"PUNSD", r.unsd},   {"PDTO", r.dto},
      {"PKTD", r.ktd}, {"PPPZ", r.ppz},     {"PFDZP", date == kLatestState ? date : firstOfMonth(date)}};
  const auto bind = [&key](db::Statement& st) -> db::Statement& {
    st.clearParameters();
    for (const auto& [name, value] : key)
      if (st.hasParameter(name)) st.set(name, value);
    return st;
  };
  {
    auto c = bind(att.prepare(kDetailsSql)).open(tx);
    if (c.next()) {
      // The left join from RDB$DATABASE always yields one row. A null OWNER means the row is gone
      // since the list was read, and the list's copy is kept.
      if (!c["OWNER"].isNull()) r = RowColumns(c).read(c);
      // The counts belong to positions; department lines leave them untouched. KOLSTR and SUM4Z
      // apply to employee lines only.
      if (r.kd > 0) {
        line.kolStr = r.kp > 0 ? static_cast<int32_t>(c["KOLSTR"].toInt()) : 0;
        line.kolStrV = static_cast<int32_t>(c["KOLSTRV"].toInt());
        line.sum4 = r.kp > 0 ? c["SUM4Z"].toDouble() : 0;
        line.ctrlDvgNext = static_cast<int32_t>(c["CTRLDVG"].toInt());
      }
      if (r.isOccupation()) {
        const std::string full = c["EFNAME"].toText();
        // The full name, or the short name when the full one is empty.
        line.employeeName = full.empty() ? c["ESNAME"].toText() : full;
        line.tn = static_cast<int32_t>(c["ETN"].toInt());
      }
    }
  }
  // Only employee rows with KD below 40000 get allowances.
  if (r.kp > 0 && r.kd > 0 && r.kd < 40000) {
    std::vector<Allowance> items;
    for (const staffing::Allowance& a : staffing::lineAllowances(att, tx, allowanceKeyOf(r.key())))
      items.push_back({a.kod, a.knu, a.kind == staffing::kAllowanceAmount ? 1 : 0, a.value});
    line.allowances = allowancesText(std::move(items));
  }
}

// ---- Closing links, deletes and the other writes of lines ---------------------------------------

namespace {

// Counts the closed rows across the whole table, not just the closing row's line.
constexpr const char* kClosedBySql =
    "select count(*) from KDHTRO where DTOK = :PDTO and KTDK = :PKTD and UNSDK = :PUNSD";
// Sets KTD to the value bound as :PNEW; flipExclusionRows binds the negated KTD.
const std::string kFlipSql = std::string("update KDHTRO set KTD = :PNEW where ") + kKeyCondition;
// Carries the new KTD into the KTDK of the rows the flipped row closed.
constexpr const char* kFlipClosedSql =
    "update KDHTRO set KTDK = :PNEW where DTOK = :PDTO and KTDK = :PKTD and UNSDK = :PUNSD";
constexpr const char* kDeleteDepartmentSql = "delete from KDHTRO where OWNER = :POWNER";
constexpr const char* kDeletePositionSql = "delete from KDHTRO where OWNER = :POWNER and KD = :PKD and NKD = :PNKD";
constexpr const char* kDeleteLineSql =
    "delete from KDHTRO where OWNER = :POWNER and KD = :PKD and NKD = :PNKD and KP = :PKP";
constexpr const char* kEmployeeRowsSql =
    "select count(*) from KDHTRO where OWNER = :POWNER and KD = :PKD and NKD = :PNKD and KP > 0";
// The newest row by DTO, then KTD, then UNSD, whether open, closed or an abolition. For a
// department, KD 0 and NKD 0 are passed.
constexpr const char* kLatestHeaderSql =
    "select first 1 OWNER, KD, NKD, KP, DTO, KTD, UNSD, PPZ, STV, OKL from KDHTRO "
    "where OWNER = :POWNER and KD = :PKD and NKD = :PNKD and KP = 0 order by DTO desc, KTD desc, UNSD desc";
constexpr const char* kLaterHeaderSql =
    "select count(*) from KDHTRO where OWNER = :POWN and KD = :PKD and NKD = :PNKD and KP = 0 and DTO > :PDTO";
constexpr const char* kLastRowSql = "select max(DTO) from KDHTRO where OWNER = :POWN and KD = :PKD and NKD = :PNKD";
constexpr const char* kNextLineRowSql =
    "select min(DTO) from KDHTRO where OWNER = :POWN and KD = :PKD and NKD = :PNKD and KP = :PKP and DTO > :PDTO";

// Only open headers (UNSDK null) of one list type, read in NN order so the first header of each
// position comes first.
constexpr const char* kSortableSql =
    "select htro.KD, htro.NKD, htro.DTO, htro.NN, d.N from KDHTRO htro left join ZPKD d on d.D = htro.KD "
    "where htro.OWNER = :POWNER and htro.KTHT = :PKTHT and htro.KD > 0 and htro.KP = 0 and htro.UNSDK is null "
    "order by htro.OWNER, htro.NN, htro.KD, htro.NKD, htro.KP, htro.DTO, htro.KTD, htro.UNSD";
// Rows dated before the header still in force at its date belong to the same order: an employee
// who came before the header's last version lists under his position too.
constexpr const char* kRenumberSql =
    "update KDHTRO set NN = :PNN where OWNER = :POWNER and KD = :PKD and NKD = :PNKD "
    "and (DTO >= :PDTO or DTOK is null or DTOK >= :PDTO)";

// By the key only: exactly the one line gets the note.
const std::string kWriteNoteSql =
    std::string("update KDHTRO set KODPR = :PKODPR, PRPS = :PPRPS, FDPSK = :PFDPSK, DTPS = :PDTPS where ") +
    kKeyCondition;

// The journal: the rows of the position with the employee's or the position's name, the type name
// (of the positive type for an excluded row) and the order line of the row (joined by date as well,
// except for KTD 122).
constexpr const char* kJournalSql =
    "select r.OWNER, r.KD, r.NKD, r.KP, r.DTO, r.KTD, r.UNSD, r.PPZ, r.STV, r.OKL, k.SNAME, k.FNAME, k.TN, "
    "d.N, s.NMS, j.UNSD, z.ND, z.DTV from KDHTRO r "
    "left join OTZKPN k on k.KP = r.KP and r.KP > 0 "
    "left join ZPKD d on d.D = r.KD "
    "left join KDSD s on s.KTD = abs(r.KTD) "
    "left join KDSDJS j on j.UNSD = r.UNSD and (abs(r.KTD) = 122 or j.DTO = r.DTO) "
    "left join KDSDJZ z on z.UND = j.UND "
    "where r.OWNER = :POWN and r.KD = :PKD and r.NKD = :PNKD and (:PKP0 = 0 or r.KP = :PKP1) "
    "and (:PIND = 1 or r.KTD <> 26 or j.UNSD is not null) and (:PISKL = 1 or r.KTD > 0) "
    "and (:PIZMD = 1 or r.KP > 0) "
    "order by r.DTO, r.KTD, r.UNSD";

db::Statement::Params positionParams(int32_t owner, int32_t kd, int32_t nkd) {
  return {{"POWNER", owner}, {"PKD", kd}, {"PNKD", nkd}};
}

// No result row counts as 0.
int64_t countOf(db::Attachment& att, db::Transaction& tx, const char* sql, const db::Statement::Params& params) {
  const auto row = att.prepare(sql).setAll(params).fetchOne(tx);
  return row ? (*row)[0].toInt() : 0;
}

// No result row, or a null value, gives no date.
std::optional<db::Date> dateOf(db::Attachment& att, db::Transaction& tx, const char* sql,
                               const db::Statement::Params& params) {
  const auto row = att.prepare(sql).setAll(params).fetchOne(tx);
  return row ? optionalDate((*row)[0]) : std::nullopt;
}

int32_t i32Of(const db::Value& v) {
  return static_cast<int32_t>(v.toInt());
}

}  // namespace

// The allowance key lists the fields in the order UNSD, KP, NKD, KD, DTO. editRow builds it from
// the old key, before DTO moves.
staffing::LineAllowanceKey allowanceKeyOf(const ArrangementKey& line) {
  return {line.unsd, line.kp, line.nkd, line.kd, line.dto};
}

namespace {

// The staged rows with their state rows r (by the key LDTO, LKTD, LUNSD, LPPZ of their lines).
constexpr char kStagedStateRows[] =
    "IXAPPLY s join KDHTRO r on r.OWNER = s.OWNER and r.KD = s.KD and r.NKD = s.NKD and r.KP = s.KP and "
    "r.DTO = s.LDTO and r.KTD = s.LKTD and r.UNSD = s.LUNSD and r.PPZ = s.LPPZ";

// A column of r as a row read into ArrangementRow and written back holds it: empty numbers and
// texts 0 and '', empty dates and closing columns empty.
std::string writtenBack(int column) {
  const std::string name = RowColumns::kNames[column];
  // Dates that may be empty and the closing columns pass through with their nulls, as rowParams
  // writes them through optionalValue.
  switch (column) {
    case RowColumns::KTDK:
    case RowColumns::UNSDK:
    case RowColumns::DTOK:
    case RowColumns::DTPS:
    case RowColumns::FDPSK:
      return "r." + name;
    case RowColumns::NMDD:
    case RowColumns::PRIMD:
      return "coalesce(r." + name + ", '')";
    default:
      return "coalesce(r." + name + ", 0)";
  }
}

// The in-place change: every column written back, the rate and grade new.
const std::string kSetStagedInPlaceSql = [] {
  std::string set;
  for (int i = 0; i < RowColumns::Count; ++i) {
    const std::string name = RowColumns::kNames[i];
    // The key columns come first in RowColumns (OWNER to PPZ) and are skipped, so the merge never
    // changes a row's key.
    if (i <= RowColumns::PPZ) continue;
    // OKL takes the staged new salary and RZ the staged grade; every other column is written back
    // unchanged.
    const std::string value = i == RowColumns::OKL ? "s.NOKL" : i == RowColumns::RZ ? "s.RZ" : writtenBack(i);
    set += (set.empty() ? "" : ", ") + name + " = " + value;
  }
  // Only staged rows of this round that have a line (LDTO set) and are marked for change in place.
  return "merge into KDHTRO r using (select OWNER, KD, NKD, KP, LDTO, LKTD, LUNSD, LPPZ, NOKL, RZ from IXAPPLY "
         "where RND = :RND and LDTO is not null and LINPLACE = 1) s on r.OWNER = s.OWNER and r.KD = s.KD and r.NKD = "
         "s.NKD and "
         "r.KP = s.KP and r.DTO = s.LDTO and r.KTD = s.LKTD and r.UNSD = s.LUNSD and r.PPZ = s.LPPZ "
         "when matched then update set " +
         set;
}();
// The copy at the date, open, with its order line.
const std::string kCopyStagedSql = [] {
  std::string columns, values;
  for (int i = 0; i < RowColumns::Count; ++i) {
    // The copy takes DTO and KTD from the parameters, cast so they have a type in the select list.
    // It also takes the staged new UNSD, the new OKL and RZ, and empty closing columns.
    const std::string value = i == RowColumns::DTO    ? "cast(:PDTO as date)"
                              : i == RowColumns::KTD  ? "cast(:PKTD as integer)"
                              : i == RowColumns::UNSD ? "s.NEWUNSD"
                              : i == RowColumns::OKL  ? "s.NOKL"
                              : i == RowColumns::RZ   ? "s.RZ"
                              : i == RowColumns::KTDK || i == RowColumns::UNSDK || i == RowColumns::DTOK
                                  ? "null"
                                  : writtenBack(i);
    columns += (columns.empty() ? "" : ", ") + std::string(RowColumns::kNames[i]);
    values += (values.empty() ? "" : ", ") + value;
  }
  // Only staged lines of this round that are not changed in place are copied, joined to their
  // state rows by the line key.
  return "insert into KDHTRO (" + columns + ") select " + values + " from " + kStagedStateRows +
         " where s.RND = :RND and s.LDTO is not null and s.LINPLACE = 0";
}();
// Only a row still open is closed: one closed meanwhile is not closed twice.
const std::string kCloseStagedSql =
    "merge into KDHTRO r using (select OWNER, KD, NKD, KP, LDTO, LKTD, LUNSD, LPPZ, NEWUNSD from IXAPPLY "
    "where RND = :RND and LDTO is not null and LINPLACE = 0) s on r.OWNER = s.OWNER and r.KD = s.KD and r.NKD = s.NKD "
    "and "
    "r.KP = s.KP and r.DTO = s.LDTO and r.KTD = s.LKTD and r.UNSD = s.LUNSD and r.PPZ = s.LPPZ and r.DTOK is null "
    "when matched then update set r.DTOK = :PDTO, r.KTDK = :PKTD, r.UNSDK = s.NEWUNSD";
// The sum of LINPLACE counts the lines changed in place, and count(*) counts every staged line of
// the round.
constexpr char kStagedLineCounts[] =
    "select coalesce(sum(LINPLACE), 0), count(*) from IXAPPLY where RND = :RND and LDTO is not null";

}  // namespace

int64_t writeStagedLines(db::Attachment& att, db::Transaction& tx, int32_t round, db::Date date, int32_t ktd) {
  // The expected counts are read before any write, and each statement's count must match them. For
  // example, with 10 staged lines of which 4 are in place, the merge must update 4, the insert
  // must copy 6 and the close must close 6.
  const auto counts = att.prepare(kStagedLineCounts).setAll({{"RND", round}}).fetchOne(tx);
  const int64_t inPlace = counts ? (*counts)[0].toInt() : 0, all = counts ? (*counts)[1].toInt() : 0;
  const db::Statement::Params params{{"RND", round}, {"PDTO", date}, {"PKTD", ktd}};
  if (att.prepare(kSetStagedInPlaceSql).setAny(params).execute(tx) != inPlace) throw Failure(kChangedMeanwhile);
  const int64_t copied = att.prepare(kCopyStagedSql).setAny(params).execute(tx);
  if (copied != all - inPlace || att.prepare(kCloseStagedSql).setAny(params).execute(tx) != all - inPlace)
    throw Failure(kChangedMeanwhile);
  // Each copy adds one new row and closes one old row. In the example above, 4 + 2 × 6 = 16.
  return inPlace + 2 * copied;
}

int64_t reopenClosedBy(db::Attachment& att, db::Transaction& tx, const ArrangementKey& closing, bool ofPosition) {
  // The closing key binds the parameters of both statements; the department statement ignores KD
  // and NKD in its match.
  return att.prepare(ofPosition ? kReopenPositionSql : kReopenDepartmentSql).setAll(keyParams(closing)).execute(tx);
}

int64_t reopenAsDepartmentHeader(db::Attachment& att, db::Transaction& tx, const ArrangementKey& abolition) {
  // Returns the count of rows changed; cancelAbolition treats anything other than 1 as an
  // abolition that is gone.
  return att.prepare(kReopenHeaderSql).setAll(keyParams(abolition)).execute(tx);
}

int64_t deleteRow(db::Attachment& att, db::Transaction& tx, const ArrangementKey& key) {
  return att.prepare(kDeleteRowSql).setAll(keyParams(key)).execute(tx);
}

int64_t rowsClosedBy(db::Attachment& att, db::Transaction& tx, const ArrangementKey& closing) {
  // Uses only the three columns a closed row points back with, not the full key.
  return countOf(att, tx, kClosedBySql, {{"PDTO", closing.dto}, {"PKTD", closing.ktd}, {"PUNSD", closing.unsd}});
}

// For example, KTD 21 becomes -21. A count other than 1 is returned before any closed row is
// touched.
int64_t flipExclusionRows(db::Attachment& att, db::Transaction& tx, const ArrangementKey& row) {
  auto params = keyParams(row);
  params.emplace_back("PNEW", -row.ktd);
  const int64_t flipped = att.prepare(kFlipSql).setAll(params).execute(tx);
  if (flipped != 1) return flipped;
  // The rows it closed keep pointing at it.
  att.prepare(kFlipClosedSql)
      .setAll({{"PNEW", -row.ktd}, {"PDTO", row.dto}, {"PKTD", row.ktd}, {"PUNSD", row.unsd}})
      .execute(tx);
  return flipped;
}

// Counts every row of the position other than its KTD 11 header rows, employee rows included.
int64_t movementsOtherThanNew(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd) {
  return countOf(att, tx, kOtherMovementSql, positionParams(owner, kd, nkd));
}

// Returns the number of KTD 11 header rows changed; rows with any other KTD are not changed.
int64_t markVacancyDeleted(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd) {
  return att.prepare(kDeleteVacancySql).setAll(positionParams(owner, kd, nkd)).execute(tx);
}

int64_t employeeRowCount(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd) {
  return countOf(att, tx, kEmployeeRowsSql, positionParams(owner, kd, nkd));
}

std::optional<HeaderState> latestHeader(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd,
                                        int32_t nkd) {
  // Reads the first row of the descending order of kLatestHeaderSql. No row gives no header.
  const auto row = att.prepare(kLatestHeaderSql).setAll(positionParams(owner, kd, nkd)).fetchOne(tx);
  if (!row) return std::nullopt;
  const auto& v = *row;
  return HeaderState{
      {i32Of(v[0]), i32Of(v[1]), i32Of(v[2]), i32Of(v[3]), v[4].toDate(), i32Of(v[5]), i32Of(v[6]), i32Of(v[7])},
      v[8].toDouble(),
      v[9].toDouble()};
}

// Counts the position's header rows dated strictly after dto.
int64_t laterHeaderCount(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd,
                         db::Date dto) {
  return countOf(att, tx, kLaterHeaderSql, {{"POWN", owner}, {"PKD", kd}, {"PNKD", nkd}, {"PDTO", dto}});
}

// The latest DTO over every line of the position, or none when it has no rows.
std::optional<db::Date> lastRowDate(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd) {
  return dateOf(att, tx, kLastRowSql, {{"POWN", owner}, {"PKD", kd}, {"PNKD", nkd}});
}

// The first DTO strictly after this row's within the same line.
std::optional<db::Date> nextLineRowDate(db::Attachment& att, db::Transaction& tx, const ArrangementKey& line) {
  return dateOf(att, tx, kNextLineRowSql,
                {{"POWN", line.owner}, {"PKD", line.kd}, {"PNKD", line.nkd}, {"PKP", line.kp}, {"PDTO", line.dto}});
}

// Removes every row of the department, positions and employees included, without checks of its
// own.
int64_t deleteDepartmentRows(db::Attachment& att, db::Transaction& tx, int32_t owner) {
  return att.prepare(kDeleteDepartmentSql).setAll({{"POWNER", owner}}).execute(tx);
}

int64_t deletePositionRows(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd) {
  return att.prepare(kDeletePositionSql).setAll(positionParams(owner, kd, nkd)).execute(tx);
}

int64_t deleteLineRows(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd, int32_t kp) {
  auto params = positionParams(owner, kd, nkd);
  params.emplace_back("PKP", kp);
  return att.prepare(kDeleteLineSql).setAll(params).execute(tx);
}

std::vector<SortablePosition> readSortablePositions(db::Attachment& att, db::Transaction& tx, int32_t owner,
                                                    int32_t listType) {
  std::vector<SortablePosition> out;
  // Records each (KD, NKD) seen, so a later header of the same position is skipped.
  std::set<std::pair<int32_t, int32_t>> seen;
  auto c = att.prepare(kSortableSql).setAll({{"POWNER", owner}, {"PKTHT", listType}}).open(tx);
  while (c.next()) {
    SortablePosition p;
    p.kd = i32Of(c[0]);
    p.nkd = i32Of(c[1]);
    // A position with two open headers shows once, by the first of them.
    if (!seen.insert({p.kd, p.nkd}).second) continue;
    p.dto = c[2].toDate();
    // A null NN reads as 0, and a KD with no ZPKD name gets an empty name.
    p.nn = c[3].isNull() ? 0 : i32Of(c[3]);
    p.name = c[4].isNull() ? std::string() : c[4].toText();
    out.push_back(std::move(p));
  }
  return out;
}

void renumberPosition(db::Attachment& att, db::Transaction& tx, int32_t owner, const PositionNumber& n) {
  // Runs without checking the count, so a position with no matching rows is passed over.
  att.prepare(kRenumberSql)
      .setAll({{"PNN", n.nn}, {"POWNER", owner}, {"PKD", n.kd}, {"PNKD", n.nkd}, {"PDTO", n.dto}})
      .execute(tx);
}

int64_t writeLineNote(db::Attachment& att, db::Transaction& tx, const ArrangementKey& line,
                      const std::optional<ParentalLeaveNote>& note) {
  // The full key, so at most one row is written.
  db::Statement::Params params = keyParams(line);
  // Left out, the four parameters stay null: no note, or no dates of an uncounted position.
  if (note) {
    params.push_back({"PKODPR", note->code});
    params.push_back({"PPRPS", note->prps});
    if (note->prps == 1) {
      params.push_back({"PDTPS", optionalValue(note->start)});
      params.push_back({"PFDPSK", optionalValue(note->end)});
    }
  }
  return att.prepare(kWriteNoteSql).setAll(params).execute(tx);
}

// The employee filter uses two parameters, PKP0 to switch it on and PKP1 for the KP, because one
// name appears twice in the text.
std::vector<JournalLine> positionJournal(db::Attachment& att, db::Transaction& tx, const JournalFilter& f) {
  std::vector<JournalLine> lines;
  auto c = att.prepare(kJournalSql)
               .setAll({{"POWN", f.owner},
                        {"PKD", f.kd},
                        {"PNKD", f.nkd},
                        {"PKP0", f.employee != 0 ? 1 : 0},
                        {"PKP1", f.employee},
                        {"PIND", f.indexations ? 1 : 0},
                        {"PISKL", f.excluded ? 1 : 0},
                        {"PIZMD", f.headerRows ? 1 : 0}})
               .open(tx);
  while (c.next()) {
    JournalLine l;
    l.key = {i32Of(c[0]), i32Of(c[1]), i32Of(c[2]), i32Of(c[3]), c[4].toDate(), i32Of(c[5]), i32Of(c[6]), i32Of(c[7])};
    l.stv = c[8].toDouble();
    l.okl = c[9].toDouble();
    if (l.key.kp > 0) {
      // The full name, or the short name when the full one is empty. Position rows show the
      // position's name from ZPKD.
      l.name = c[11].toText().empty() ? c[10].toText() : c[11].toText();
      l.tn = i32Of(c[12]);
    } else {
      l.name = c[13].toText();
    }
    const std::string type = c[14].toText();
    // An indexation row without an order line is labelled as such. A row with KTD 0 or below gets
    // the prefix before the type name read by abs(KTD).
    if (l.key.ktd == ktdIndexation && c[15].isNull())
      l.kind = "Индексация";
    else if (l.key.ktd <= 0)
      l.kind = "Исключенный " + type;
    else
      l.kind = type;
    l.orderNumber = c[16].toText();
    // The order's date stays empty when the row has no order line.
    l.orderDate = optionalDate(c[17]);
    lines.push_back(std::move(l));
  }
  return lines;
}

}  // namespace qz::arrangement
