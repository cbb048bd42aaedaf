#include "arrangement/arrangement_records.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <tuple>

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

// What the occupation rows of position r hold at :PDTO: arrivals (below 100) dated up to the date
// add, departures (above 100) dated before it take off; indexations and excluded rows do not count.
const std::string kOccupied =
    "(select coalesce(sum(case when o.KTD < 100 then o.STV else -o.STV end), 0) from KDHTRO o "
    "where o.OWNER = r.OWNER and o.KD = r.KD and o.NKD = r.NKD and o.KP > 0 and o.KTD <> 26 and o.KTD > 0 "
    "and ((o.KTD < 100 and o.DTO <= :PDTO) or (o.KTD > 100 and o.DTO < :PDTO)))";

const std::string kFreeRateSql =
    "select " + kOccupied +
    " as OCCUPIED from (select cast(:POWNER as integer) as OWNER, cast(:PKD as integer) as KD, "
    "cast(:PNKD as integer) as NKD from RDB$DATABASE) r";

const std::string kPositionStateSql =
    "select r.* from KDHTRO r where r.OWNER = :POWNER and r.KD = :PKD and r.NKD = :PNKD and " + kLineState +
    "order by r.KP";

constexpr const char* kDateChainSql =
    "select (select max(DTO) from KDHTRO where OWNER = :POWN and KD = :PKD and NKD = :PNKD and DTO < :PDTO), "
    "(select min(DTO) from KDHTRO where OWNER = :POWN and KD = :PKD and NKD = :PNKD and DTO > :PDTO), "
    "(select max(DTO) from KDHTRO where OWNER = :POWN and KD = :PKD and NKD = :PNKD and DTO > :PDTO) "
    "from RDB$DATABASE";
constexpr const char* kFirstDepartmentDateSql = "select min(DTO) from KDHTRO where OWNER = :POWN";
constexpr const char* kFrozenSql = "select * from otzish where fd=:fd and pr=:pr";

// ---- The list ----------------------------------------------------------------------------------

// Every line carries the department h with its ancestors, the state row r (null on a department
// line whose header is not shown) and the computed columns. SORTNN and SNAMESRT are built here
// because the list is ordered by them.
const std::string kListColumns =
    "select h.KP as DEPT, h.SNAME as DNAME, h1.KP as KP1, h2.KP as KP2, h3.KP as KP3, "
    "coalesce(h3.SNAME, h2.SNAME, h1.SNAME, h.SNAME, '') as SNAME0, "
    "coalesce(h3.SNAME, '') || coalesce(h2.SNAME, '') || coalesce(h1.SNAME, '') || coalesce(h.SNAME, '') || "
    "'     pdr' || h.KP || case when r.KD > 0 then '     dol' else '' end as SNAMESRT, "
    "case when r.KD > 0 then cast(coalesce(r.KTHT, 0) * 1000000000000 + coalesce(r.KTPD, 0) * 100000000000 + "
    "coalesce(r.NN, 0) * 100000000 + r.KD * 1000 + r.NKD as varchar(24)) || "
    "case when r.KP = 0 then '-0' else '-1' end else '' end as SORTNN, kd.N as NDOL, "
    "r.*, tab.K as KDK, coalesce(nullif(e.FNAME, ''), e.SNAME) as NMKP, e.TN as ETN, "
    "vd.N as VDN, kat.N as KATN, rr.N as RRN, kop.N as OPLN, z.SUM4 as SUM4, "
    "case when r.KD > 0 and r.KP = 0 then r.STV - " +
    kOccupied +
    " end as FREERATE, "
    "case when r.KD > 0 then (select count(*) from KDHTRO c where c.OWNER = r.OWNER and c.KD = r.KD "
    "and c.NKD = r.NKD) else 0 end as CTRLDVGNEXT, "
    "case when r.KP > 0 then (select count(*) from KDHTRO s where s.KP = r.KP and s.DTOK is null "
    "and s.KTD between 20 and 99) else 0 end as KOLSTR, "
    "case when r.KD > 0 then (select count(*) from KDHTRO v where v.OWNER = r.OWNER and v.KD = r.KD "
    "and v.NKD = r.NKD and v.KP = 0 and v.DTOK is not null and not exists (select 1 from KDHTRO m "
    "where m.OWNER = r.OWNER and m.KD = r.KD and m.NKD = r.NKD and m.KP = 0 and m.DTO > v.DTO)) "
    "else 0 end as KOLSTRV, "
    // The allowances as raw "KOD/KNU/PRC/SUMMA" items: the amounts are printed here, not by the server.
    "case when r.KP > 0 and r.KD < 40000 then (select cast(list(n.KOD || '/' || n.KNU || '/' || "
    "coalesce(n.PRC, 0) || '/' || coalesce(n.SUMMA, 0), ';') as varchar(2000)) from OTZNAD n "
    "where n.OWNER = r.UNSD and n.PR = r.KP and n.NKD = r.NKD and n.NS = 0 and n.Z = r.KD "
    "and n.FD = r.DTO) end as NADBN ";

const std::string kAncestors =
    "left join OTZKPN h1 on h1.KP = h.OWNER and h1.TN = 0 "
    "left join OTZKPN h2 on h2.KP = h1.OWNER and h2.TN = 0 "
    "left join OTZKPN h3 on h3.KP = h2.OWNER and h3.TN = 0 ";

const std::string kCodeBooks =
    "left join ZPKD kd on kd.D = r.KD and r.KD > 0 "
    "left join OTZTAB tab on tab.D = r.KD and r.KD > 0 "
    "left join OTZKPN e on e.KP = r.KP and r.KP > 0 "
    "left join OTZVD vd on vd.K = r.VD "
    "left join ZPKAT kat on kat.K = r.KAT "
    "left join OTZRR rr on rr.K = r.KRR "
    "left join ZPKOP kop on kop.K = r.OPL "
    "left join ZPLSPRO z on z.KP = r.KP and z.FD = :PFDZP and r.KP > 0 ";

const std::string kTakesPart = "h.TN = 0 and exists (select 1 from OTZNKP nkp where nkp.KP = h.KP and nkp.KP <> 0) ";

// Conditions on position and employee rows (KD > 0); department lines pass them all.
const std::string kRowFilter =
    "and (r.KTPD = :PKTPDO or r.KTPD = 0 or r.KTPD = :PKTPDV) "
    "and (:VV = 0 or (:VV = 1 and r.KP = 0) or (:VV = 2 and r.KP > 0)) "
    "and (:KTHT = 0 or r.KTHT = :KTHT) ";

const std::string kDepartmentListSql =
    kListColumns + "from OTZKPN h " + kAncestors +
    "left join KDHTRO r on r.OWNER = h.KP and r.KD = 0 and r.NKD = 0 and r.KP = 0 and " + kLineState + kCodeBooks +
    "where " + kTakesPart + "and (:PKP = 0 or :PKP in (h.KP, h1.KP, h2.KP, h3.KP)) " + "union all " + kListColumns +
    "from OTZKPN h " + kAncestors +
    // The department test sits on the join so that it narrows the departments before their rows are read.
    "join KDHTRO r on (:PKP = 0 or :PKP in (h.KP, h1.KP, h2.KP, h3.KP)) and r.OWNER = h.KP and r.KD > 0 and " +
    kLineState + kCodeBooks + "where " + kTakesPart + kRowFilter;

// One employee's rows over all departments, no department lines. The outer join keeps the
// employee's rows (KP index) first, not every department's.
const std::string kEmployeeListSql = kListColumns + "from KDHTRO r left join OTZKPN h on h.KP = r.OWNER " + kAncestors +
                                     kCodeBooks + "where r.KP = :PTN and r.KD > 0 and " + kLineState + "and " +
                                     kTakesPart + kRowFilter;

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

// "KOD/KNU/PRC/SUMMA;..." from the list query into "КНУ kod/knu summa руб.; " items, by KOD, KNU.
std::string allowancesText(const std::string& raw) {
  struct Item {
    long kod = 0, knu = 0, prc = 0;
    double summa = 0;
  };
  std::vector<Item> items;
  std::string_view rest = raw;
  while (!rest.empty()) {
    const auto end = rest.find(';');
    const std::string part(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    Item it;
    char* p = nullptr;
    it.kod = std::strtol(part.c_str(), &p, 10);
    if (*p != '/') continue;
    it.knu = std::strtol(p + 1, &p, 10);
    if (*p != '/') continue;
    it.prc = std::strtol(p + 1, &p, 10);
    if (*p != '/') continue;
    // The server prints the amount with a point whatever the locale; from_chars does not look at it.
    const char* s = p + 1;
    const char* e = part.c_str() + part.size();
    if (std::from_chars(s, e, it.summa).ec != std::errc()) continue;
    items.push_back(it);
  }
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.kod != b.kod ? a.kod < b.kod : a.knu < b.knu; });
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

bool arrangementFrozen(db::Attachment& att, db::Transaction& tx) {
  return att.prepare(kFrozenSql).setAll({{"FD", db::Date::fromYmd(2013, 11, 2)}, {"PR", 4}}).fetchOne(tx).has_value();
}

const std::string& arrangementListSql(bool ofEmployee) {
  return ofEmployee ? kEmployeeListSql : kDepartmentListSql;
}

std::vector<ListLine> readArrangement(db::Attachment& att, db::Transaction& tx, const ListParams& params) {
  const bool ofEmployee = params.employee > 0;
  auto& st = att.prepare(arrangementListSql(ofEmployee));
  // "Сверхштатная" (KTPD 2) has no box of its own: its slot is always 0.
  db::Statement::Params p = {{"PDTO", params.date},
                             {"PDTK", params.closed ? 1 : 0},
                             {"PKTPDO", params.mainPositions ? 1 : 0},
                             {"PKTPDV", params.outsideStaff ? 3 : 0},
                             {"VV", params.rowFilter},
                             {"KTHT", params.listType},
                             {"PFDZP", params.date == kLatestState ? params.date : firstOfMonth(params.date)}};
  if (ofEmployee)
    p.emplace_back("PTN", params.employee);
  else
    p.emplace_back("PKP", params.department);
  st.setAll(p);

  // Sorted here, not by the server, which would carry every wide column of a line through its sort.
  struct Sorted {
    ListLine line;
    std::string sname0, snamesrt, ndol;  // Windows-1251: the server's order of these names
  };
  std::vector<Sorted> sorted;
  auto c = st.open(tx);
  const RowColumns columns(c);
  const int dept = c.columnIndex("DEPT"), dname = c.columnIndex("DNAME"), kp1 = c.columnIndex("KP1"),
            kp2 = c.columnIndex("KP2"), kp3 = c.columnIndex("KP3"), sortnn = c.columnIndex("SORTNN"),
            ndol = c.columnIndex("NDOL"), kdk = c.columnIndex("KDK"), nmkp = c.columnIndex("NMKP"),
            etn = c.columnIndex("ETN"), vdn = c.columnIndex("VDN"), katn = c.columnIndex("KATN"),
            rrn = c.columnIndex("RRN"), opln = c.columnIndex("OPLN"), sum4 = c.columnIndex("SUM4"),
            free = c.columnIndex("FREERATE"), ctrl = c.columnIndex("CTRLDVGNEXT"), kolstr = c.columnIndex("KOLSTR"),
            kolstrv = c.columnIndex("KOLSTRV"), nadbn = c.columnIndex("NADBN");
  const auto at = [&](int i) -> const db::Value& { return c[static_cast<std::size_t>(i)]; };
  const int sname0 = c.columnIndex("SNAME0"), snamesrt = c.columnIndex("SNAMESRT");
  while (c.next()) {
    ListLine line;
    line.row = columns.read(c);
    if (line.row.owner == 0) line.row.owner = static_cast<int32_t>(at(dept).toInt());
    const int ancestors = !at(kp1).isNull() + !at(kp2).isNull() + !at(kp3).isNull();
    line.deptName = indented(at(dname).toText(), ancestors);
    line.sortnn = at(sortnn).toText();
    const ArrangementRow& r = line.row;
    if (r.kd > 0) {
      line.positionName = at(ndol).toText();
      line.okpdtr = at(kdk).isNull() ? "НЕТ" : at(kdk).toText();
      line.vdName = at(vdn).toText();
      line.katName = at(katn).toText();
      line.rrName = at(rrn).toText();
      line.oplName = at(opln).toText();
      line.rokl = r.okl;
      line.ctrlDvgNext = static_cast<int32_t>(at(ctrl).toInt());
      line.kolStrV = static_cast<int32_t>(at(kolstrv).toInt());
    }
    if (r.isPositionHeader()) {
      const double rate = at(free).toDouble();
      if (!params.headers && !hasFreeRate(rate)) continue;
      line.rstv = rate;
      line.employeeName = positionStateText(r, rate);
    } else if (r.isOccupation()) {
      line.employeeName = at(nmkp).toText();
      line.tn = static_cast<int32_t>(at(etn).toInt());
      line.rstv = r.stv;
      line.sum4 = at(sum4).toDouble();
      line.kolStr = static_cast<int32_t>(at(kolstr).toInt());
      if (!at(nadbn).isNull()) line.allowances = allowancesText(at(nadbn).toText());
    }
    sorted.push_back({std::move(line), text::utf8ToWin1251(at(sname0).toText()),
                      text::utf8ToWin1251(at(snamesrt).toText()), text::utf8ToWin1251(at(ndol).toText())});
  }
  std::sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) {
    const auto key = [](const Sorted& s) {
      return std::tie(s.sname0, s.snamesrt, s.line.sortnn, s.ndol, s.line.row.kd, s.line.row.nkd, s.line.row.kp);
    };
    return key(a) < key(b);
  });
  std::vector<ListLine> lines;
  lines.reserve(sorted.size());
  for (auto& s : sorted) lines.push_back(std::move(s.line));
  return lines;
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
