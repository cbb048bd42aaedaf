// Writes the demo enterprise into the payroll database: code books, the organisation tree,
// the staffing table, the arrangement, payroll accounts, indexation documents and constants.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "schema/demo_code_books.h"
#include "schema/demo_writers.h"
#include "text/win1251.h"

namespace schema::detail {
namespace {

// The open document's state of a row whose grid rate would lower pay: the forming leaves it unmarked.
constexpr int kRateCut = 23;
// True only when a new rate exists and the old one is above it by more than 0.005, so rounding
// noise is not a cut. For example, old 15000 and new 14999.99 give 0.01, so true. A new rate of 0
// means the open document found no grade, and that is never treated as a cut.
bool lowersPay(double sokl, double nokl) {
  return nokl > 0 && sokl - nokl > 0.005;
}

// Reserves `count` consecutive values of a generator; returns the value before the first.
int64_t reserveKeys(db::Attachment& att, db::Transaction& tx, const std::string& generator, int64_t count) {
  // gen_id with a step moves the generator forward by count and returns the new value. Subtracting
  // count gives the value before the block. With the generator at 100 and count 5, the call
  // returns 105 and the function returns 100, so local numbers 1..5 become 101..105. A count of 0
  // reads the current value without moving it.
  auto& st = att.prepare("select gen_id(" + generator + ", cast(:STEP as bigint)) from rdb$database");
  st.set("STEP", Value(static_cast<long long>(count)));
  const auto row = st.fetchOne(tx);
  // A generator query that yields no row is an error, not an empty block.
  if (!row) throw std::runtime_error("generator " + generator + " gave no value");
  return (*row)[0].toInt() - count;
}

// All sections write through the one transaction tx_, opened in the constructor. A throw in any
// section leaves write() before its commit.
class PayrollWriter {
 public:
  PayrollWriter(db::Attachment& att, const Enterprise& e, const DemoOptions& options, Random& rnd)
      : att_(att), tx_(att), e_(e), opt_(options), rnd_(rnd) {}

  // The order is part of the data: OTZNAD gets rows from two sections, and the stream the
  // indexation section draws from goes on in the personnel writer.
  void write() {
    codeBooks();
    organisation();
    staffingTable();
    arrangement();
    accounts();
    indexationDocuments();
    constants();
    // The only commit: nothing is committed unless every section has finished.
    tx_.commit();
  }

 private:
  // The code books, cost codes, tariff grids and yearly hour norms.
  void codeBooks();
  // The organisation tree: departments and employees in OTZKPN, the abolished bureau.
  void organisation();
  // The staffing table: headers and places with their versions, units, links and allowances.
  void staffingTable();
  // The arrangement with its orders; UNSD and UND come from the generators.
  void arrangement();
  // Payroll accounts of year R up to the month of R.
  void accounts();
  // Indexation documents: the applied one in the repair shop, the open one in the first shop.
  void indexationDocuments();
  // Constants, passport, user.
  void constants();

  // att_, e_, opt_ and rnd_ are references, so the writer must not outlive the attachment,
  // enterprise, options or random stream it was given.
  db::Attachment& att_;
  db::Transaction tx_;
  const Enterprise& e_;
  const DemoOptions& opt_;
  // Shared with the builder and the later writers: every draw here shifts what they draw next.
  Random& rnd_;
};

void PayrollWriter::codeBooks() {
  // Writes a code book as plain K/N pairs, one row per entry.
  auto named = [&](const char* table, const std::vector<Named>& rows) {
    Inserter ins(att_, tx_, table, {"K", "N"});
    for (const auto& r : rows) ins.row({r.code, r.name});
  };
  named("ZPKAT", kCategories);
  named("OTZUT", kConditions);
  named("OTZRR", kRegimes);
  named("OTZVD", kActivities);
  named("OTZFIN", kFinancing);
  named("OTZZU", kManagementLevels);
  named("OTZTS", kGrids);
  named("OTZCOM", kComments);
  {
    Inserter ins(att_, tx_, "OTZVDI", {"K1", "K2"});
    for (const auto& [k1, k2] : kActivityLevels) ins.row({k1, k2});
  }
  {
    Inserter ins(att_, tx_, "OTZMSTN", {"MST", "N"});
    for (const auto& r : kWorkplaces) ins.row({r.code, r.name});
  }
  {
    Inserter ins(att_, tx_, "OTZPRDL", {"KOD", "N", "PR"});
    for (const auto& r : kLeaveReasons) ins.row({r.kod, r.name, r.pr});
  }
  {
    Inserter ins(att_, tx_, "KDSD", {"KTD", "NMS"});
    for (const auto& r : kMovements) ins.row({r.code, r.name});
  }
  {
    Inserter ins(att_, tx_, "ZPKOP", {"K", "N", "KOD", "KNU"});
    for (const auto& r : kPaySystems) ins.row({r.k, r.name, r.kod, r.knu});
  }
  {
    Inserter ins(att_, tx_, "ZPKNUS", {"KOD", "KNU", "FCLS", "N"});
    for (const auto& r : kAllowances) ins.row({r.kod, r.knu, r.fcls, r.name});
  }
  {
    Inserter ins(att_, tx_, "ZPKPV", {"PR", "K", "N"});
    // Every employment kind is written with PR 1.
    for (const auto& r : kEmploymentKinds) ins.row({1, r.code, r.name});
  }
  {
    // One pass over the jobs fills three tables in step. OTZTAB gets a row only for jobs with a
    // positive okpdtr.
    Inserter kd(att_, tx_, "ZPKD", {"D", "N"});
    Inserter diap(att_, tx_, "OTZDIAP", {"DOL", "RAZN", "RAZK"});
    Inserter tab(att_, tx_, "OTZTAB", {"D", "K"});
    for (const auto& j : jobs()) {
      kd.row({j.kd, j.name});
      diap.row({j.kd, j.rzLo, j.rzHi});
      if (j.okpdtr > 0) tab.row({j.kd, j.okpdtr});
    }
  }
  {
    Inserter ins(att_, tx_, "ZPCOT", {"K", "N", "COTZ", "KPVZ", "CHZ", "VZZ"});
    int k = 0;
    for (const auto& d : e_.depts) {
      // Cost codes exist only for top-level departments and for shops one level down. Every other
      // department is skipped, and K numbers the kept ones from 1.
      if (d.level != 1 && !(d.level == 2 && d.kind == DeptKind::Shop)) continue;
      // KPVZ takes the division, or the department's own KP when it has no division (a top-level
      // department). VZZ takes the department's activity kind.
      ins.row({++k, "Затраты: " + d.sname, d.cotz, d.division > 0 ? d.division : d.kp, d.shopNo, d.vd});
    }
  }
  {
    std::vector<std::string> columns = {"NN", "OPL", "VD", "PRI", "NM"};
    // Grade columns are zero-padded below 10: grade 7 gives OKL07, grade 12 gives OKL12.
    for (int grade = 1; grade <= 20; ++grade) columns.push_back((grade < 10 ? "OKL0" : "OKL") + std::to_string(grade));
    Inserter ins(att_, tx_, "OTZITRS", columns);
    // Upper levels for the indexation list, the kinds below them for the salary "by grid".
    std::vector<int> kinds = {101, 102, 103};
    // Kinds below 101 are the lower ones, and each is listed after the three upper kinds.
    for (const auto& a : kActivities) {
      if (a.code < 101) kinds.push_back(a.code);
    }
    for (const auto& g : kGrids) {
      for (int opl : {1, 2}) {
        // Grid 3 has no rows for OPL 2. Each other grid gets 2 OPL values × every kind × 2 PRI
        // values.
        if (g.code == 3 && opl == 2) continue;
        for (int vd : kinds) {
          // An upper kind prices its own rows, and a lower kind is priced by its upper kind.
          const int upper = vd >= 101 ? vd : upperActivity(vd);
          for (int pri : {1, 2}) {
            std::vector<Value> values = {g.code, opl, vd, pri, g.name};
            for (int grade = 1; grade <= 20; ++grade) values.emplace_back(gridRate(g.code, opl, upper, pri, grade));
            ins.row(values);
          }
        }
      }
    }
  }
  {
    Inserter ins(att_, tx_, "OTZYYNRM", {"YY", "NORM"});
    // Covers R−16 to R+4, 21 rows. Year Y is stored as Y − 1980, and its norm is converted to
    // double.
    for (int y = e_.year - 16; y <= e_.year + 4; ++y) ins.row({y - 1980, static_cast<double>(yearlyNorm(y))});
  }
}

// Departments and employees share OTZKPN: departments carry TN 0, employees carry their tab
// number.
void PayrollWriter::organisation() {
  Inserter kpn(att_, tx_, "OTZKPN", {"KP", "OWNER", "TN", "DEPTUP", "SNAME", "FNAME"});
  Inserter nkp(att_, tx_, "OTZNKP", {"KP", "OWNER"});
  Inserter ruc(att_, tx_, "OTZRUC", {"OWNER", "OKP", "VD", "IFF"});
  for (const auto& d : e_.depts) {
    // DEPTUP is the division only from level 2 down, so top-level departments get 0.
    kpn.row({d.kp, d.owner, 0, d.level >= 2 ? d.division : 0, d.sname, d.fname});
    nkp.row({d.kp, d.owner});
    ruc.row({d.kp, d.kp, d.vd, d.iff});
  }
  for (const auto& p : e_.persons) {
    // Relies on department KP being index + 1 to find the employee's department.
    const Dept& d = e_.depts[static_cast<std::size_t>(p.owner - 1)];
    // An employee's DEPTUP is the division of the department that owns them.
    kpn.row({p.kp, p.owner, p.tn, d.division, p.sname, p.fname});
  }
  // Requires abolishedDept to hold a department index. It is marked in OTZRUC2 and listed in
  // ZPKOMU.
  const Dept& gone = e_.depts[static_cast<std::size_t>(e_.abolishedDept)];
  Inserter(att_, tx_, "OTZRUC2", {"KP", "PRZ"}).row({gone.kp, 1});
  Inserter(att_, tx_, "ZPKOMU", {"KP"}).row({gone.kp});
}

// For each position, the header versions are written with NS 0 and Z 0, followed by every place's
// versions under its own NS and Z.
void PayrollWriter::staffingTable() {
  Inserter htr(att_, tx_, "OTZHTR", {"OWNER", "PR",  "NKD", "NS",  "Z",    "FD",   "KD",   "KAT",  "STV",      "OKL",
                                     "OKL1",  "UT",  "RR",  "VD",  "IFF",  "FDV",  "FDU",  "RZ",   "KP",       "HR",
                                     "ARH",   "VID", "YY",  "NP",  "VR",   "KSD",  "NN",   "KDHT", "COMMENTS", "COTZ",
                                     "KPVZ",  "CHZ", "VZZ", "OPL", "SVHT", "UTCH", "PRIM", "KZU",  "KURC"});
  Inserter un(att_, tx_, "OTZHTRUN", {"KDHT", "OWNER", "PR", "NKD", "NS", "Z", "FD"});
  Inserter link(att_, tx_, "OTZKPHT", {"KP", "OWNER", "PR", "NKD", "NS", "Z", "FD"});
  Inserter nad(att_, tx_, "OTZNAD", {"OWNER", "PR", "NKD", "NS", "Z", "FD", "KOD", "KNU", "PRC", "SUMMA", "PRH"});
  for (const auto& p : e_.positions) {
    // The position keeps a department index. Rows carry that department's KP.
    const int owner = e_.depts[static_cast<std::size_t>(p.dept)].kp;
    auto write = [&](const Version& v, int ns, int z) {
      // UTCH carries the comment only on header rows of VID 0. COMMENTS carries it on every header
      // row.
      const Value utch = v.vid == 0 && !p.comment.empty() && ns == 0 ? Value(p.comment) : Value();
      // FDV repeats FD, or is NULL for an unset date. YY, only on header rows, is the creation
      // year minus 1990. KP is the version's employee, and 0 means vacant.
      htr.row({owner,
               p.pr,
               p.nkd,
               ns,
               z,
               v.fd,
               p.kd,
               p.kat,
               v.stv,
               v.okl,
               0.0,
               p.ut,
               p.rr,
               p.vd,
               p.iff,
               dv(v.fd),
               dv(v.fdu),
               p.rz,
               v.kp,
               0,
               v.arh,
               v.vid,
               ns == 0 ? yearOf(p.created) - 1990 : 0,
               v.np,
               0,
               0,
               p.nn,
               v.kdht,
               ns == 0 && !p.comment.empty() ? Value(p.comment) : Value(),
               p.cotz,
               p.kpvz,
               p.chz,
               p.vzz,
               p.opl,
               p.svht,
               utch,
               Value(),
               p.kzu,
               p.kurc});
      // A unit link is written only for versions not produced by indexation that carry a positive
      // KDHT.
      if (!v.fromIndexation && v.kdht > 0) un.row({v.kdht, owner, p.pr, p.nkd, ns, z, v.fd});
      // An employee link exists only for versions that name an employee.
      if (v.kp > 0) link.row({v.kp, owner, p.pr, p.nkd, ns, z, v.fd});
    };
    for (std::size_t k = 0; k < p.header.size(); ++k) {
      const Version& v = p.header[k];
      write(v, 0, 0);
      // Header allowances repeat under every header version. PRH is 0 on the last version and 1 on
      // earlier ones. Three versions with two allowances give six rows, and the last two have PRH
      // 0. headerAllowanceValues must be as long as headerAllowances.
      for (std::size_t a = 0; a < p.headerAllowances.size(); ++a) {
        const auto& t = kAllowances[static_cast<std::size_t>(p.headerAllowances[a])];
        nad.row({owner, p.pr, p.nkd, 0, 0, v.fd, t.kod, t.knu, t.prc, static_cast<double>(p.headerAllowanceValues[a]),
                 k + 1 == p.header.size() ? 0 : 1});
      }
    }
    for (std::size_t pi = 0; pi < p.places.size(); ++pi) {
      // placeVersions is indexed in step with places.
      for (const auto& v : p.placeVersions[pi]) write(v, p.places[pi].ns, p.places[pi].z);
    }
  }
}

void PayrollWriter::arrangement() {
  // Both key blocks are reserved before any row is written. Local UNSD numbers 1..n become
  // unsdBase+1..unsdBase+n, and local order numbers map onto undBase the same way.
  const int64_t unsdBase = reserveKeys(att_, tx_, "UNSD_GEN", static_cast<int64_t>(e_.arrangement.size()));
  const int64_t undBase = reserveKeys(att_, tx_, "UND_GEN", static_cast<int64_t>(e_.orders.size()));
  // Local number 0 means no arrangement row and is written as NULL.
  auto unsdOf = [&](int local) { return local > 0 ? Value(static_cast<long long>(unsdBase + local)) : Value(); };
  Inserter kdh(att_, tx_, "KDHTRO",
               {"OWNER", "KD",   "NKD", "KP",   "DTO",  "KTD",   "UNSD", "PPZ",   "NN",    "KTHT",  "OKL", "OKL1",
                "FOT",   "NADV", "STV", "STV1", "KAT",  "RZ",    "RZ1",  "OPL",   "KUT",   "KVR",   "KPZ", "KHR",
                "KRT",   "KRR",  "KVD", "KTPD", "NMDD", "PRIMD", "KTDK", "UNSDK", "DTOK",  "VD",    "IFF", "COTZ",
                "KPVZ",  "CHZ",  "VZZ", "KZU",  "KURC", "DTPS",  "PRPS", "TS",    "KODPR", "FDPSK", "MST"});
  Inserter js(att_, tx_, "KDSDJS", {"UNSD", "KTD", "UND", "KSD", "KP", "DTO", "MOTIV"});
  Inserter jz(att_, tx_, "KDSDJZ", {"UND", "KTD", "DTV", "STD", "ND", "RPR", "KOMM", "KOMM2", "MDOL", "MFIO"});
  Inserter nad(att_, tx_, "OTZNAD", {"OWNER", "PR", "NKD", "NS", "Z", "FD", "KOD", "KNU", "PRC", "SUMMA", "PRH"});
  const Person* director = nullptr;
  // The last position with job 101 and any place wins. Its first place's last holder is the latest
  // in time and signs the orders. holders must not be empty.
  for (const auto& p : e_.positions) {
    if (p.kd == 101 && !p.places.empty())
      director = &e_.persons[static_cast<std::size_t>(p.places[0].holders.back().person)];
  }
  for (std::size_t k = 0; k < e_.orders.size(); ++k) {
    const Order& o = e_.orders[k];
    // UND is undBase + k + 1, matching local order numbers of index + 1, so KDSDJS lines below
    // find their order.
    jz.row({static_cast<long long>(undBase + static_cast<int64_t>(k) + 1), o.ktd, o.dtv, 1, o.nd, 0, o.komm, Value(),
            "Генеральный директор", director ? Value(director->sname) : Value()});
  }
  for (const auto& a : e_.arrangement) {
    // Computed once, this key is shared by the arrangement row, its journal line and its allowance
    // rows.
    const Value unsd = unsdOf(a.unsd);
    kdh.row({a.owner,
             a.kd,
             a.nkd,
             a.kp,
             a.dto,
             a.ktd,
             unsd,
             0,
             a.nn,
             a.ktht,
             a.okl,
             0.0,
             0.0,
             0.0,
             a.stv,
             0.0,
             a.kat,
             a.rz,
             0,
             a.opl,
             a.kut,
             0,
             0,
             0,
             0,
             a.krr,
             0,
             a.ktpd,
             a.nmdd,
             a.primd,
             a.unsdk > 0 ? Value(a.ktdk) : Value(),
             unsdOf(a.unsdk),
             dv(a.dtok),
             a.vd,
             a.iff,
             a.cotz,
             a.kpvz,
             a.chz,
             a.vzz,
             a.kzu,
             a.kurc,
             dv(a.dtps),
             a.prps >= 0 ? Value(a.prps) : Value(),
             a.ts,
             a.kodpr > 0 ? Value(a.kodpr) : Value(),
             dv(a.fdpsk),
             a.mst > 0 ? Value(a.mst) : Value()});
    // A journal line is written only for rows that carry a local order number.
    if (a.order > 0) {
      js.row({unsd, a.ktd, static_cast<long long>(undBase + a.order), 0, a.kp, a.dto,
              a.motive.empty() ? Value() : Value(a.motive)});
    }
    // Only the row pointing at a holder carries that holder's allowances. They go to OTZNAD with
    // OWNER set to the row's UNSD, PR to the employee KP, NS to 0 and Z to the job.
    if (a.holder && !a.holder->allowances.empty()) {
      for (std::size_t k = 0; k < a.holder->allowances.size(); ++k) {
        const auto& t = kAllowances[static_cast<std::size_t>(a.holder->allowances[k])];
        nad.row({unsd, a.kp, a.nkd, 0, a.kd, a.dto, t.kod, t.knu, t.prc,
                 static_cast<double>(a.holder->allowanceValues[k]), 0});
      }
    }
  }
}

void PayrollWriter::accounts() {
  // The monthly accounts and their dated detail share their columns.
  const std::vector<std::string> accountColumns = {"KP",    "FD",   "DOL",   "KAT",   "OKL",  "TAR",  "AW",   "PR",
                                                   "KNP",   "NGR",  "NTAB",  "OTP",   "UW",   "TN",   "OPL",  "BSDS",
                                                   "BSDSS", "BSKS", "BSKSS", "PERI1", "SUM1", "FDK",  "FDO",  "FDT",
                                                   "FDZ",   "COTZ", "CHZ",   "KPVZ",  "VZZ",  "BSDK", "BSKK", "EZZ"};
  Inserter ls(att_, tx_, "ZPLS", accountColumns);
  Inserter lsdt(att_, tx_, "ZPLSDT", accountColumns);
  Inserter pro(att_, tx_, "ZPLSPRO", {"KP", "FD", "PERC5", "PERC3", "SUM4", "PERI1", "SUM1"});
  Inserter lsn(att_, tx_, "ZPLSN", {"KP", "FD", "KOD", "KNU", "PR", "SUMMA"});
  Inserter stag(att_, tx_, "ZPSTAG", {"KP", "FD", "FD1", "FD2", "FD3", "FD4", "FD5"});
  // Months run from 1 January of R through the month of R. A tariff's monthly hours are the year's
  // norm divided by 12.
  const Date firstMonth = ymd(e_.year, 1, 1);
  const Date lastMonth = firstOfMonth(e_.r);
  const double monthlyHours = yearlyNorm(e_.year) / 12.0;
  for (const auto& p : e_.positions) {
    const int owner = e_.depts[static_cast<std::size_t>(p.dept)].kp;
    for (std::size_t pi = 0; pi < p.places.size(); ++pi) {
      const auto& versions = p.placeVersions[pi];
      for (const auto& h : p.places[pi].holders) {
        const Person& person = e_.persons[static_cast<std::size_t>(h.person)];
        auto account = [&](Inserter& ins, Date fd, const Version& v, bool leaving) {
          // OPL 2 is tariff pay: the rate goes to TAR and OKL is 0. Otherwise the rate goes to
          // OKL.
          const bool tariff = p.opl == 2;
          // UW is 1 on the month the holder leaves. PERI1 is the department, SUM1 the holder's
          // stake, and FDZ the date the holder took the place.
          ins.row({person.kp,
                   fd,
                   p.kd,
                   p.kat,
                   tariff ? 0.0 : v.okl,
                   tariff ? v.okl : 0.0,
                   0,
                   0,
                   0,
                   0,
                   person.tn,
                   0,
                   leaving ? 1 : 0,
                   person.tn,
                   p.opl,
                   0,
                   0,
                   0,
                   0,
                   owner,
                   h.stv,
                   Value(),
                   Value(),
                   Value(),
                   h.from,
                   p.cotz,
                   p.chz,
                   p.kpvz,
                   p.vzz,
                   0,
                   0,
                   0});
        };
        // Returns the last version in vector order that starts on or before d and names this
        // employee. It returns null when the employee has none yet.
        auto inForce = [&](Date d) -> const Version* {
          const Version* found = nullptr;
          for (const auto& v : versions) {
            if (v.fd.days <= d.days && v.kp == person.kp) found = &v;
          }
          return found;
        };
        // The dated detail gets one row for each version of this place that names the employee.
        for (const auto& v : versions) {
          if (v.kp == person.kp) account(lsdt, v.fd, v, false);
        }
        // A row in ZPSTAG marks each holder who has left, dated by the leaving.
        if (isSet(h.to)) stag.row({person.kp, h.to, Value(), Value(), Value(), Value(), Value()});
        for (Date m = firstMonth; m.days <= lastMonth.days; m = nextMonth(m)) {
          // Skips months the holding does not touch. A holder from 15 March is skipped for
          // February. For March, the version is looked up at 15 March, the later of the month
          // start and the holding start.
          if (h.from.days > lastOfMonth(m).days || (isSet(h.to) && h.to.days < m.days)) continue;
          const Version* v = inForce(later(m, h.from));
          if (!v) continue;
          // A holder whose end falls inside the month is marked as leaving in that month's
          // account.
          const bool leaving = isSet(h.to) && h.to.days <= lastOfMonth(m).days;
          account(ls, m, *v, leaving);
          // Tariff pay is rate × monthly hours × stake; salary is rate × stake. With rate 200,
          // norm 1980 (165 hours) and stake 0.5, tariff pay is 16500.
          double accrual = p.opl == 2 ? v->okl * monthlyHours * h.stv : v->okl * h.stv;
          for (std::size_t k = 0; k < h.allowances.size(); ++k) {
            const auto& t = kAllowances[static_cast<std::size_t>(h.allowances[k])];
            const double value = h.allowanceValues[k];
            lsn.row({person.kp, m, t.kod, t.knu, t.prc, value});
            // PRC 1 adds the allowance as a sum. Otherwise it is a percent of the rate, times
            // monthly hours for a tariff, without the stake. It is rounded to 2 decimals: 15 of
            // 30000 gives 4500.
            accrual += t.prc == 1 ? value : roundTo(v->okl * (p.opl == 2 ? monthlyHours : 1.0) * value / 100.0, 2);
          }
          // PERC5 carries the activity kind, PERC3 the grid, SUM4 the rounded accrual, PERI1 the
          // department, and SUM1 the stake.
          pro.row(
              {person.kp, m, static_cast<double>(p.vd), static_cast<double>(p.ts), roundTo(accrual, 2), owner, h.stv});
        }
      }
    }
  }
}

void PayrollWriter::indexationDocuments() {
  Inserter zi(att_, tx_, "OTIZTRZI", {"FD", "NT", "UND"});
  Inserter zu(att_, tx_, "OTIZTRZU",
              {"UND", "KPD", "FD", "NT", "FLZOTZ", "FDU", "NN", "KAT", "OPL1", "Z", "RGSRT", "SBF"});
  Inserter ss(att_, tx_, "OTIZTRSS",
              {"UND", "OWNER", "PR", "NKD", "NS", "KP", "NOKL", "KERR", "NN", "SOKL", "TN", "UR", "STV", "VD", "OPL",
               "RZ", "KD", "CBKOR", "DOPZP"});
  Inserter kdr(att_, tx_, "OTIZKDR",
               {"FD", "UND", "OWNER", "PR", "NKD", "NS", "KP", "NOKL", "KERR", "NN", "SOKL", "TN", "UR", "STV", "VD",
                "OPL", "RZ", "KD", "CBKOR"});
  Inserter oz(att_, tx_, "ZPINDOZ", {"FD", "KP", "FD1", "KOF"});
  Inserter kpr(att_, tx_, "ZPKPR", {"FD", "KP", "VID", "NP", "PR", "OWNER", "DOL", "OKL"});
  Inserter kprp(att_, tx_, "ZPKPRP", {"FD", "KP", "VID", "NP", "PR", "OWNER", "DOL", "OKL"});

  struct Doc {
    int und, dept;
    Date fd;
    bool applied;
  };
  // Document 1 is applied at i2 in the repair shop, and document 2 is open at R in the first shop.
  // Both department indexes must be set.
  const Doc docs[] = {{1, e_.repairShop, e_.i2, true}, {2, e_.firstShop, e_.r, false}};
  // Only one transfer order is written across both documents. It goes to the first qualifying
  // employee of the open document.
  bool transferOrder = false;
  for (const auto& doc : docs) {
    const int kpd = e_.depts[static_cast<std::size_t>(doc.dept)].kp;
    zi.row({doc.fd, doc.und, doc.und});
    // FDU is 92 days before the document date. The other columns are fixed flags.
    zu.row({doc.und, kpd, doc.fd, doc.und, doc.applied ? 1 : 0, plusDays(doc.fd, -92), 1, "1111", "11", "02", 0,
            "1111111000"});
    const auto members = e_.subtreeOf(doc.dept);
    for (const auto& p : e_.positions) {
      // Only positions in the document's department subtree count. They must be in use, created
      // before the date and not abolished on or before it.
      if (std::find(members.begin(), members.end(), p.dept) == members.end()) continue;
      if (p.longUnused || p.created.days >= doc.fd.days) continue;
      if (isSet(p.abolished) && p.abolished.days <= doc.fd.days) continue;
      const int owner = e_.depts[static_cast<std::size_t>(p.dept)].kp;
      const int ur = e_.depthBelow(p.dept, doc.dept);
      const int upper = upperActivity(p.vd);
      // Tariff rates keep 2 decimals, and salaries are rounded to whole units.
      const int decimals = p.opl == 2 ? 2 : 0;
      // The old rate comes from the version before the date. The applied document takes the new
      // rate from the version in force on the date, or keeps the old rate if there is none. The
      // open document prices grid 1, PRI 2 at the position's grade, and gives 0 without a grade.
      auto rates = [&](const Version* before, const Version* after, double& sokl, double& nokl) {
        sokl = before ? before->okl : 0.0;
        if (doc.applied) {
          nokl = after ? after->okl : sokl;
        } else {
          nokl = p.rz > 0 ? roundTo(gridRate(1, p.opl, upper, 2, p.rz), decimals) : 0.0;
        }
      };
      // With versions on 1 January and 1 October and a document on 1 October, the strict search
      // returns January and the other returns October.
      auto versionAt = [&](const std::vector<Version>& vs, Date d, bool strictlyBefore) -> const Version* {
        const Version* found = nullptr;
        for (const auto& v : vs) {
          if (strictlyBefore ? v.fd.days < d.days : v.fd.days <= d.days) found = &v;
        }
        return found;
      };
      // The position heading.
      {
        double sokl, nokl;
        const Version* before = versionAt(p.header, doc.fd, true);
        const Version* after = versionAt(p.header, doc.fd, false);
        rates(before, after, sokl, nokl);
        // A heading without a grade is marked 1. In the open document a lowering rate is marked
        // kRateCut. Only a heading marked 0 gets CB 10.
        const int kerr = p.rz == 0 ? 1 : !doc.applied && lowersPay(sokl, nokl) ? kRateCut : 0;
        const std::string cb = kerr == 0 ? "10" : "00";
        ss.row({doc.und, owner, p.pr, p.nkd, 0, 0, nokl, kerr, p.nn, sokl, 0, ur, before ? before->stv : 0.0, p.vd,
                p.opl, p.rz, p.kd, cb, 0});
      }
      // Places: employees and vacated places in force at the document's date.
      for (std::size_t pi = 0; pi < p.places.size(); ++pi) {
        const Place& pl = p.places[pi];
        // The applied document skips places with Z other than 0, which are held by replacements.
        if (pl.z != 0 && doc.applied) continue;
        const Version* before = versionAt(p.placeVersions[pi], doc.fd, true);
        const Version* after = versionAt(p.placeVersions[pi], doc.fd, false);
        // A place counts only if it has a version before the date and that version's ARH is not 4.
        if (!before || before->arh == 4) continue;
        double sokl, nokl;
        rates(before, after, sokl, nokl);
        const int kp = before->kp;
        int tn = 0;
        // TN comes from the last holder who is the version's employee. It stays 0 for a vacant
        // place.
        for (const auto& h : pl.holders) {
          if (e_.persons[static_cast<std::size_t>(h.person)].kp == kp)
            tn = e_.persons[static_cast<std::size_t>(h.person)].tn;
        }
        // Without a grade an employee is marked 11 and a vacant place 1.
        int kerr = p.rz == 0 ? (kp ? 11 : 1) : 0;
        // The first unmarked employee of the open document gets a transfer order dated 14 days
        // after the document, and is marked 17.
        if (!doc.applied && kp && kerr == 0 && !transferOrder) {
          // An unprocessed transfer order after the date stops this employee's change.
          kpr.row({plusDays(doc.fd, 14), kp, 3, "57-п", 0, owner, p.kd, sokl});
          transferOrder = true;
          kerr = 17;
        }
        if (!doc.applied && kerr == 0 && lowersPay(sokl, nokl)) kerr = kRateCut;
        // A marked row gets CB 00. An unmarked row gets 11 for an employee and 10 for a vacant
        // place.
        const std::string cb = kerr != 0 ? "00" : kp ? "11" : "10";
        // A surcharge applies only in the applied document, to an employee whose rate changed.
        const bool surcharge = doc.applied && kp && nokl != sokl;
        ss.row({doc.und, owner, p.pr, p.nkd, pl.ns, kp, nokl, kerr, p.nn, sokl, tn, ur, before->stv, p.vd, p.opl, p.rz,
                p.kd, cb, surcharge ? 1 : 0});
        if (doc.applied && kp) {
          kdr.row({doc.fd, doc.und, owner, p.pr, p.nkd, pl.ns, kp, nokl, kerr, p.nn, sokl, tn, ur, before->stv, p.vd,
                   p.opl, p.rz, p.kd, cb});
        }
        // Starts the month after the document. KOF is 1 − old/new, so 20000 raised to 22000 gives
        // 0.090909.
        if (surcharge) oz.row({nextMonth(doc.fd), kp, doc.fd, roundTo(1.0 - sokl / nokl, 6)});
      }
    }
  }
  // Processed transfers and salary orders of the past.
  int n = 0;
  for (const auto& person : e_.persons) {
    // The short-circuit means only current employees draw from the stream, each with a 15 in 1000
    // chance of a past order.
    if (!person.current || !rnd_.perMille(15)) continue;
    // The date falls between the later of hiring and 1 January of R−2, and 40 days before R.
    const Date fd = orderDate(rnd_, later(person.hired, ymd(e_.year - 2, 1, 1)), plusDays(e_.r, -40));
    const std::string np = std::to_string(++n) + "-п";
    // Each past order is written twice, as VID 3 in ZPKPR and VID 8 in ZPKPRP, both with PR 1 and
    // numbered 1-п, 2-п and so on.
    kpr.row({fd, person.kp, 3, np, 1, person.owner, Value(), Value()});
    kprp.row({fd, person.kp, 8, np, 1, person.owner, Value(), Value()});
  }
}

void PayrollWriter::constants() {
  Inserter uu(att_, tx_, "SPUUK", {"UU", "DT"});
  // Key 1 is the start of year R, key 2 the last day of the month before R, and key 3 R itself.
  uu.row({1, ymd(e_.year, 1, 1)});
  uu.row({2, plusDays(firstOfMonth(e_.r), -1)});
  uu.row({3, e_.r});
  Inserter(att_, tx_, "VERBASQZ", {"IDQZX", "IDCLIENT", "IDKPV"}).row({0, 1, 1});
  Inserter sp(att_, tx_, "SPCONST", {"IDCONST", "NAME", "CNST"});
  sp.row({"MONOPOL", "", ""});
  sp.row({"DOPUSRMON", "", Value()});
  Inserter ch(att_, tx_, "CONSTH", {"C_KEY", "C_D", "C_N"});
  ch.row({"OTZKDRS", "1", "Индексация: 1 - по штатному расписанию, 0 - по штатной расстановке"});
  ch.row({"ZPOTZKDR", "1", "Связь зарплаты с кадрами"});

  // The holder of a job, or the first employee when the demo is too small to have one.
  auto holderOf = [&](int kd) -> Value {
    // Looks only at the last holder of each place. The first current one in a job kd wins.
    // Otherwise the first current holder of any place is used, and 0 when nobody is current.
    int any = 0;
    for (const auto& p : e_.positions) {
      for (const auto& pl : p.places) {
        const Person& person = e_.persons[static_cast<std::size_t>(pl.holders.back().person)];
        if (!person.current) continue;
        if (p.kd == kd) return person.kp;
        if (any == 0) any = person.kp;
      }
    }
    return any;
  };
  Value headOfPersonnel = holderOf(206);
  // Job 105 in the department with that short name overrides the holder of 206 when its first
  // place's last holder is current. A later match overrides an earlier one.
  for (const auto& p : e_.positions) {
    const Dept& d = e_.depts[static_cast<std::size_t>(p.dept)];
    if (d.sname != "Отдел кадров" || p.kd != 105 || p.places.empty()) continue;
    const Person& head = e_.persons[static_cast<std::size_t>(p.places[0].holders.back().person)];
    if (head.current) headOfPersonnel = head.kp;
  }
  // BUH is the holder of job 103.
  Inserter(att_, tx_, "ZPPASP", {"P", "INN", "GNI", "NASH", "BUH"}).row({1, "6623012345", 6623, 1, holderOf(103)});
  Inserter(att_, tx_, "ZPPASP1",
           {"P",    "N",   "OGRN", "OKATO", "OKWED",  "OKDP", "OKOGU",  "OKONH",  "OKOPF",  "OKFS",
            "OKPO", "KPP", "RGPF", "RGFSS", "RGFOMS", "RASH", "KASSIR", "ZAMDIR", "NACHOK", "OKTMO"})
      .row({1,          e_.depts[0].fname, "1026601234567",  "65401000000",   "28.41",
            "2940000",  "4210014",         "14131",          "12267",         "16",
            "00123456", "662301001",       "075-012-003456", "6601000123",    "6600012345",
            1,          holderOf(303),     holderOf(102),    headOfPersonnel, "65701000001"});
  Inserter(
      att_, tx_, "ZPPASP2",
      {"P", "BSKS", "BSKSS", "BSKK", "NDFLFB", "TRAVM", "PROF", "PERKOP", "DOSTAV", "ESNKOP", "KBU", "USN", "KBUO"})
      .row({1, 20, 1, 70, 13.0, 0.2, 1.0, 0.0, 0.0, 0.0, 1, 0, 0});
  // The user row is written only with a user name, cut to 20 by text::utf8Left. Its period is R's
  // month, and its department is the first shop.
  if (!opt_.userName.empty()) {
    Inserter(att_, tx_, "ZPCLIENTS", {"USR", "DT", "DT1", "DT2", "KP", "KPSEW"})
        .row({text::utf8Left(opt_.userName, 20), e_.r, firstOfMonth(e_.r), lastOfMonth(e_.r),
              e_.depts[static_cast<std::size_t>(e_.firstShop)].kp, Value()});
  }
}

}  // namespace

void writePayroll(db::Attachment& att, const Enterprise& enterprise, const DemoOptions& options, Random& rnd) {
  // Writes every section in one transaction and commits at the end.
  PayrollWriter(att, enterprise, options, rnd).write();
}

}  // namespace schema::detail
