// Builds the demo enterprise in memory. Every choice is drawn from the random stream in a
// fixed order, so the same options give the same enterprise.
#include "schema/demo_enterprise.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "schema/demo_code_books.h"
#include "text/win1251.h"

namespace schema::detail {
namespace {

// Keeps the first UTF-8 character, taking its length from the lead byte: below 0x80 one byte,
// below 0xE0 two, below 0xF0 three, otherwise four. For "Иван" the lead byte is 0xD0, so two bytes
// ("И") are kept. An empty string gives an empty result.
std::string firstLetter(const std::string& utf8) {
  if (utf8.empty()) return {};
  const auto lead = static_cast<unsigned char>(utf8[0]);
  const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return utf8.substr(0, len);
}

// Holds the enterprise under construction and the shared random stream. Each build step draws from
// rnd_ and reads what earlier steps produced, so build() must run them in its fixed order for the
// same options to give the same data.
class DemoBuilder {
 public:
  // With reference year Y, i1 is the first of January of Y-2 and i2 the first of October of Y-1.
  // oklAt, buildVersions and buildArrangement compare every date against these two.
  DemoBuilder(const DemoOptions& options, Random& rnd) : opt_(options), rnd_(rnd) {
    e_.r = options.referenceDate;
    e_.year = yearOf(options.referenceDate);
    e_.i1 = ymd(e_.year - 2, 1, 1);
    e_.i2 = ymd(e_.year - 1, 10, 1);
  }

  // Once: the builder hands its enterprise over.
  Enterprise build() &&;

 private:
  int addDept(int owner, DeptKind kind, const std::string& sname, const std::string& fname, int head,
              std::vector<int> pool, int weight);
  void buildDepartments();
  void distributeEmployees();
  void buildPositions(int deptIndex);
  Position newPosition(const Dept& d, int kd, int pr);
  int newPerson(int owner, Date hired, Date left);
  void fillPlaces(Position& p, int occupied, int vacancies, int& remaining);
  double oklAt(const Position& p, Date d) const;
  void buildVersions(Position& p);
  void buildArrangement();
  void assignTabNumbers();
  std::string orderNumber(const char* suffix, Date d);
  int orderFor(int ktd, Date d, const char* suffix, const char* komm);

  // Options and stream are held by reference, so the builder must not outlive them;
  // buildEnterprise uses it only as a temporary.
  const DemoOptions& opt_;
  Random& rnd_;
  Enterprise e_;

  // One order per kind and day, however many rows refer to it. Values are 1-based indexes into
  // e_.orders.
  std::map<std::pair<int, int>, int> orderIndex_;             // (ktd, day) -> order
  // Numbering restarts at 1 for each calendar year and runs separately for each suffix.
  std::map<std::pair<std::string, int>, int> orderCounters_;  // (suffix, year) -> last number
  // Shared by all positions: each header or place version that does not come from an indexation
  // takes the next value.
  int kdhtCounter_ = 0;
  // Set by distributeEmployees and read by newPerson, so no person may be created before the
  // quotas are distributed.
  int personKpBase_ = 0;
  Date abolishedDeptDate_;
};

// The code kp is the 1-based index in e_.depts, so depts[kp - 1] is the department and owner - 1
// its parent's index. A child copies its parent's classification fields at creation time and is
// founded 0..400 days after it. The root is founded sixteen years before the reference year. An
// empty full name falls back to the uncut short name.
int DemoBuilder::addDept(int owner, DeptKind kind, const std::string& sname, const std::string& fname, int head,
                         std::vector<int> pool, int weight) {
  Dept d;
  d.kp = static_cast<int>(e_.depts.size()) + 1;
  d.owner = owner;
  d.kind = kind;
  d.sname = text::utf8Left(sname, 40);
  d.fname = fname.empty() ? sname : fname;
  d.head = head;
  d.pool = std::move(pool);
  d.weight = weight;
  if (owner > 0) {
    const Dept& parent = e_.depts[static_cast<std::size_t>(owner - 1)];
    d.level = parent.level + 1;
    // A child of a level-0 parent starts its own division; deeper departments inherit the parent's
    // division code.
    d.division = parent.level == 0 ? d.kp : parent.division;
    d.vd = parent.vd;
    d.ut = parent.ut;
    d.rr = parent.rr;
    d.iff = parent.iff;
    d.cotz = parent.cotz;
    d.mst = parent.mst;
    d.shopNo = parent.shopNo;
    d.founded = plusDays(parent.founded, rnd_.between(0, 400));
  } else {
    d.founded = ymd(e_.year - 16, 1, 1);
  }
  d.ordered = rnd_.percent(50);
  e_.depts.push_back(std::move(d));
  return e_.depts.back().kp;
}

void DemoBuilder::buildDepartments() {
  const int root = addDept(0, DeptKind::Root, "АО «Приречный машзавод»",
                           "Акционерное общество «Приречный машиностроительный завод»", 101, {102, 102, 104, 301}, 4);
  // Set before the divisions are added, because addDept copies vd from the parent only at
  // creation. The administration division thus inherits 9, while the other divisions overwrite it.
  e_.depts[0].vd = 9;
  const int admin = addDept(root, DeptKind::Division, "Заводоуправление", "", 0, {}, 0);
  e_.depts[admin - 1].cotz = 26;
  const int production = addDept(root, DeptKind::Division, "Основное производство", "", 0, {}, 0);
  // This reference is used only before the next addDept. Appending can reallocate e_.depts and
  // leave it dangling.
  auto& prodDiv = e_.depts[production - 1];
  prodDiv.cotz = 20;
  prodDiv.vd = 1;
  prodDiv.rr = 2;
  prodDiv.mst = 1;
  const int auxiliary = addDept(root, DeptKind::Division, "Вспомогательное производство", "", 0, {}, 0);
  auto& auxDiv = e_.depts[auxiliary - 1];
  auxDiv.cotz = 23;
  auxDiv.vd = 4;
  auxDiv.rr = 1;
  auxDiv.mst = 1;
  const int social = addDept(root, DeptKind::Division, "Социальная сфера", "", 0, {}, 0);
  auto& socDiv = e_.depts[social - 1];
  socDiv.cotz = 29;
  socDiv.vd = 7;
  socDiv.iff = 3;
  socDiv.mst = 3;

  struct OfficePlan {
    const char* sname;
    const char* fname;
    int head;
    std::vector<int> pool;
    int weight;
  };
  const std::vector<OfficePlan> offices = {
      {"Бухгалтерия", "Центральная бухгалтерия", 103, {202, 201, 201, 201, 303}, 8},
      {"Отдел кадров", "", 105, {206, 206, 302, 307}, 5},
      {"Планово-экономический отдел", "", 105, {203, 203, 203}, 4},
      {"Отдел труда и заработной платы", "", 105, {210, 210, 211}, 4},
      {"Юридический отдел", "", 105, {207, 207, 302}, 3},
      {"Отдел главного технолога", "", 105, {204, 204, 204, 205}, 5},
      {"Отдел главного конструктора", "", 105, {205, 205, 205, 204}, 5},
      {"Отдел материально-технического снабжения", "", 105, {215, 215, 305}, 4},
      {"Отдел сбыта", "", 105, {216, 216, 216, 302}, 4},
      {"Отдел охраны труда", "", 105, {208, 208}, 2},
      {"Отдел информационных технологий", "", 105, {209, 209, 209}, 3},
      {"Канцелярия", "", 110, {302, 302, 307}, 2},
  };
  for (const auto& o : offices) addDept(admin, DeptKind::Office, o.sname, o.fname, o.head, o.pool, o.weight);
  {
    // A bureau that no longer exists: abolished in the arrangement, excluded from scopes.
    int owner = 0;
    for (const auto& d : e_.depts) {
      if (d.sname == "Отдел главного технолога") owner = d.kp;
    }
    // abolishedDept stores an index, not a code, hence the - 1. The bureau has weight 0 and no
    // pool, so it receives no employees and no positions.
    e_.abolishedDept = addDept(owner, DeptKind::Abolished, "Бюро технической документации", "", 0, {}, 0) - 1;
    abolishedDeptDate_ = ymd(e_.year - 1, 3, 31);
  }

  // Main production grows with the number of employees.
  const int fixedDepts = 40;
  // Worked numbers: 600 employees give (50 - 40) / 4 = 2 shops, and 1200 give (100 - 40) / 4 = 15.
  // For small counts the expression is zero or negative, and the floor of two applies.
  const int shops = std::max(2, (opt_.employees / 12 - fixedDepts) / 4);
  static const char* const shopKinds[] = {"Механический цех", "Механосборочный цех", "Литейный цех"};
  static const std::vector<std::vector<std::pair<const char*, std::vector<int>>>> sections = {
      {{"Токарный участок", {401, 401, 425, 423, 409, 418}},
       {"Фрезерный участок", {402, 402, 408, 425, 409}},
       {"Шлифовальный участок", {407, 407, 408, 409}},
       {"Участок станков с ЧПУ", {425, 425, 423, 409}}},
      {{"Участок узловой сборки", {403, 403, 403, 406, 409}},
       {"Участок общей сборки", {403, 403, 415, 416, 418}},
       {"Участок испытаний", {403, 405, 409}}},
      {{"Плавильный участок", {413, 413, 415, 416}},
       {"Формовочный участок", {412, 412, 414, 416}},
       {"Стержневой участок", {414, 414, 412}},
       {"Участок очистки литья", {407, 417, 418}}},
  };
  for (int s = 1; s <= shops; ++s) {
    // Shop kinds cycle in the order mechanical, assembly, foundry. vd becomes kind + 1, and only
    // foundries get working conditions 3.
    const int kind = (s - 1) % 3;
    const std::string name = std::string(shopKinds[kind]) + " №" + std::to_string(s);
    const int shop = addDept(production, DeptKind::Shop, name, "", 106, {107, 109, 204, 211, 304, 306}, 5);
    auto& sd = e_.depts[shop - 1];
    sd.shopNo = s;
    sd.vd = kind + 1;
    sd.ut = kind == 2 ? 3 : 2;
    if (e_.firstShop < 0) e_.firstShop = shop - 1;
    const auto& list = sections[static_cast<std::size_t>(kind)];
    // The min caps the count at the number of planned sections, which are taken from the front of
    // the kind's list.
    const int count = std::min<int>(static_cast<int>(list.size()), 2 + rnd_.below(static_cast<int>(list.size()) - 1));
    for (int k = 0; k < count; ++k) {
      const int section = addDept(shop, DeptKind::Section, list[static_cast<std::size_t>(k)].first,
                                  name + ". " + list[static_cast<std::size_t>(k)].first, 108,
                                  list[static_cast<std::size_t>(k)].second, 14);
      // Foundry sections each draw their own working conditions, overriding the value copied from
      // the shop.
      if (kind == 2) e_.depts[section - 1].ut = 2 + rnd_.below(4);
    }
  }

  struct AuxShopPlan {
    const char* name;
    int vd;
    std::vector<std::pair<const char*, std::vector<int>>> sections;
  };
  const std::vector<AuxShopPlan> aux = {
      {"Ремонтно-механический цех",
       4,
       {{"Механический участок", {401, 402, 404, 406}}, {"Слесарный участок", {404, 404, 422}}}},
      {"Энергетический цех", 5, {{"Котельная", {421, 421, 404}}, {"Электроучасток", {405, 405, 405}}}},
      {"Транспортный цех",
       6,
       {{"Автогараж", {410, 410, 404}}, {"Участок погрузочно-разгрузочных работ", {411, 416, 417}}}},
      {"Инструментальный цех", 4, {{"Инструментальный участок", {422, 422, 407, 423}}}},
  };
  for (const auto& a : aux) {
    const int shop = addDept(auxiliary, DeptKind::AuxShop, a.name, "", 106, {107, 212, 211, 304}, 4);
    e_.depts[shop - 1].vd = a.vd;
    // The first auxiliary shop, the repair shop, is kept by index. buildPositions uses it to
    // decide which positions take the second indexation.
    if (e_.repairShop < 0) e_.repairShop = shop - 1;
    for (const auto& [sname, pool] : a.sections) {
      const int section = addDept(shop, DeptKind::Section, sname, std::string(a.name) + ". " + sname, 108, pool, 10);
      if (a.vd == 6) e_.depts[section - 1].mst = 5;
    }
  }
  const int store = addDept(auxiliary, DeptKind::Store, "Центральный склад", "", 111, {305, 305, 417, 411}, 4);
  e_.depts[store - 1].mst = 4;

  addDept(social, DeptKind::Social, "Столовая", "Столовая заводоуправления", 112, {419, 419, 420, 418}, 5);
  const int health = addDept(social, DeptKind::Social, "Здравпункт", "", 213, {214, 214}, 2);
  e_.depts[health - 1].vd = 8;
  const int household = addDept(social, DeptKind::Social, "Хозяйственный отдел", "", 105, {418, 418, 424, 424, 417}, 4);
  e_.depts[household - 1].vd = 9;
  e_.depts[household - 1].iff = 1;
}

// Each department first gets quota = employees × weight / total, rounded down. The remainder is
// handed out one at a time round the list, skipping weight-0 departments. Example: 10 employees
// and weights 4 and 8 only give 3 and 6, and the last one goes to the first weighted department.
void DemoBuilder::distributeEmployees() {
  long total = 0;
  for (const auto& d : e_.depts) total += d.weight;
  int given = 0;
  for (auto& d : e_.depts) {
    d.quota = static_cast<int>(static_cast<long long>(opt_.employees) * d.weight / total);
    given += d.quota;
  }
  for (std::size_t i = 0; given < opt_.employees; i = (i + 1) % e_.depts.size()) {
    if (e_.depts[i].weight > 0) {
      ++e_.depts[i].quota;
      ++given;
    }
  }
  // Codes of employees follow those of the departments, from the next thousand on.
  personKpBase_ = (static_cast<int>(e_.depts.size()) / 1000 + 1) * 1000;
}

// Returns the person's index in e_.persons, not the code. The father's name supplies the
// patronymic. A woman gets a female given name, the feminine patronymic and the surname made
// feminine. The short name is the surname plus two initials, e.g. "Иванова А.П.", cut to 40
// characters.
int DemoBuilder::newPerson(int owner, Date hired, Date left) {
  Person p;
  p.kp = personKpBase_ + static_cast<int>(e_.persons.size()) + 1;
  p.owner = owner;
  p.hired = hired;
  p.left = left;
  p.current = !isSet(left);
  const bool female = rnd_.percent(45);
  const std::string surname = kSurnames[static_cast<std::size_t>(rnd_.below(static_cast<int>(kSurnames.size())))];
  // The father is drawn before the given name for both sexes, so the number of draws per person
  // stays the same.
  const GivenName& father = rnd_.pick(kMaleNames);
  std::string given, patronymic;
  if (female) {
    given = kFemaleNames[static_cast<std::size_t>(rnd_.below(static_cast<int>(kFemaleNames.size())))];
    patronymic = father.patronymicFemale;
  } else {
    given = rnd_.pick(kMaleNames).name;
    patronymic = father.patronymicMale;
  }
  const std::string last = female ? feminine(surname) : surname;
  p.sname = text::utf8Left(last + " " + firstLetter(given) + "." + firstLetter(patronymic) + ".", 40);
  p.fname = last + " " + given + " " + patronymic;
  e_.persons.push_back(std::move(p));
  return static_cast<int>(e_.persons.size()) - 1;
}

// Category, pay system and grade come from the job; classification fields come from the
// department. Worker jobs (kat 4) take the department's conditions, regime and mst, while other
// jobs take fixed values. The pr argument is stored as given; no other field here depends on it.
Position DemoBuilder::newPosition(const Dept& d, int kd, int pr) {
  const Job& j = job(kd);
  Position p;
  p.dept = d.kp - 1;
  p.pr = pr;
  p.kd = kd;
  p.kat = j.kat;
  p.opl = j.opl;
  p.rz = rnd_.between(j.rzLo, j.rzHi);
  if (rnd_.perMille(15)) p.rz = 0;  // a position without a grade: the indexation marks it
  p.ut = j.kat == 4 ? d.ut : 1;
  p.rr = j.kat == 4 ? d.rr : 1;
  if (j.kat == 4 && rnd_.percent(10)) p.rr = 5;
  p.vd = d.vd;
  p.iff = d.iff;
  // Managers with job codes up to 104 get 1, up to 107 get 2, other managers 3, and everyone else
  // 4. Example: kd 106, the shop head job, gives 2.
  p.kzu = j.kat == 1 ? (j.kd <= 104 ? 1 : j.kd <= 107 ? 2 : 3) : 4;
  p.kurc = rnd_.percent(20) ? rnd_.between(1, 3) : 0;
  p.cotz = d.cotz;
  p.kpvz = d.division > 0 ? e_.depts[static_cast<std::size_t>(d.division - 1)].kp : 0;
  p.chz = d.shopNo;
  p.vzz = d.vd;
  p.ts = p.opl == 2 ? 2 : p.opl == 6 ? 3 : 1;
  p.mst = j.kat == 4 ? d.mst : 3;
  p.ktpd = kd == 424 ? 3 : 1;
  p.created = orderDate(rnd_, d.founded, plusDays(e_.r, -240));
  if (rnd_.percent(5)) p.comment = rnd_.pick(kComments).name;
  p.np = std::to_string(rnd_.between(1, 240)) + "-шр";
  return p;
}

double DemoBuilder::oklAt(const Position& p, Date d) const {
  const int upper = upperActivity(p.vd);
  const int grade = p.rz > 0 ? p.rz : 8;
  // Rates in force now follow the previous grid; earlier versions are lower by the indexations since.
  double okl = gridRate(1, p.opl, upper, 1, grade);
  const bool tariff = p.opl == 2;
  // Hourly tariffs (opl 2) round to two decimals, salaries to whole units.
  auto scaled = [&](double v, double f) { return tariff ? roundTo(v * f, 2) : roundTo(v * f, 0); };
  const bool hasI1 = p.created.days < e_.i1.days;
  const bool hasI2 = p.indexedI2 && p.created.days < e_.i2.days;
  if (hasI2 && d.days < e_.i2.days) okl = scaled(okl, 1.0 / 1.06);
  if (hasI1 && d.days < e_.i1.days) okl = scaled(okl, 1.0 / 1.08);
  return okl;
}

// Places of one position: `occupied` current holders (the quota), `vacancies` free units.
void DemoBuilder::fillPlaces(Position& p, int occupied, int vacancies, int& remaining) {
  // Each occupied place uses one unit of the department's remaining quota, or two when a
  // replacement is added. The loop therefore stops early once the quota is spent. ns numbers
  // places from 1 for this position. Vacancies never touch remaining.
  const Dept& d = e_.depts[static_cast<std::size_t>(p.dept)];
  const Job& j = job(p.kd);
  const Date latestHire = plusDays(e_.r, -20);
  int ns = 0;
  for (int k = 0; k < occupied && remaining > 0; ++k) {
    Place place;
    place.ns = ++ns;
    Holder h;
    // Only clerks and professionals can hold a half unit; managers and workers always hold a full
    // one.
    h.stv = (j.kat != 4 && j.kat != 1 && rnd_.percent(6)) ? 0.5 : 1.0;
    // Some places had a holder before the current one.
    Date earliest = p.created;
    // A predecessor needs more than 500 days between creation and the latest hire date. The
    // current holder then starts no earlier than the day after the predecessor left.
    if (rnd_.percent(15) && latestHire.days - p.created.days > 500) {
      Holder before;
      before.from = rnd_.percent(50) ? p.created : orderDate(rnd_, p.created, plusDays(p.created, 200));
      before.to = randomDate(rnd_, plusDays(before.from, 120), plusDays(latestHire, -200));
      before.stv = h.stv;
      before.person = newPerson(d.kp, before.from, before.to);
      place.holders.push_back(before);
      earliest = plusDays(before.to, 1);
    }
    // Only a place without a predecessor can be taken on the very creation date.
    h.from = rnd_.percent(30) && place.holders.empty() ? p.created : orderDate(rnd_, earliest, latestHire);
    h.person = newPerson(d.kp, h.from, Date{});
    // Raises go only to holders hired more than 120 days before R. The raise falls in year R, from
    // the first of February or 30 days after hire, up to R - 15; if that window is empty, there is
    // no raise.
    if (rnd_.percent(8) && h.from.days < plusDays(e_.r, -120).days) {
      const Date lo = later(plusDays(h.from, 30), ymd(e_.year, 2, 1));
      if (lo.days < plusDays(e_.r, -15).days) h.raise = orderDate(rnd_, lo, plusDays(e_.r, -15));
    }
    if (rnd_.percent(22)) {
      const int n = rnd_.percent(30) ? 2 : 1;
      for (int a = 0; a < n; ++a) {
        const int type = rnd_.below(static_cast<int>(kAllowances.size()));
        // A repeated type is skipped, so two draws can still yield one allowance. Types and values
        // stay parallel vectors.
        if (std::find(h.allowances.begin(), h.allowances.end(), type) != h.allowances.end()) continue;
        h.allowances.push_back(type);
        h.allowanceValues.push_back(rnd_.between(kAllowances[static_cast<std::size_t>(type)].lo,
                                                 kAllowances[static_cast<std::size_t>(type)].hi));
      }
    }
    --remaining;
    // An employee on parental leave, replaced by another one at Z 1.
    const bool replaced = remaining > 0 && rnd_.perMille(12) && h.from.days < plusDays(e_.r, -500).days;
    if (replaced) {
      h.leaveFrom = orderDate(rnd_, later(plusDays(h.from, 365), plusDays(e_.r, -700)), plusDays(e_.r, -60));
      h.leaveTo = plusDays(h.leaveFrom, 3 * 365);
    }
    place.holders.push_back(h);
    p.places.push_back(place);
    if (replaced) {
      Place sub;
      // The substitute's place shares the absent holder's ns and is told apart by z 1.
      sub.ns = place.ns;
      sub.z = 1;
      Holder s;
      s.from = h.leaveFrom;
      s.stv = h.stv;
      s.person = newPerson(d.kp, s.from, Date{});
      sub.holders.push_back(s);
      p.places.push_back(sub);
      --remaining;
    }
  }
  // Vacancies: some are places whose holder left, the rest free units of the header.
  double free = vacancies;
  for (int k = 0; k < vacancies; ++k) {
    // Positions created less than 300 days before the latest hire date keep all their vacancies as
    // free units.
    if (!rnd_.percent(35) || latestHire.days - p.created.days < 300) continue;
    Place place;
    place.ns = ++ns;
    Holder former;
    former.from = orderDate(rnd_, p.created, plusDays(latestHire, -150));
    former.to = randomDate(rnd_, plusDays(former.from, 60), plusDays(latestHire, -10));
    former.person = newPerson(d.kp, former.from, former.to);
    place.holders.push_back(former);
    p.places.push_back(place);
    free -= 1.0;
  }
  p.vacantUnits = free;
}

// Divisions and the abolished bureau get no positions. nkd counts positions per staffing list, nn
// runs only in ordered departments, and lineNo counts positions of the same job.
void DemoBuilder::buildPositions(int deptIndex) {
  Dept& d = e_.depts[static_cast<std::size_t>(deptIndex)];
  if (d.kind == DeptKind::Division || d.kind == DeptKind::Abolished) return;
  int nkd[3] = {0, 0, 0};
  int order = 0;
  std::map<int, int> lines;  // job -> arrangement line numbers used
  auto add = [&](Position&& p) {
    p.nkd = ++nkd[p.pr];
    p.nn = d.ordered ? ++order : 0;
    p.lineNo = ++lines[p.kd];
    // Only positions in the repair shop or directly below it, and not long unused, take the second
    // indexation.
    p.indexedI2 = !p.longUnused && (deptIndex == e_.repairShop ||
                                    e_.depts[static_cast<std::size_t>(deptIndex)].owner == e_.repairShop + 1);
    e_.positions.push_back(std::move(p));
  };
  int remaining = d.quota;
  if (d.head > 0) {
    Position p = newPosition(d, d.head, job(d.head).pr);
    p.created = d.founded;
    // With a quota of zero the head's place is always vacant.
    const bool vacantHead = remaining == 0 || rnd_.percent(6);
    fillPlaces(p, vacantHead ? 0 : 1, vacantHead ? 1 : 0, remaining);
    add(std::move(p));
  }
  while (remaining > 0) {
    const int kd = rnd_.pick(d.pool);
    const Job& j = job(kd);
    Position p = newPosition(d, kd, j.pr);
    // Never more holders than the remaining quota or the job's places per position.
    const int occupied = rnd_.between(1, std::min(remaining, j.maxPlaces));
    const int vacancies = rnd_.percent(22) ? rnd_.between(1, 2) : 0;
    if (rnd_.percent(2)) {
      p.svht = 1;
      p.ktpd = 2;
    }
    fillPlaces(p, occupied, vacancies, remaining);
    if (rnd_.percent(12)) {
      const int n = rnd_.percent(25) ? 2 : 1;
      for (int a = 0; a < n; ++a) {
        const int type = rnd_.below(7);
        if (std::find(p.headerAllowances.begin(), p.headerAllowances.end(), type) != p.headerAllowances.end()) continue;
        p.headerAllowances.push_back(type);
        p.headerAllowanceValues.push_back(rnd_.between(kAllowances[static_cast<std::size_t>(type)].lo,
                                                       kAllowances[static_cast<std::size_t>(type)].hi));
      }
    }
    if (rnd_.percent(2)) p.arh98 = true;
    add(std::move(p));
  }
  // A department without a pool has only its head position.
  if (d.pool.empty()) return;
  // A position still waiting for its first employee.
  if (rnd_.percent(8)) {
    // Passed pr 0 and then given the job's list. remaining is already zero here, so fillPlaces
    // adds only vacancies.
    Position p = newPosition(d, rnd_.pick(d.pool), 0);
    p.pr = job(p.kd).pr;
    fillPlaces(p, 0, rnd_.between(1, 2), remaining);
    add(std::move(p));
  }
  // A position abolished last year; its holders had left before.
  if (rnd_.percent(8)) {
    Position p = newPosition(d, rnd_.pick(d.pool), 0);
    p.pr = job(p.kd).pr;
    p.created = orderDate(rnd_, d.founded, ymd(e_.year - 3, 6, 30));
    p.abolished = orderDate(rnd_, ymd(e_.year - 1, 2, 1), ymd(e_.year - 1, 12, 1));
    const int n = rnd_.between(0, 2);
    for (int k = 0; k < n; ++k) {
      Place place;
      place.ns = k + 1;
      Holder former;
      former.from = orderDate(rnd_, p.created, plusDays(p.abolished, -400));
      former.to = randomDate(rnd_, plusDays(former.from, 90), plusDays(p.abolished, -5));
      former.person = newPerson(d.kp, former.from, former.to);
      place.holders.push_back(former);
      p.places.push_back(place);
    }
    // The single staffing unit remains only when no former holder was drawn.
    p.vacantUnits = n == 0 ? 1 : 0;
    add(std::move(p));
  }
  // Long unused: abolished years before the archive's cut-off date, no staffing units.
  const bool forced = d.kind == DeptKind::Office && (d.sname == "Отдел сбыта" || d.sname == "Канцелярия");
  if (forced || rnd_.percent(4)) {
    Position p = newPosition(d, rnd_.pick(d.pool), 0);
    p.pr = job(p.kd).pr;
    p.longUnused = true;
    p.created = orderDate(rnd_, later(d.founded, ymd(e_.year - 14, 1, 1)), ymd(e_.year - 11, 6, 1));
    p.abolished = orderDate(rnd_, ymd(e_.year - 8, 1, 1), ymd(e_.year - 5, 12, 1));
    Place place;
    place.ns = 1;
    Holder former;
    former.from = p.created;
    former.to = randomDate(rnd_, plusDays(p.created, 200), plusDays(p.abolished, -30));
    former.person = newPerson(d.kp, former.from, former.to);
    place.holders.push_back(former);
    p.places.push_back(place);
    p.vacantUnits = 0;
    add(std::move(p));
  }
}

void DemoBuilder::buildVersions(Position& p) {
  const bool closed = isSet(p.abolished);
  auto activeAt = [&](Date d) { return !closed || d.days < p.abolished.days; };
  // The first indexation applies to positions created before i1 and not abolished by then; long
  // unused ones never get it.
  const bool hasI1 = !p.longUnused && p.created.days < e_.i1.days && activeAt(e_.i1);
  const bool hasI2 = p.indexedI2 && p.created.days < e_.i2.days && activeAt(e_.i2);
  auto newKdht = [&]() { return p.longUnused ? 0 : ++kdhtCounter_; };

  // Units taken by place rows at a date: holders and places their holders left.
  auto placedAt = [&](Date d) {
    double sum = 0;
    for (const auto& pl : p.places) {
      if (!pl.holders.empty() && pl.holders.front().from.days <= d.days) sum += pl.holders.front().stv;
    }
    return sum;
  };
  double units = p.vacantUnits;
  for (const auto& pl : p.places) units += pl.holders.front().stv;

  // Header versions: creation and indexations.
  std::vector<Date> dates = {p.created};
  if (hasI1) dates.push_back(e_.i1);
  if (hasI2) dates.push_back(e_.i2);
  for (std::size_t k = 0; k < dates.size(); ++k) {
    Version v;
    v.fd = dates[k];
    v.okl = oklAt(p, v.fd);
    // The header carries only the units no place has taken yet at that date. Example: 3 units and
    // two one-unit places filled before fd give 1.
    v.stv = std::max(0.0, units - placedAt(v.fd));
    v.fromIndexation = k > 0;
    v.vid = v.fromIndexation ? 5 : 0;
    // An indexation keeps the key of the header version it revises; only a creation takes a new
    // one.
    v.kdht = v.fromIndexation ? p.header.back().kdht : newKdht();
    v.np = v.fromIndexation ? (v.fd == e_.i2 ? "IND-1" : "ИНД") : p.np;
    p.header.push_back(v);
  }
  // The newest header reflects the places taken by the reference date, not by its own date.
  p.header.back().stv = std::max(0.0, units - placedAt(e_.r));

  // Place versions: every change of holder, the indexations and raises.
  for (const auto& pl : p.places) {
    std::set<int> days;
    for (const auto& h : pl.holders) {
      days.insert(h.from.days);
      if (isSet(h.to)) days.insert(h.to.days);
      if (isSet(h.raise)) days.insert(h.raise.days);
    }
    const int first = *days.begin();
    if (hasI1 && first < e_.i1.days) days.insert(e_.i1.days);
    if (hasI2 && first < e_.i2.days) days.insert(e_.i2.days);
    std::vector<Version> versions;
    for (int day : days) {
      const Date d{day};
      Version v;
      v.fd = d;
      const Holder* in = nullptr;
      bool holderEvent = false;
      for (const auto& h : pl.holders) {
        // The departure day is exclusive, so on that day no holder is found and the version is a
        // vacated one with kp 0.
        if (h.from.days <= day && (!isSet(h.to) || day < h.to.days)) in = &h;
        if (h.from.days == day || h.to.days == day || h.raise.days == day) holderEvent = true;
      }
      v.kp = in ? e_.persons[static_cast<std::size_t>(in->person)].kp : 0;
      v.stv = in ? in->stv : pl.holders.front().stv;
      v.okl = oklAt(p, d);
      // A raise lifts the indexed rate by 10 % from its date on.
      if (in && isSet(in->raise) && in->raise.days <= day) v.okl = roundTo(v.okl * 1.1, p.opl == 2 ? 2 : 0);
      // A day with no hire, departure or raise can only come from an indexation inserted above.
      v.fromIndexation = !holderEvent;
      v.vid = v.fromIndexation ? 5 : 0;
      v.kdht = v.fromIndexation && !versions.empty() ? versions.back().kdht : newKdht();
      // Only holder events draw a random order number, so the sequence of draws depends on the
      // events.
      v.np = v.fromIndexation ? (d == e_.i2 ? "IND-1" : "ИНД") : std::to_string(rnd_.between(1, 400)) + "-к";
      versions.push_back(v);
    }
    p.placeVersions.push_back(std::move(versions));
  }

  // Archive flags: the newest version is current, the older ones superseded; the applied
  // indexation document marks what it superseded with 11.
  auto mark = [&](std::vector<Version>& vs) {
    for (std::size_t k = 0; k < vs.size(); ++k) {
      const bool last = k + 1 == vs.size();
      if (last) {
        vs[k].arh = closed ? 1 : 0;
      } else {
        vs[k].arh = vs[k + 1].fromIndexation && vs[k + 1].fd == e_.i2 ? 11 : 1;
      }
    }
  };
  mark(p.header);
  for (auto& vs : p.placeVersions) mark(vs);
  if (closed) {
    p.header.back().fdu = p.abolished;
    for (auto& vs : p.placeVersions) vs.back().fdu = p.abolished;
  } else if (p.arh98) {
    p.header.back().arh = 98;
  }
}

// E.g. the third "-к" order of a year is numbered "3-к".
std::string DemoBuilder::orderNumber(const char* suffix, Date d) {
  const int n = ++orderCounters_[{suffix, yearOf(d)}];
  return std::to_string(n) + suffix;
}

// Returns the existing order's 1-based index for a kind and day already seen. Indexation orders
// (ktd 26) all carry the fixed number "IND-1".
int DemoBuilder::orderFor(int ktd, Date d, const char* suffix, const char* komm) {
  const auto key = std::make_pair(ktd, d.days);
  if (auto it = orderIndex_.find(key); it != orderIndex_.end()) return it->second;
  Order o;
  o.ktd = ktd;
  o.dtv = d;
  o.nd = ktd == 26 ? "IND-1" : orderNumber(suffix, d);
  o.komm = komm;
  e_.orders.push_back(o);
  const int index = static_cast<int>(e_.orders.size());
  orderIndex_[key] = index;
  return index;
}

// Turns positions into movement rows. Each row is closed by the next row of the same header or
// holder through closeWith. earliest keeps each department's first row date for its header row.
void DemoBuilder::buildArrangement() {
  int unsd = 0;
  std::vector<Date> earliest(e_.depts.size());
  auto note = [&](int dept, Date d) {
    auto& e = earliest[static_cast<std::size_t>(dept)];
    if (!isSet(e) || d.days < e.days) e = d;
  };
  auto closeWith = [](ArrRow& closedRow, const ArrRow& by) {
    closedRow.dtok = by.dto;
    closedRow.ktdk = by.ktd;
    closedRow.unsdk = by.unsd;
  };
  auto base = [&](const Position& p) {
    ArrRow a;
    a.owner = e_.depts[static_cast<std::size_t>(p.dept)].kp;
    a.kd = p.kd;
    a.nkd = p.lineNo;
    a.nn = p.nn;
    a.ktht = p.pr;
    a.kat = p.kat;
    a.rz = p.rz;
    a.opl = p.opl;
    a.kut = p.ut;
    a.krr = p.rr;
    a.ktpd = p.ktpd;
    a.vd = p.vd;
    a.iff = p.iff;
    a.cotz = p.cotz;
    a.kpvz = p.kpvz;
    a.chz = p.chz;
    a.vzz = p.vzz;
    a.kzu = p.kzu;
    a.kurc = p.kurc;
    a.ts = p.ts;
    a.mst = p.mst;
    a.primd = p.comment;
    return a;
  };

  for (const auto& p : e_.positions) {
    if (p.longUnused) continue;
    note(p.dept, p.created);
    // Position header: creation, indexations, abolition.
    double units = p.vacantUnits;
    for (const auto& pl : p.places) units += pl.holders.front().stv;
    std::size_t last = e_.arrangement.size();
    for (const auto& v : p.header) {
      ArrRow a = base(p);
      a.dto = v.fd;
      // Creation rows are movement 11, indexation rows 26. Only creation and the i2 indexation get
      // an order; i1 rows have none.
      a.ktd = v.fromIndexation ? 26 : 11;
      a.unsd = ++unsd;
      a.okl = v.okl;
      a.stv = units;
      if (!v.fromIndexation) a.order = orderFor(11, v.fd, "-шр", "О введении должностей в штатное расписание");
      if (v.fromIndexation && v.fd == e_.i2)
        a.order = orderFor(26, v.fd, "", "Об индексации окладов и тарифных ставок");
      // An indexation closes the header row before it; last then moves on to the new row.
      if (v.fromIndexation) closeWith(e_.arrangement[last], a);
      last = e_.arrangement.size();
      e_.arrangement.push_back(a);
    }
    // The abolition row copies the newest header row. It closes that row and then closes itself
    // with its own date, kind and number.
    if (isSet(p.abolished)) {
      ArrRow a = e_.arrangement[last];
      a.dto = p.abolished;
      a.ktd = 111;
      a.unsd = ++unsd;
      a.order = orderFor(111, p.abolished, "-шр", "Об упразднении должностей");
      closeWith(e_.arrangement[last], a);
      closeWith(a, a);
      e_.arrangement.push_back(a);
    }
    // Occupations: hire, indexations and raises, departure.
    for (std::size_t pi = 0; pi < p.places.size(); ++pi) {
      const auto& versions = p.placeVersions[pi];
      for (const auto& h : p.places[pi].holders) {
        const Person& person = e_.persons[static_cast<std::size_t>(h.person)];
        // open equal to the size means this holder has no row yet.
        std::size_t open = e_.arrangement.size();
        for (const auto& v : versions) {
          if (v.kp != person.kp) continue;
          ArrRow a = base(p);
          a.kp = person.kp;
          a.dto = v.fd;
          a.unsd = ++unsd;
          a.okl = v.okl;
          a.stv = h.stv;
          // The hire version opens with movement 21; every later one is a 26 that closes the
          // holder's previous row.
          if (v.fd == h.from) {
            a.ktd = 21;
            a.order = orderFor(21, v.fd, "-к", "О приеме на работу");
          } else {
            a.ktd = 26;
            if (v.fd == e_.i2) a.order = orderFor(26, v.fd, "", "Об индексации окладов и тарифных ставок");
            if (v.fd == h.raise) a.order = orderFor(23, v.fd, "-лс", "Об изменении должностных окладов");
            closeWith(e_.arrangement[open], a);
          }
          open = e_.arrangement.size();
          e_.arrangement.push_back(a);
        }
        // A holder with no matching versions gets no rows at all.
        if (open == e_.arrangement.size()) continue;
        // Parental leave is written on the holder's newest row.
        if (isSet(h.leaveFrom)) {
          ArrRow& a = e_.arrangement[open];
          a.kodpr = 1;
          a.prps = 0;
          a.dtps = h.leaveFrom;
          a.fdpsk = h.leaveTo;
          a.nmdd = "Отпуск по уходу за ребенком";
        }
        // Points into the position's holders. e_.positions is not appended to in this method, so
        // the pointer stays valid here.
        e_.arrangement[open].holder = &h;
        if (isSet(h.to)) {
          // The departure copies the newest row, clears its holder and leave fields, and closes it
          // with movement 121.
          ArrRow a = e_.arrangement[open];
          a.holder = nullptr;
          a.dto = h.to;
          a.ktd = 121;
          a.unsd = ++unsd;
          a.kodpr = 0;
          a.prps = -1;
          a.dtps = a.fdpsk = Date{};
          a.nmdd.clear();
          a.order = orderFor(121, h.to, "-у", "Об увольнении");
          a.motive = rnd_.percent(70) ? "По собственному желанию" : "По соглашению сторон";
          closeWith(e_.arrangement[open], a);
          e_.arrangement.push_back(a);
        }
      }
    }
  }
  // Vacancies deleted before anybody took them.
  for (std::size_t di = 0; di < e_.depts.size(); ++di) {
    const Dept& d = e_.depts[di];
    // Offices whose index modulo 7 is 5 always get one; other departments with a pool get one by
    // chance. The position is never added to e_.positions.
    if (d.pool.empty() || !(d.kind == DeptKind::Office ? di % 7 == 5 : rnd_.percent(3))) continue;
    Position p = newPosition(d, rnd_.pick(d.pool), job(d.pool.front()).pr);
    p.pr = job(p.kd).pr;
    int line = 0;
    for (const auto& q : e_.positions) {
      if (q.dept == p.dept && q.kd == p.kd) line = std::max(line, q.lineNo);
    }
    for (const auto& a : e_.arrangement) {
      if (a.owner == d.kp && a.kd == p.kd) line = std::max(line, a.nkd);
    }
    // The line number goes past every line already used by this job in the department.
    p.lineNo = line + 1;
    ArrRow a = base(p);
    a.dto = orderDate(rnd_, ymd(e_.year - 1, 1, 1), plusDays(e_.r, -30));
    a.ktd = 312;
    a.unsd = ++unsd;
    a.okl = oklAt(p, a.dto);
    a.stv = 1;
    a.order = orderFor(11, a.dto, "-шр", "О введении должностей в штатное расписание");
    note(p.dept, a.dto);
    e_.arrangement.push_back(a);
  }

  // Department headers, one day before the department's earliest row (the subtree's for
  // departments without positions of their own).
  for (std::size_t di = e_.depts.size(); di-- > 0;) {
    const Dept& d = e_.depts[di];
    if (d.owner > 0 && isSet(earliest[di])) {
      auto& parent = earliest[static_cast<std::size_t>(d.owner - 1)];
      if (!isSet(parent) || earliest[di].days < parent.days) parent = earliest[di];
    }
  }
  for (std::size_t di = 0; di < e_.depts.size(); ++di) {
    const Dept& d = e_.depts[di];
    ArrRow a;
    a.owner = d.kp;
    // A department with no rows in its subtree falls back to its founding date.
    a.dto = isSet(earliest[di]) ? plusDays(earliest[di], -1) : d.founded;
    a.ktd = 1;
    a.unsd = ++unsd;
    a.primd = d.sname;
    const std::size_t at = e_.arrangement.size();
    e_.arrangement.push_back(a);
    // The abolished bureau's header is closed by a movement 101 row that also closes itself.
    if (static_cast<int>(di) == e_.abolishedDept) {
      ArrRow b = a;
      b.dto = abolishedDeptDate_;
      b.ktd = 101;
      b.unsd = ++unsd;
      b.order = orderFor(101, b.dto, "-шр", "Об изменении структуры предприятия");
      closeWith(e_.arrangement[at], b);
      closeWith(b, b);
      e_.arrangement.push_back(b);
    }
  }
}

// Hire order decides the tab numbers; the stable sort keeps creation order among people hired the
// same day. Numbers start above 1000, usually one apart, sometimes 2..4.
void DemoBuilder::assignTabNumbers() {
  std::vector<int> order(e_.persons.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return e_.persons[static_cast<std::size_t>(a)].hired.days < e_.persons[static_cast<std::size_t>(b)].hired.days;
  });
  int tn = 1000;
  for (int i : order) {
    tn += rnd_.percent(85) ? 1 : rnd_.between(2, 4);
    e_.persons[static_cast<std::size_t>(i)].tn = tn;
  }
}

// Quotas and personKpBase_ must exist before positions, versions before the arrangement. Every
// step draws from rnd_, so reordering them changes all later data.
Enterprise DemoBuilder::build() && {
  buildDepartments();
  distributeEmployees();
  for (std::size_t i = 0; i < e_.depts.size(); ++i) buildPositions(static_cast<int>(i));
  for (auto& p : e_.positions) buildVersions(p);
  assignTabNumbers();
  buildArrangement();
  return std::move(e_);
}

}  // namespace

// Collects indexes breadth-first, starting with the given department, by scanning all departments
// for children of each one found.
std::vector<int> Enterprise::subtreeOf(int deptIndex) const {
  std::vector<int> result = {deptIndex};
  for (std::size_t i = 0; i < result.size(); ++i) {
    const int kp = depts[static_cast<std::size_t>(result[i])].kp;
    for (std::size_t j = 0; j < depts.size(); ++j) {
      if (depts[j].owner == kp) result.push_back(static_cast<int>(j));
    }
  }
  return result;
}

int Enterprise::depthBelow(int deptIndex, int top) const {
  int depth = 0;
  // Counts steps up the owner chain until top is reached, or until owner 0 turns the index into
  // -1. Example: a section under a shop under the production division, with top 0 (the root),
  // gives 3.
  for (int i = deptIndex; i != top && i >= 0; i = depts[static_cast<std::size_t>(i)].owner - 1) ++depth;
  return depth;
}

// The builder is a temporary, so the rvalue-qualified build() can move its enterprise out.
Enterprise buildEnterprise(const DemoOptions& options, Random& rnd) {
  return DemoBuilder(options, rnd).build();
}

}  // namespace schema::detail
