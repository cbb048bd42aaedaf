#include "arrangement/arrangement_records.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "common/compark.h"
#include "common/failure.h"
#include "data/connection.h"
#include "db/database.h"
#include "records/fields.h"
#include "text/win1251.h"

namespace qz::arrangement {

namespace {

// ---- The two rules every reader of the arrangement shares -------------------------------------

// The row r that is the state of its line (OWNER/KD/NKD/KP) at :PDTO: the last row of the line's
// history (DTO, KTD, UNSD, PPZ) among those in force by then that count for the state, shown while
// open or closed on :PDTO or later, or always with :PDTK = 1. The later-row test walks the line on
// the primary key, whose head is the line itself and then DTO.
std::string countsForState(const std::string& t) {
  return "((" + t + ".KTD > 0 and " + t + ".KTD < 100) or (" + t + ".KP = 0 and ((" + t + ".KD = 0 and " + t +
         ".KTD = 101) or (" + t + ".KD > 0 and " + t + ".KTD = 111)))) ";
}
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

const std::string kFreeRateSql = "select coalesce(sum(" + kOccupiedTerm +
                                 "), 0) from KDHTRO o where o.OWNER = :POWNER and o.KD = :PKD and o.NKD = :PNKD";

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
const std::string kLineAtDateSql = "select r.*, " + kIndexationColumns +
                                   "from KDHTRO r where r.OWNER = :POWNER and r.KD = :PKD and r.NKD = :PNKD and "
                                   "r.KP = :PKP and " +
                                   kLineState;
const std::string kEmployeeLinesAtDateSql = "select r.*, " + kIndexationColumns +
                                            "from KDHTRO r where r.KP = :PKP and r.KD > 0 and " + kLineState +
                                            "order by r.OWNER, r.KD, r.NKD";

constexpr const char* kDateChainSql =
    "select (select max(DTO) from KDHTRO where OWNER = :POWN and KD = :PKD and NKD = :PNKD and DTO < :PDTO), "
    "(select min(DTO) from KDHTRO where OWNER = :POWN and KD = :PKD and NKD = :PNKD and DTO > :PDTO), "
    "(select max(DTO) from KDHTRO where OWNER = :POWN and KD = :PKD and NKD = :PNKD and DTO > :PDTO) "
    "from RDB$DATABASE";
constexpr const char* kFirstDepartmentDateSql = "select min(DTO) from KDHTRO where OWNER = :POWN";
constexpr const char* kFrozenSql = "select * from otzish where fd=:fd and pr=:pr";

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
const std::string kAncestors =
    "left join OTZKPN h1 on h1.KP = h.OWNER and h1.TN = 0 "
    "left join OTZKPN h2 on h2.KP = h1.OWNER and h2.TN = 0 "
    "left join OTZKPN h3 on h3.KP = h2.OWNER and h3.TN = 0 ";
const std::string kDepartmentColumns = "select h.KP, h.SNAME, h1.SNAME, h2.SNAME, h3.SNAME, h1.KP, h2.KP, h3.KP from ";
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
const std::string kAllowancesSql =
    "select KOD, KNU, PRC, SUMMA from OTZNAD where OWNER = :PUNSD and PR = :PKP and NKD = :PNKD and NS = 0 "
    "and Z = :PKD and FD = :PDTO";

struct ListStatements {
  std::string departments, states;
};

// Every department that takes part, with its ancestors.
const std::string kEveryDepartment = kDepartmentColumns + "OTZKPN h " + kAncestors + "where h.TN = 0 and " + kTakesPart;

const ListStatements kBelowStatements = {
    kBelow + kDepartmentColumns + "D join OTZKPN h on h.KP = D.KP " + kAncestors + "where " + kTakesPart,
    kBelow + kStateColumns + kDepartmentRows + "and " + kLineState + "where " + kRowFilter};
// The whole enterprise: every department read at once is cheaper than reaching them through D.
const ListStatements kAllStatements = {
    kEveryDepartment, kAll + kStateColumns + kDepartmentRows + "and " + kLineState + "where " + kRowFilter};
const ListStatements kEmployeeStatements = {
    kEveryDepartment,
    kStateColumns + "KDHTRO r where r.KP = :PTN and r.KD > 0 and " + kLineState + "and " + kRowFilter};

const ListStatements& statementsOf(const ListParams& params) {
  if (params.employee > 0) return kEmployeeStatements;
  return params.department != 0 ? kBelowStatements : kAllStatements;
}

// ---- Writes ------------------------------------------------------------------------------------

constexpr const char* kKeyCondition =
    "OWNER = :POWNER and KD = :PKD and NKD = :PNKD and KP = :PKP and DTO = :PDTO and KTD = :PKTD and "
    "UNSD = :PUNSD and PPZ = :PPPZ";

const std::string kReopenPositionSql =
    std::string(
        "update KDHTRO set DTOK = null, KTDK = null, UNSDK = null "
        "where OWNER = :POWNER and KD = :PKD and NKD = :PNKD and UNSDK = :PUNSD and KTDK = :PKTD "
        "and DTOK = :PDTO and not (") +
    kKeyCondition + ")";
const std::string kReopenDepartmentSql =
    std::string(
        "update KDHTRO set DTOK = null, KTDK = null, UNSDK = null "
        "where OWNER = :POWNER and UNSDK = :PUNSD and KTDK = :PKTD and DTOK = :PDTO and not (") +
    kKeyCondition + ")";
const std::string kDeleteRowSql = std::string("delete from KDHTRO where ") + kKeyCondition;
const std::string kReopenHeaderSql =
    std::string("update KDHTRO set DTOK = null, KTDK = null, UNSDK = null, KTD = 1 where ") + kKeyCondition;
constexpr const char* kResetRucSql = "update OTZRUC2 set PRZ = 0 where KP = :PKP";

constexpr const char* kOtherMovementSql =
    "select count(*) from KDHTRO where OWNER = :POWNER and KD = :PKD and NKD = :PNKD and KTD <> 11";
constexpr const char* kDeleteVacancySql =
    "update KDHTRO set KTD = 312 where OWNER = :POWNER and KD = :PKD and NKD = :PNKD and KTD = 11 and KP = 0";

constexpr const char* kAbolitionFailed = "Ошибка удаления упразнения должности\n";
constexpr const char* kVacancyFailed = "Ошибка удаления вакансии\n";

// ---- Reading rows ------------------------------------------------------------------------------

// Where each KDHTRO column stands in a cursor, looked up once per cursor.
struct RowColumns {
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
  static constexpr const char* kNames[Count] = {
      "OWNER", "KD",   "NKD", "KP",   "DTO",  "KTD",   "UNSD", "PPZ",   "NN",    "KTHT",  "OKL", "OKL1",
      "FOT",   "NADV", "STV", "STV1", "KAT",  "RZ",    "RZ1",  "OPL",   "KUT",   "KVR",   "KPZ", "KHR",
      "KRT",   "KRR",  "KVD", "KTPD", "NMDD", "PRIMD", "KTDK", "UNSDK", "DTOK",  "VD",    "IFF", "COTZ",
      "KPVZ",  "CHZ",  "VZZ", "KZU",  "KURC", "DTPS",  "PRPS", "TS",    "KODPR", "FDPSK", "MST"};
  std::array<int, Count> at{};

  explicit RowColumns(const db::Cursor& c) {
    for (int i = 0; i < Count; ++i) at[static_cast<std::size_t>(i)] = c.columnIndex(kNames[i]);
  }

  static const db::Value& nullValue() {
    static const db::Value none;
    return none;
  }
  const db::Value& v(const db::Cursor& c, int column) const {
    const int i = at[static_cast<std::size_t>(column)];
    return i < 0 ? nullValue() : c[static_cast<std::size_t>(i)];
  }
  int32_t i32(const db::Cursor& c, int column) const { return static_cast<int32_t>(v(c, column).toInt()); }
  double dbl(const db::Cursor& c, int column) const { return v(c, column).toDouble(); }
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

db::Statement::Params keyParams(const ArrangementKey& k) {
  return {{"POWNER", k.owner}, {"PKD", k.kd},   {"PNKD", k.nkd},   {"PKP", k.kp},
          {"PDTO", k.dto},     {"PKTD", k.ktd}, {"PUNSD", k.unsd}, {"PPPZ", k.ppz}};
}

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
  static constexpr int kIndent[] = {0, 2, 5, 8};
  return std::string(static_cast<std::size_t>(kIndent[std::clamp(ancestors, 0, 3)]), ' ') + name;
}

}  // namespace

ArrangementRow rowOf(const db::Cursor& c) {
  return RowColumns(c).read(c);
}

bool hasFreeRate(double freeRate) {
  return compark::dzero(freeRate) > 0;
}

std::string positionStateText(const ArrangementRow& header, double freeRate) {
  if (header.ktd == ktdPositionAbolished) return "Упразнение должности";
  if (compark::dzero(header.stv) == 0) return "должность 0";
  return hasFreeRate(freeRate) ? "Вакантная" : "Занята";
}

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
LineAtDate lineOf(const db::Cursor& c, const RowColumns& columns) {
  LineAtDate line;
  line.row = columns.read(c);
  line.occupied = c[static_cast<std::size_t>(c.columnIndex("OCCUPIED"))].toDouble();
  line.movedAfter = c[static_cast<std::size_t>(c.columnIndex("MOVED"))].toInt() != 0;
  return line;
}
}  // namespace

std::vector<LineAtDate> linesAtDate(db::Attachment& att, db::Transaction& tx, int32_t department, db::Date date) {
  auto& st = att.prepare(kLinesAtDateSql);
  st.setAll({{"PKP", department}, {"PDTO", date}, {"PDTK", 0}});
  std::vector<LineAtDate> lines;
  auto c = st.open(tx);
  const RowColumns columns(c);
  while (c.next()) lines.push_back(lineOf(c, columns));
  return lines;
}

std::vector<LineAtDate> employeeLinesAtDate(db::Attachment& att, db::Transaction& tx, int32_t kp, db::Date date) {
  auto& st = att.prepare(kEmployeeLinesAtDateSql);
  st.setAll({{"PKP", kp}, {"PDTO", date}, {"PDTK", 0}});
  std::vector<LineAtDate> lines;
  auto c = st.open(tx);
  const RowColumns columns(c);
  while (c.next()) lines.push_back(lineOf(c, columns));
  return lines;
}

std::optional<LineAtDate> lineAtDate(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd,
                                     int32_t kp, db::Date date) {
  auto& st = att.prepare(kLineAtDateSql);
  st.setAll({{"POWNER", owner}, {"PKD", kd}, {"PNKD", nkd}, {"PKP", kp}, {"PDTO", date}, {"PDTK", 0}});
  auto c = st.open(tx);
  if (!c.next()) return std::nullopt;
  return lineOf(c, RowColumns(c));
}

DateChain dateChain(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd, db::Date date) {
  const auto row =
      att.prepare(kDateChainSql).setAll({{"POWN", owner}, {"PKD", kd}, {"PNKD", nkd}, {"PDTO", date}}).fetchOne(tx);
  if (!row) return {};
  return {optionalDate((*row)[0]), optionalDate((*row)[1]), optionalDate((*row)[2])};
}

db::Date departmentHeaderDate(db::Attachment& att, db::Transaction& tx, int32_t owner, db::Date changeDate) {
  const auto row = att.prepare(kFirstDepartmentDateSql).setAll({{"POWN", owner}}).fetchOne(tx);
  if (!row || (*row)[0].isNull()) return changeDate;
  return db::Date{(*row)[0].toDate().days - 1};
}

namespace {

std::string columnList(const char* prefix) {
  std::string s;
  for (const char* name : RowColumns::kNames) s += (s.empty() ? "" : ", ") + std::string(prefix) + name;
  return s;
}

const std::string kInsertRowSql = "insert into KDHTRO (" + columnList("") + ") values (" + columnList(":C") + ")";
const std::string kUpdateRowSql = [] {
  std::string set;
  for (const char* name : RowColumns::kNames) set += (set.empty() ? "" : ", ") + std::string(name) + " = :C" + name;
  return "update KDHTRO set " + set + " where " + kKeyCondition;
}();
const std::string kReadRowSql = std::string("select * from KDHTRO where ") + kKeyCondition;
constexpr const char* kMaxNkdSql = "select max(NKD) from KDHTRO where OWNER = :POWN and KD = :PDOL";
constexpr const char* kLockDepartmentSql = "select KP from OTZKPN where KP = :POWN with lock";
constexpr const char* kOrderLineSql = "select gen_id(UNSD_GEN, 1) from RDB$DATABASE";
constexpr const char* kOrderSql = "select gen_id(UND_GEN, 1) from RDB$DATABASE";
constexpr const char* kInsertOrderLineSql =
    "insert into KDSDJS (UNSD, KTD, UND, KSD, KP, DTO) values (:PUNSD, :PKTD, :PUND, 0, :PKP, :PDTO)";
constexpr const char* kInsertOrderSql = "insert into KDSDJZ (UND, KTD, DTV, ND) values (:PUND, :PKTD, :PDTV, :PND)";
constexpr const char* kChainSql =
    "select h0.KP, h0.SNAME, h1.KP, h1.SNAME, h2.KP, h2.SNAME, h3.KP, h3.SNAME from OTZKPN h0 "
    "left join OTZKPN h1 on h1.KP = h0.OWNER and h1.TN = 0 and h1.KP <> h0.KP "
    "left join OTZKPN h2 on h2.KP = h1.OWNER and h2.TN = 0 and h2.KP <> h1.KP "
    "left join OTZKPN h3 on h3.KP = h2.OWNER and h3.TN = 0 and h3.KP <> h2.KP "
    "where h0.KP = :POWN and h0.TN = 0";
constexpr const char* kHasHeaderSql = "select count(*) from KDHTRO where OWNER = :POWN and KD = 0 and KP = 0";

db::Value optionalValue(const std::optional<int32_t>& v) {
  return v ? db::Value(*v) : db::Value::null();
}
db::Value optionalValue(const std::optional<db::Date>& v) {
  return v ? db::Value(*v) : db::Value::null();
}

// The row's columns as the :C<name> parameters of the insert and the update.
db::Statement::Params rowParams(const ArrangementRow& r) {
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
  for (int i = 0; i < RowColumns::Count; ++i) params.emplace_back(std::string("C") + RowColumns::kNames[i], values[i]);
  return params;
}

int32_t drawn(db::Attachment& att, db::Transaction& tx, const char* sql) {
  const auto row = att.prepare(sql).fetchOne(tx);
  return static_cast<int32_t>(row ? (*row)[0].toInt() : 0);
}

}  // namespace

std::optional<ArrangementRow> readRow(db::Attachment& att, db::Transaction& tx, const ArrangementKey& key) {
  auto c = att.prepare(kReadRowSql).setAll(keyParams(key)).open(tx);
  if (!c.next()) return std::nullopt;
  return rowOf(c);
}

void insertRow(db::Attachment& att, db::Transaction& tx, const ArrangementRow& row) {
  att.prepare(kInsertRowSql).setAll(rowParams(row)).execute(tx);
}

int64_t updateRow(db::Attachment& att, db::Transaction& tx, const ArrangementKey& where, const ArrangementRow& row) {
  auto params = rowParams(row);
  for (auto& p : keyParams(where)) params.push_back(std::move(p));
  return att.prepare(kUpdateRowSql).setAll(params).execute(tx);
}

int32_t newOrderLine(db::Attachment& att, db::Transaction& tx) {
  return drawn(att, tx, kOrderLineSql);
}

int32_t newOrder(db::Attachment& att, db::Transaction& tx) {
  return drawn(att, tx, kOrderSql);
}

int32_t nextNkd(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd) {
  att.prepare(kLockDepartmentSql).setAll({{"POWN", owner}}).fetchOne(tx);
  const auto row = att.prepare(kMaxNkdSql).setAll({{"POWN", owner}, {"PDOL", kd}}).fetchOne(tx);
  return static_cast<int32_t>((row ? (*row)[0].toInt() : 0) + 1);
}

void insertOrder(db::Attachment& att, db::Transaction& tx, int32_t unsd, int32_t ktd, int32_t und, int32_t kp,
                 std::optional<db::Date> dto, db::Date dtv, const std::string& nd) {
  att.prepare(kInsertOrderLineSql)
      .setAll({{"PUNSD", unsd}, {"PKTD", ktd}, {"PUND", und}, {"PKP", kp}, {"PDTO", optionalValue(dto)}})
      .execute(tx);
  att.prepare(kInsertOrderSql).setAll({{"PUND", und}, {"PKTD", ktd}, {"PDTV", dtv}, {"PND", nd}}).execute(tx);
}

std::vector<ChainDepartment> departmentChain(db::Attachment& att, db::Transaction& tx, int32_t owner) {
  std::vector<ChainDepartment> chain;
  const auto row = att.prepare(kChainSql).setAll({{"POWN", owner}}).fetchOne(tx);
  if (!row) return chain;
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

int writeDepartmentHeaders(db::Attachment& att, db::Transaction& tx, int32_t owner, db::Date changeDate,
                           const DepartmentHeaderStyle& style) {
  int written = 0;
  int32_t unsd = 0;
  for (const ChainDepartment& d : departmentChain(att, tx, owner)) {
    if (d.hasHeader) continue;
    if (unsd == 0) unsd = newOrderLine(att, tx);
    ArrangementRow header;
    header.owner = d.kp;
    header.dto = departmentHeaderDate(att, tx, d.kp, changeDate);
    header.ktd = ktdDepartment;
    header.unsd = unsd;
    header.ktht = style.ktht;
    if (style.nameAsComment) header.primd = d.name;
    insertRow(att, tx, header);
    ++written;
  }
  return written;
}

db::Date entryDate(double workDate, db::Date today) {
  const db::Date date{static_cast<int32_t>(std::floor(workDate))};
  return date.days <= 0 || kLastEntryDate < date ? today : date;
}

bool arrangementFrozen(db::Attachment& att, db::Transaction& tx) {
  return att.prepare(kFrozenSql).setAll({{"FD", db::Date::fromYmd(2013, 11, 2)}, {"PR", 4}}).fetchOne(tx).has_value();
}

std::vector<std::string> arrangementListSql(bool ofEmployee) {
  std::vector<std::string> texts;
  for (const ListStatements* l : ofEmployee ? std::vector<const ListStatements*>{&kEmployeeStatements}
                                            : std::vector<const ListStatements*>{&kBelowStatements, &kAllStatements})
    texts.insert(texts.end(), {l->departments, l->states});
  return texts;
}

constexpr const char* kCodeBookSql[] = {"select D, N from ZPKD",  "select D, K from OTZTAB", "select K, N from OTZVD",
                                        "select K, N from ZPKAT", "select K, N from OTZRR",  "select K, N from ZPKOP"};
enum CodeBook { bJobs, bClassifier, bActivities, bCategories, bRegimes, bPaySystems, bCount };

// Node-based maps: the lines point into them.
struct ListTexts {
  struct Department {
    std::string name;              // indented under its ancestors
    std::string sname0, snamesrt;  // sort keys, Windows-1251 as the server would compare them
    int rank = 0;                  // place in the order of (sname0, snamesrt)
  };
  std::unordered_map<int32_t, Department> departments;
  std::array<std::unordered_map<int64_t, std::string>, bCount> books;
};

namespace {

std::string_view nameIn(const std::unordered_map<int64_t, std::string>& book, int64_t code) {
  const auto it = book.find(code);
  return it == book.end() ? std::string_view() : std::string_view(it->second);
}

// SORTNN: the decimal digits of the position's ordering number, "-0" for a header and "-1" for an
// employee (compared as text, as the server compared it).
std::string sortnnOf(const ArrangementRow& r) {
  char buf[32];
  const int64_t n = int64_t{r.ktht} * 1000000000000LL + int64_t{r.ktpd} * 100000000000LL + int64_t{r.nn} * 100000000LL +
                    int64_t{r.kd} * 1000 + r.nkd;
  char* end = std::to_chars(buf, buf + sizeof buf - 2, n).ptr;
  *end++ = '-';
  *end++ = r.kp == 0 ? '0' : '1';
  return std::string(buf, end);
}

}  // namespace

std::vector<ListLine> readArrangement(db::Attachment& att, db::Transaction& tx, const ListParams& params) {
  const ListStatements& sql = statementsOf(params);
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
    st.clearParameters();
    for (const auto& [name, value] : values)
      if (st.hasParameter(name)) st.set(name, value);
    return st.open(tx);
  };
  const auto i32 = [](const db::Value& v) { return static_cast<int32_t>(v.toInt()); };

  const auto texts = std::make_shared<ListTexts>();
  auto& departments = texts->departments;
  for (auto c = open(sql.departments); c.next();) {
    ListTexts::Department d;
    const std::string name = c[1].toText();
    d.name = indented(name, !c[5].isNull() + !c[6].isNull() + !c[7].isNull());
    std::string path;
    for (std::size_t i : {4u, 3u, 2u}) path += c[i].toText();
    d.sname0 = text::utf8ToWin1251(!c[4].isNull()   ? c[4].toText()
                                   : !c[3].isNull() ? c[3].toText()
                                   : !c[2].isNull() ? c[2].toText()
                                                    : name);
    d.snamesrt = text::utf8ToWin1251(path + name + "     pdr" + c[0].toText());
    departments.emplace(i32(c[0]), std::move(d));
  }
  {
    std::vector<ListTexts::Department*> order;
    order.reserve(departments.size());
    for (auto& [kp, d] : departments) order.push_back(&d);
    std::sort(order.begin(), order.end(), [](const ListTexts::Department* a, const ListTexts::Department* b) {
      return std::tie(a->sname0, a->snamesrt) < std::tie(b->sname0, b->snamesrt);
    });
    for (std::size_t i = 0; i < order.size(); ++i) order[i]->rank = static_cast<int>(i);
  }
  auto& books = texts->books;
  for (int b = 0; b < bCount; ++b) {
    for (auto c = att.prepare(kCodeBookSql[b]).open(tx); c.next();) books[b][c[0].toInt()] = c[1].toText();
  }
  // The position name in Windows-1251 for the order, once per position code.
  std::unordered_map<int32_t, std::string> ndolOf;
  const std::string noNdol;

  // Lines are made in place and stay there (a deque does not move them); their order is sorted
  // apart, by the department, SORTNN, the position name, KD, NKD, KP.
  std::deque<ListLine> made;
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
      const auto dept = departments.find(i32(c[0]));
      if (dept == departments.end()) continue;  // a department that takes no part
      const auto kd = i32(c[1]), kp = i32(c[3]);
      if (kd == 0 && kp == 0) {
        headers[dept->first] = columns.read(c);
        continue;
      }
      std::optional<double> rate;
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
        line.rstv = r.stv;
      }
      line.positionName = nameIn(books[bJobs], r.kd);
      const auto classifier = books[bClassifier].find(r.kd);
      line.okpdtr = classifier == books[bClassifier].end() ? std::string_view("НЕТ") : classifier->second;
      line.vdName = nameIn(books[bActivities], r.vd);
      line.katName = nameIn(books[bCategories], r.kat);
      line.rrName = nameIn(books[bRegimes], r.krr);
      line.oplName = nameIn(books[bPaySystems], r.opl);
      line.rokl = r.okl;
      line.sortnn = sortnnOf(r);
      auto ndol = ndolOf.find(r.kd);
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
  for (const Place& p : places) lines.push_back(std::move(*p.line));
  return lines;
}

void readLineDetails(db::Attachment& att, db::Transaction& tx, ListLine& line, db::Date date) {
  ArrangementRow& r = line.row;
  line.detailed = true;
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
      if (!c["OWNER"].isNull()) r = RowColumns(c).read(c);
      if (r.kd > 0) {
        line.kolStr = r.kp > 0 ? static_cast<int32_t>(c["KOLSTR"].toInt()) : 0;
        line.kolStrV = static_cast<int32_t>(c["KOLSTRV"].toInt());
        line.sum4 = r.kp > 0 ? c["SUM4Z"].toDouble() : 0;
        line.ctrlDvgNext = static_cast<int32_t>(c["CTRLDVG"].toInt());
      }
      if (r.isOccupation()) {
        const std::string full = c["EFNAME"].toText();
        line.employeeName = full.empty() ? c["ESNAME"].toText() : full;
        line.tn = static_cast<int32_t>(c["ETN"].toInt());
      }
    }
  }
  if (r.kp > 0 && r.kd > 0 && r.kd < 40000) {
    std::vector<Allowance> items;
    for (auto c = bind(att.prepare(kAllowancesSql)).open(tx); c.next();)
      items.push_back({c[0].toInt(), c[1].toInt(), c[2].toInt(), c[3].toDouble()});
    line.allowances = allowancesText(std::move(items));
  }
}

void cancelAbolition(Connection& payroll, const ArrangementKey& abolition) {
  const bool ofPosition = abolition.ktd == ktdPositionAbolished && abolition.kd > 0 && abolition.kp == 0;
  const bool ofDepartment = abolition.ktd == ktdDepartmentAbolished && abolition.kd == 0 && abolition.kp == 0;
  if (!ofPosition && !ofDepartment)
    throw ArrangementWriteError(std::string(kAbolitionFailed) + "Запись не является упразднением");
  try {
    TransactionGuard guard(payroll);
    auto& att = guard.attachment();
    const auto key = keyParams(abolition);
    if (ofPosition) {
      if (att.prepare(kReopenPositionSql).setAll(key).execute(guard.tx()) <= 0)
        throw ArrangementWriteError("Упразднение не закрывало ни одной записи должности. Отмена невозможна.");
      if (att.prepare(kDeleteRowSql).setAll(key).execute(guard.tx()) != 1)
        throw ArrangementWriteError(std::string(kAbolitionFailed) + "Запись упразднения не найдена");
    } else {
      // Counted over every row the abolition closed before its own row is decided on.
      const int64_t reopened = att.prepare(kReopenDepartmentSql).setAll(key).execute(guard.tx());
      const int64_t changed =
          att.prepare(reopened > 0 ? kDeleteRowSql : kReopenHeaderSql).setAll(key).execute(guard.tx());
      if (changed != 1) throw ArrangementWriteError(std::string(kAbolitionFailed) + "Запись упразднения не найдена");
      att.prepare(kResetRucSql).setAll({{"PKP", abolition.owner}}).execute(guard.tx());
    }
    guard.commit();
  } catch (const ArrangementWriteError&) { throw; } catch (const std::exception& e) {
    throw ArrangementWriteError(kAbolitionFailed + failureText(e));
  }
}

void deleteVacancy(Connection& payroll, int32_t owner, int32_t kd, int32_t nkd) {
  try {
    TransactionGuard guard(payroll);
    auto& att = guard.attachment();
    const db::Statement::Params position = {{"POWNER", owner}, {"PKD", kd}, {"PNKD", nkd}};
    const auto other = att.prepare(kOtherMovementSql).setAll(position).fetchOne(guard.tx());
    if (other && (*other)[0].toInt() > 0) throw ArrangementWriteError("По вакансии есть движение, удалить нельзя");
    att.prepare(kDeleteVacancySql).setAll(position).execute(guard.tx());
    guard.commit();
  } catch (const ArrangementWriteError&) { throw; } catch (const std::exception& e) {
    throw ArrangementWriteError(kVacancyFailed + failureText(e));
  }
}

namespace {

// Writers of the chosen-row record: each refuses a value its field cannot hold.
class ChosenRecord {
 public:
  ChosenRecord(uint8_t* out, std::string& error) : out_(out), error_(error) {}

  // Codes of departments, positions and employees: 0..65535.
  bool code(std::size_t at, const char* name, int64_t v) { return put16(at, name, v, 0, 65535); }
  // Movement types may be negative (excluded rows): a signed 16-bit field.
  bool signed16(std::size_t at, const char* name, int64_t v) { return put16(at, name, v, -32768, 32767); }
  bool i32(std::size_t at, int32_t v) {
    bytes::storeLe32(out_ + at, static_cast<uint32_t>(v));
    return true;
  }
  bool dbl(std::size_t at, double v) {
    bytes::storeLeDouble(out_ + at, v);
    return true;
  }
  bool date(std::size_t at, const char* name, std::optional<db::Date> d) {
    if (!d) return true;  // no date: the zero FamDate
    int y = 0, m = 0, day = 0;
    d->toYmd(y, m, day);
    const auto packed = packFamDate(y, m, day);
    if (!packed) {
      error_ = std::string("Дата ") + name + " вне диапазона 1980-2107 годов";
      return false;
    }
    bytes::storeLe16(out_ + at, *packed);
    return true;
  }
  // Windows-1251, zero-padded; a text longer than the field keeps the characters that fit.
  bool text(std::size_t at, std::size_t width, const std::string& utf8) {
    const std::string bytes = text::utf8ToWin1251(utf8);
    std::memcpy(out_ + at, bytes.data(), std::min(width, bytes.size()));
    return true;
  }

 private:
  bool put16(std::size_t at, const char* name, int64_t v, int64_t low, int64_t high) {
    if (v < low || v > high) {
      error_ = std::string("Значение ") + name + " = " + std::to_string(v) + " не помещается в запись выбора";
      return false;
    }
    bytes::storeLe16(out_ + at, static_cast<uint16_t>(v));
    return true;
  }
  uint8_t* out_;
  std::string& error_;
};

}  // namespace

bool packChosenRow(const ArrangementRow& row, uint8_t* out, std::string& error) {
  std::memset(out, 0, kChosenRecordSize);
  ChosenRecord w(out, error);
  const bool packed =
      w.code(0, "OWNER", row.owner) && w.code(2, "KD", row.kd) && w.code(4, "NKD", row.nkd) &&
      w.code(6, "KP", row.kp) && w.date(8, "DTO", row.dto) && w.signed16(10, "KTD", row.ktd) && w.i32(12, row.unsd) &&
      w.signed16(16, "PPZ", row.ppz) && w.signed16(19, "NN", row.nn) && w.signed16(21, "KTHT", row.ktht) &&
      w.dbl(23, row.okl) && w.dbl(31, row.okl1) && w.dbl(39, row.fot) && w.dbl(47, row.nadv) && w.dbl(55, row.stv) &&
      w.dbl(63, row.stv1) && w.signed16(71, "KAT", row.kat) && w.signed16(73, "RZ", row.rz) &&
      w.signed16(75, "RZ1", row.rz1) && w.signed16(77, "OPL", row.opl) && w.signed16(79, "KUT", row.kut) &&
      w.signed16(81, "KVR", row.kvr) && w.signed16(83, "KPZ", row.kpz) && w.signed16(85, "KHR", row.khr) &&
      w.signed16(87, "KRT", row.krt) && w.signed16(89, "KRR", row.krr) && w.signed16(91, "KVD", row.kvd) &&
      w.signed16(93, "KTPD", row.ktpd) && w.text(95, 100, row.nmdd) && w.text(195, 200, row.primd) &&
      w.signed16(395, "KTDK", row.ktdk.value_or(0)) && w.i32(397, row.unsdk.value_or(0)) &&
      w.date(401, "DTOK", row.dtok) && w.signed16(403, "VD", row.vd) && w.signed16(405, "IFF", row.iff) &&
      w.signed16(407, "COTZ", row.cotz) && w.signed16(409, "KPVZ", row.kpvz) && w.signed16(411, "CHZ", row.chz) &&
      w.signed16(413, "VZZ", row.vzz) && w.signed16(415, "KZU", row.kzu) && w.signed16(423, "TS", row.ts);
  if (!packed) std::memset(out, 0, kChosenRecordSize);
  return packed;
}

}  // namespace qz::arrangement
