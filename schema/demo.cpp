// Demo enterprise, generated from a seed (std::mt19937 with our own mappings, so every
// standard library gives the same data). R is the reference date (default 1 Dec 2026).
//
// - OTZKPN: a machine-building plant in four levels (plant, divisions, offices and shops,
//   shop sections); main shops grow with the employee count. Employees and former
//   employees with Russian names. One bureau abolished (KTD 101, OTZRUC2, ZPKOMU).
// - OTZHTR, both lists: position headers (NS 0, STV = free units) and places (NS > 0) with
//   versions for creation, hires, departures, the indexation of 1 Jan R-2, the applied
//   document of 1 Oct R-1 in the repair shop (VID 5, superseded ARH 11) and raises in
//   year R; superseded ARH 1, current 0, a few 98. Vacancies, vacated places (KP 0),
//   supernumerary positions, replacements at Z 1, positions abolished in R-1, and long
//   unused ones without staffing units for the archive transfer. Grades 1..20, a few 0.
//   OTZHTRUN, OTZKPHT and OTZNAD go with them.
// - KDHTRO with KDSDJS/KDSDJZ: the same positions as movements 1, 11, 21, 26, 111, 121
//   and 312 with closing links; UNSD and UND from UNSD_GEN and UND_GEN.
// - ZPLS and ZPLSPRO for every month of year R up to R, ZPLSDT, ZPLSN, ZPSTAG, ZPKPR.
// - Indexation documents: one applied (with OTIZKDR, ZPINDOZ), one open dated R.
// - Code books, tariff grids, OTZYYNRM, SPUUK (UU 3 = R), VERBASQZ, ZPPASP/1/2, SPCONST,
//   CONSTH, and ZPCLIENTS for the given user.
// - Personnel: KDRKPN (IDKBU = KP with its bytes exchanged), KDRT2OB, KDRT2DVG, KDRHTR,
//   with a few deliberate inconsistencies (no assignment, status 1, another category).
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "schema/schema.h"
#include "text/win1251.h"

namespace schema {
namespace {

using db::Date;
using db::Value;

// ---------------------------------------------------------------------------------------
// Random numbers: the engine is fixed by the standard; the distributions are not,
// so the mappings are ours.

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  uint32_t next() { return static_cast<uint32_t>(engine_()); }
  // 0 <= result < n
  int below(int n) { return n <= 1 ? 0 : static_cast<int>((uint64_t{next()} * static_cast<uint64_t>(n)) >> 32); }
  // lo <= result <= hi
  int between(int lo, int hi) { return hi <= lo ? lo : lo + below(hi - lo + 1); }
  bool percent(int p) { return below(100) < p; }
  bool perMille(int p) { return below(1000) < p; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(below(static_cast<int>(v.size())))];
  }

 private:
  std::mt19937 engine_;
};

// ---------------------------------------------------------------------------------------
// Dates. Date{} (day 0) stands for "no date" and is written as NULL.

Date ymd(int y, int m, int d) {
  return Date::fromYmd(y, m, d);
}
int yearOf(Date d) {
  int y, m, dd;
  d.toYmd(y, m, dd);
  return y;
}
Date plusDays(Date d, int n) {
  return Date{d.days + n};
}
Date firstOfMonth(Date d) {
  int y, m, dd;
  d.toYmd(y, m, dd);
  return ymd(y, m, 1);
}
Date nextMonth(Date d) {
  int y, m, dd;
  d.toYmd(y, m, dd);
  return m == 12 ? ymd(y + 1, 1, 1) : ymd(y, m + 1, 1);
}
Date lastOfMonth(Date d) {
  return plusDays(nextMonth(d), -1);
}
bool isSet(Date d) {
  return d.days != 0;
}
Value dv(Date d) {
  return isSet(d) ? Value(d) : Value();
}
Date later(Date a, Date b) {
  return a.days < b.days ? b : a;
}
Date randomDate(Random& rnd, Date lo, Date hi) {
  return hi.days <= lo.days ? lo : Date{rnd.between(lo.days, hi.days)};
}
// An order date: staffing orders are mostly dated on the first of a month.
Date orderDate(Random& rnd, Date lo, Date hi) {
  Date d = randomDate(rnd, lo, hi);
  if (rnd.percent(60)) {
    Date first = firstOfMonth(d);
    if (first.days >= lo.days) d = first;
  }
  return d;
}

double roundTo(double v, int decimals) {
  const double f = std::pow(10.0, decimals);
  return std::round(v * f) / f;
}

// Payroll codes are 16-bit in the binary records; the personnel database stores them with
// their two bytes exchanged.
int exchangeBytes(int kp) {
  return ((kp & 0xFF) << 8) | ((kp >> 8) & 0xFF);
}

std::string firstLetter(const std::string& utf8) {
  if (utf8.empty()) return {};
  const auto lead = static_cast<unsigned char>(utf8[0]);
  const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return utf8.substr(0, len);
}

// ---------------------------------------------------------------------------------------
// Writing rows: one prepared INSERT per table, values bound by position.

class Inserter {
 public:
  Inserter(db::Attachment& att, db::Transaction& tx, const std::string& table, const std::vector<std::string>& columns)
      : tx_(tx), st_(att.prepare(sqlFor(table, columns))), width_(columns.size()) {}

  void row(std::initializer_list<Value> values) { row(values.begin(), values.size()); }
  void row(const std::vector<Value>& values) { row(values.data(), values.size()); }

 private:
  void row(const Value* values, std::size_t count) {
    if (count != width_) throw std::logic_error("demo row of wrong width for " + st_.sql());
    for (std::size_t i = 0; i < count; ++i) st_.setAt(i, values[i]);
    st_.execute(tx_);
  }
  static std::string sqlFor(const std::string& table, const std::vector<std::string>& columns) {
    std::string names, params;
    for (const auto& c : columns) {
      names += (names.empty() ? "" : ",") + c;
      params += (params.empty() ? ":" : ",:") + c;
    }
    return "insert into " + table + " (" + names + ") values (" + params + ")";
  }
  db::Transaction& tx_;
  db::Statement& st_;
  std::size_t width_;
};

// Reserves `count` consecutive values of a generator; returns the value before the first.
int64_t reserveKeys(db::Attachment& att, db::Transaction& tx, const std::string& generator, int64_t count) {
  auto& st = att.prepare("select gen_id(" + generator + ", cast(:STEP as bigint)) from rdb$database");
  st.set("STEP", Value(static_cast<long long>(count)));
  const auto row = st.fetchOne(tx);
  if (!row) throw std::runtime_error("generator " + generator + " gave no value");
  return (*row)[0].toInt() - count;
}

// ---------------------------------------------------------------------------------------
// Code books.

struct Job {
  int kd;
  const char* name;
  int kat;         // category: 1 manager, 2 professional, 3 clerk, 4 worker
  int pr;          // staffing list: 1 staff, 2 workers
  int opl;         // pay system
  int rzLo, rzHi;  // grade range
  int maxPlaces;   // places of one position
  int okpdtr;      // 0: no classifier code
};

const std::vector<Job>& jobs() {
  static const std::vector<Job> list = {
      {101, "Генеральный директор", 1, 1, 1, 20, 20, 1, 21300},
      {102, "Заместитель генерального директора", 1, 1, 1, 19, 19, 2, 21303},
      {103, "Главный бухгалтер", 1, 1, 1, 19, 19, 1, 21305},
      {104, "Главный инженер", 1, 1, 1, 19, 19, 1, 21310},
      {105, "Начальник отдела", 1, 1, 1, 15, 17, 1, 24680},
      {106, "Начальник цеха", 1, 1, 1, 17, 18, 1, 24865},
      {107, "Заместитель начальника цеха", 1, 1, 1, 16, 16, 1, 24867},
      {108, "Мастер участка", 1, 1, 1, 13, 14, 1, 23796},
      {109, "Старший мастер", 1, 1, 1, 15, 15, 1, 25080},
      {110, "Начальник бюро", 1, 1, 1, 14, 14, 1, 24450},
      {111, "Заведующий складом", 1, 1, 1, 11, 12, 1, 22378},
      {112, "Заведующий производством (шеф-повар)", 1, 1, 1, 12, 12, 1, 22343},
      {201, "Бухгалтер", 2, 1, 1, 10, 11, 3, 20336},
      {202, "Ведущий бухгалтер", 2, 1, 1, 12, 12, 2, 20337},
      {203, "Экономист", 2, 1, 1, 10, 12, 3, 27728},
      {204, "Инженер-технолог", 2, 1, 1, 11, 13, 3, 22854},
      {205, "Инженер-конструктор", 2, 1, 1, 11, 13, 3, 22491},
      {206, "Специалист по кадрам", 2, 1, 1, 10, 11, 2, 26488},
      {207, "Юрисконсульт", 2, 1, 1, 11, 12, 2, 27542},
      {208, "Инженер по охране труда", 2, 1, 1, 11, 12, 2, 22788},
      {209, "Инженер-программист", 2, 1, 6, 12, 13, 3, 22824},
      {210, "Экономист по труду", 2, 1, 1, 10, 12, 2, 27755},
      {211, "Нормировщик", 2, 1, 1, 9, 10, 2, 25040},
      {212, "Инженер-энергетик", 2, 1, 1, 11, 12, 2, 22827},
      {213, "Врач-терапевт", 2, 1, 6, 12, 13, 1, 20463},
      {214, "Фельдшер", 2, 1, 6, 9, 10, 2, 27075},
      {215, "Инженер по снабжению", 2, 1, 1, 10, 11, 2, 22810},
      {216, "Менеджер по продажам", 2, 1, 1, 10, 12, 3, 24060},
      {301, "Секретарь руководителя", 3, 1, 1, 7, 8, 1, 26353},
      {302, "Делопроизводитель", 3, 1, 1, 5, 6, 2, 21299},
      {303, "Кассир", 3, 1, 1, 6, 7, 1, 23369},
      {304, "Табельщик", 3, 1, 4, 5, 6, 1, 27118},
      {305, "Кладовщик", 3, 1, 1, 5, 6, 3, 13249},
      {306, "Диспетчер", 3, 1, 1, 7, 8, 2, 21222},
      {307, "Архивариус", 3, 1, 4, 5, 5, 1, 0},
      {401, "Токарь", 4, 2, 2, 2, 6, 6, 19149},
      {402, "Фрезеровщик", 4, 2, 2, 2, 6, 5, 19479},
      {403, "Слесарь механосборочных работ", 4, 2, 2, 2, 6, 6, 18466},
      {404, "Слесарь-ремонтник", 4, 2, 2, 3, 6, 5, 18559},
      {405, "Электромонтер по ремонту и обслуживанию электрооборудования", 4, 2, 2, 3, 6, 4, 19861},
      {406, "Электрогазосварщик", 4, 2, 2, 3, 6, 3, 19756},
      {407, "Шлифовщик", 4, 2, 2, 2, 5, 4, 19630},
      {408, "Сверловщик", 4, 2, 2, 2, 4, 3, 18217},
      {409, "Контролер станочных и слесарных работ", 4, 2, 2, 3, 5, 3, 12968},
      {410, "Водитель автомобиля", 4, 2, 2, 4, 5, 5, 11442},
      {411, "Водитель погрузчика", 4, 2, 2, 3, 4, 3, 11453},
      {412, "Формовщик машинной формовки", 4, 2, 2, 2, 5, 5, 18074},
      {413, "Плавильщик металла и сплавов", 4, 2, 2, 3, 6, 3, 16967},
      {414, "Стерженщик машинной формовки", 4, 2, 2, 2, 4, 4, 18798},
      {415, "Машинист крана (крановщик)", 4, 2, 2, 3, 5, 3, 13790},
      {416, "Стропальщик", 4, 2, 2, 2, 4, 3, 18897},
      {417, "Грузчик", 4, 2, 1, 2, 2, 4, 11453},
      {418, "Уборщик производственных помещений", 4, 2, 1, 1, 2, 3, 19258},
      {419, "Повар", 4, 2, 1, 3, 5, 3, 16675},
      {420, "Кухонный рабочий", 4, 2, 1, 1, 2, 2, 13413},
      {421, "Оператор котельной", 4, 2, 2, 3, 5, 4, 15643},
      {422, "Слесарь-инструментальщик", 4, 2, 2, 3, 6, 4, 18452},
      {423, "Наладчик станков и манипуляторов с программным управлением", 4, 2, 2, 4, 6, 2, 14989},
      {424, "Сторож (вахтер)", 4, 2, 1, 1, 2, 4, 0},
      {425, "Оператор станков с программным управлением", 4, 2, 2, 3, 6, 4, 16045},
  };
  return list;
}

const Job& job(int kd) {
  for (const auto& j : jobs()) {
    if (j.kd == kd) return j;
  }
  throw std::logic_error("no demo job " + std::to_string(kd));
}

struct Named {
  int code;
  const char* name;
};

const std::vector<Named> kCategories = {{1, "Руководитель"}, {2, "Специалист"}, {3, "Служащий"}, {4, "Рабочий"}};
const std::vector<Named> kConditions = {
    {1, "Нормальные"}, {2, "Вредные (класс 3.1)"}, {3, "Вредные (класс 3.2)"}, {4, "Тяжелые"}, {5, "Особо вредные"}};
const std::vector<Named> kRegimes = {{1, "Пятидневная неделя, 8 часов"},
                                     {2, "Сменный график 2/2"},
                                     {3, "Шестидневная неделя"},
                                     {4, "Неполный рабочий день"},
                                     {5, "Суммированный учет рабочего времени"}};
// Kinds of activity: the upper levels 101..104 and the kinds below them.
const std::vector<Named> kActivities = {{1, "Механообработка"},
                                        {2, "Сборка и монтаж"},
                                        {3, "Литейное производство"},
                                        {4, "Ремонт оборудования"},
                                        {5, "Энергообеспечение"},
                                        {6, "Транспортное обслуживание"},
                                        {7, "Общественное питание"},
                                        {8, "Медицинское обслуживание"},
                                        {9, "Управление предприятием"},
                                        {101, "Основное произв-во"},
                                        {102, "Вспомог. произв-во"},
                                        {103, "Непром. сфера"},
                                        {104, "Прочие"}};
const std::vector<std::pair<int, int>> kActivityLevels = {{101, 255}, {102, 255}, {103, 255}, {104, 255}, {101, 1},
                                                          {101, 2},   {101, 3},   {102, 4},   {102, 5},   {102, 6},
                                                          {103, 7},   {103, 8},   {104, 9}};
int upperActivity(int vd) {
  for (const auto& [k1, k2] : kActivityLevels) {
    if (k2 == vd) return k1;
  }
  return 104;
}
const std::vector<Named> kFinancing = {
    {1, "Собственные средства"}, {2, "Федеральный бюджет"}, {3, "Внебюджетные фонды"}, {4, "Целевое финансирование"}};
const std::vector<Named> kManagementLevels = {{1, "Высшее звено управления"},
                                              {2, "Среднее звено управления"},
                                              {3, "Низшее звено управления"},
                                              {4, "Исполнители"}};
const std::vector<Named> kGrids = {
    {1, "Единая тарифная сетка"}, {2, "Тарифная сетка рабочих"}, {3, "Сетка должностных окладов"}};
const std::vector<Named> kWorkplaces = {{1, "Станочный парк цеха"},
                                        {2, "Сборочная линия"},
                                        {3, "Офисное помещение"},
                                        {4, "Складское помещение"},
                                        {5, "Передвижное рабочее место"}};
const std::vector<Named> kComments = {{1, "Временная должность"},
                                      {2, "Совмещение профессий"},
                                      {3, "По согласованию с профкомом"},
                                      {4, "Введена приказом директора"},
                                      {5, "Резерв на период отпуска по уходу"}};
const std::vector<Named> kMovements = {{1, "Ввод подразделения"},
                                       {11, "Ввод должности"},
                                       {20, "Ввод начальных данных"},
                                       {21, "Прием на работу"},
                                       {22, "Перевод на другую работу"},
                                       {23, "Изменение условий труда"},
                                       {24, "Совмещение должностей"},
                                       {26, "Индексация"},
                                       {101, "Упразднение подразделения"},
                                       {111, "Упразднение должности"},
                                       {121, "Увольнение"},
                                       {122, "Перевод в другое подразделение"},
                                       {312, "Удаление вакансии"}};

struct PaySystem {
  int k;
  const char* name;
  int kod, knu;
};
const std::vector<PaySystem> kPaySystems = {
    {1, "Оклад", 1, 1},          {2, "Часовая тарифная ставка", 1, 2}, {3, "Сдельная оплата", 1, 3},
    {4, "Оклад по часам", 1, 4}, {5, "Договорная оплата", 1, 5},       {6, "Оклад по сетке", 1, 6}};

struct AllowanceType {
  int kod, knu, fcls;
  const char* name;
  int prc;     // 0 percent, 1 amount
  int lo, hi;  // range of the value
};
const std::vector<AllowanceType> kAllowances = {
    {1, 10, 0, "Доплата за вредные условия труда", 0, 4, 12},
    {1, 11, 0, "Надбавка за выслугу лет", 0, 5, 30},
    {1, 12, 0, "Доплата за совмещение профессий", 0, 10, 50},
    {1, 13, 0, "Надбавка за классность", 0, 10, 25},
    {1, 14, 0, "Персональная надбавка", 1, 2000, 15000},
    {1, 15, 0, "Доплата за работу в ночное время", 0, 20, 40},
    {1, 16, 0, "Доплата за руководство бригадой", 1, 1500, 6000},
    {2, 20, 1, "Премия ежемесячная", 0, 10, 40},
};

// Tariff grids: NN 1 and 2 for salaries and hourly tariffs, NN 3 for salaries only.
// PRI 2 holds the rates in force from R on, PRI 1 the rates before.
double gridRate(int nn, int opl, int upperVd, int pri, int grade) {
  const bool tariff = opl == 2;
  double base = tariff ? 112.0 * std::pow(1.118, grade - 1) : 21000.0 * std::pow(1.105, grade - 1);
  base *= upperVd == 102 ? 0.96 : upperVd == 103 ? 0.92 : 1.0;
  if (nn == 2) base *= 1.05;
  if (nn == 3) base *= 1.02;
  if (pri == 2) base *= 1.065;
  return tariff ? roundTo(base, 2) : roundTo(base, -2);
}

int yearlyNorm(int year) {
  static const int variation[] = {6, 3, 9, 0, 4, 7, 1, 5, 8, 2};
  return 1966 + variation[year % 10];
}

// Russian names: surnames in the masculine form; the feminine adds "а" (or -ая for -ий).
const std::vector<const char*> kSurnames = {
    "Иванов",     "Смирнов",    "Кузнецов",   "Попов",       "Васильев",   "Петров",    "Соколов",   "Михайлов",
    "Новиков",    "Федоров",    "Морозов",    "Волков",      "Алексеев",   "Лебедев",   "Семенов",   "Егоров",
    "Павлов",     "Козлов",     "Степанов",   "Николаев",    "Орлов",      "Андреев",   "Макаров",   "Никитин",
    "Захаров",    "Зайцев",     "Соловьев",   "Борисов",     "Яковлев",    "Григорьев", "Романов",   "Воробьев",
    "Сергеев",    "Кузьмин",    "Фролов",     "Александров", "Дмитриев",   "Королев",   "Гусев",     "Киселев",
    "Ильин",      "Максимов",   "Поляков",    "Сорокин",     "Виноградов", "Ковалев",   "Белов",     "Медведев",
    "Антонов",    "Тарасов",    "Жуков",      "Баранов",     "Филиппов",   "Комаров",   "Давыдов",   "Беляев",
    "Герасимов",  "Богданов",   "Осипов",     "Сидоров",     "Матвеев",    "Титов",     "Марков",    "Миронов",
    "Крылов",     "Куликов",    "Карпов",     "Власов",      "Мельников",  "Денисов",   "Гаврилов",  "Тихонов",
    "Казаков",    "Афанасьев",  "Данилов",    "Савельев",    "Тимофеев",   "Фомин",     "Чернов",    "Абрамов",
    "Мартынов",   "Ефимов",     "Федотов",    "Щербаков",    "Назаров",    "Калинин",   "Исаев",     "Чернышев",
    "Быков",      "Маслов",     "Родионов",   "Коновалов",   "Лазарев",    "Воронин",   "Климов",    "Филатов",
    "Пономарев",  "Голубев",    "Кудрявцев",  "Прохоров",    "Наумов",     "Потапов",   "Журавлев",  "Овчинников",
    "Трофимов",   "Леонов",     "Соболев",    "Ермаков",     "Колесников", "Гончаров",  "Емельянов", "Никифоров",
    "Грачев",     "Котов",      "Гришин",     "Ефремов",     "Архипов",    "Громов",    "Кириллов",  "Малышев",
    "Панов",      "Моисеев",    "Румянцев",   "Акимов",      "Кондратьев", "Бирюков",   "Горбунов",  "Анисимов",
    "Еремин",     "Тихомиров",  "Галкин",     "Лукьянов",    "Михеев",     "Скворцов",  "Юдин",      "Белоусов",
    "Нестеров",   "Симонов",    "Прокофьев",  "Харитонов",   "Князев",     "Цветков",   "Левин",     "Митрофанов",
    "Воронов",    "Аксенов",    "Софронов",   "Мальцев",     "Логинов",    "Горшков",   "Савин",     "Краснов",
    "Майоров",    "Демидов",    "Елисеев",    "Рыбаков",     "Сафонов",    "Плотников", "Демин",     "Хохлов",
    "Жданов",     "Руденко",    "Шевченко",   "Бондаренко",  "Черных",     "Ткаченко",  "Кравченко", "Белых",
    "Островский", "Покровский", "Вишневский", "Зарецкий"};
struct GivenName {
  const char* name;
  const char* patronymicMale;
  const char* patronymicFemale;
};
const std::vector<GivenName> kMaleNames = {{"Александр", "Александрович", "Александровна"},
                                           {"Алексей", "Алексеевич", "Алексеевна"},
                                           {"Андрей", "Андреевич", "Андреевна"},
                                           {"Сергей", "Сергеевич", "Сергеевна"},
                                           {"Дмитрий", "Дмитриевич", "Дмитриевна"},
                                           {"Владимир", "Владимирович", "Владимировна"},
                                           {"Николай", "Николаевич", "Николаевна"},
                                           {"Иван", "Иванович", "Ивановна"},
                                           {"Михаил", "Михайлович", "Михайловна"},
                                           {"Евгений", "Евгеньевич", "Евгеньевна"},
                                           {"Юрий", "Юрьевич", "Юрьевна"},
                                           {"Виктор", "Викторович", "Викторовна"},
                                           {"Павел", "Павлович", "Павловна"},
                                           {"Олег", "Олегович", "Олеговна"},
                                           {"Игорь", "Игоревич", "Игоревна"},
                                           {"Анатолий", "Анатольевич", "Анатольевна"},
                                           {"Геннадий", "Геннадьевич", "Геннадьевна"},
                                           {"Василий", "Васильевич", "Васильевна"},
                                           {"Петр", "Петрович", "Петровна"},
                                           {"Роман", "Романович", "Романовна"},
                                           {"Константин", "Константинович", "Константиновна"},
                                           {"Валерий", "Валерьевич", "Валерьевна"},
                                           {"Борис", "Борисович", "Борисовна"},
                                           {"Григорий", "Григорьевич", "Григорьевна"},
                                           {"Максим", "Максимович", "Максимовна"},
                                           {"Артем", "Артемович", "Артемовна"},
                                           {"Денис", "Денисович", "Денисовна"},
                                           {"Илья", "Ильич", "Ильинична"},
                                           {"Степан", "Степанович", "Степановна"},
                                           {"Федор", "Федорович", "Федоровна"}};
const std::vector<const char*> kFemaleNames = {
    "Елена",  "Ольга",     "Наталья",   "Татьяна", "Ирина",     "Светлана", "Анна",   "Мария",  "Марина",  "Людмила",
    "Галина", "Валентина", "Надежда",   "Юлия",    "Екатерина", "Оксана",   "Любовь", "Вера",   "Нина",    "Лариса",
    "Алла",   "Дарья",     "Анастасия", "Ксения",  "Евгения",   "Виктория", "Софья",  "Полина", "Зинаида", "Тамара"};

std::string feminine(const std::string& surname) {
  auto ends = [&](const std::string& tail) {
    return surname.size() >= tail.size() && surname.compare(surname.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (ends("ий")) return surname.substr(0, surname.size() - std::string("ий").size()) + "ая";
  if (ends("ов") || ends("ев") || ends("ин")) return surname + "а";
  return surname;  // -енко, -ых keep their form
}

// ---------------------------------------------------------------------------------------
// The model of the enterprise, built in memory before anything is written.

enum class DeptKind { Root, Division, Office, Shop, Section, AuxShop, Store, Social, Abolished };

struct Dept {
  int kp = 0, owner = 0, level = 0, division = 0, shopNo = 0;
  std::string sname, fname;
  DeptKind kind = DeptKind::Office;
  int head = 0;           // job of the head position, 0 for none
  std::vector<int> pool;  // jobs of the other positions
  int weight = 0;         // share of the employees
  int vd = 9, ut = 1, rr = 1, iff = 1, cotz = 26, mst = 3;
  Date founded;
  int quota = 0;
  bool ordered = false;  // positions carry a display order NN
};

struct Person {
  int kp = 0, tn = 0, owner = 0;
  std::string sname, fname;
  Date hired, left;  // left: no date while employed
  bool current = false;
};

struct Holder {
  int person = 0;  // index in persons
  Date from, to;   // to: no date while holding the place
  double stv = 1.0;
  Date raise;                   // individual raise, if any
  Date leaveFrom, leaveTo;      // parental leave of the holder (a replacement holds Z 1)
  std::vector<int> allowances;  // indexes in kAllowances
  std::vector<int> allowanceValues;
};

struct Place {
  int ns = 0, z = 0;
  std::vector<Holder> holders;  // in time order
};

struct Version {
  Date fd;
  int kp = 0;
  double stv = 0, okl = 0;
  int arh = 0, vid = 0, kdht = 0;
  Date fdu;
  std::string np;
  bool fromIndexation = false;
};

struct Position {
  int dept = 0, pr = 1, nkd = 0, nn = 0, lineNo = 0;
  int kd = 0, kat = 0, opl = 1, rz = 0;
  int ut = 1, rr = 1, vd = 9, iff = 1, kzu = 4, kurc = 0, cotz = 26, kpvz = 1, chz = 0, vzz = 9;
  int ts = 1, mst = 0, ktpd = 1, svht = 0;
  Date created, abolished;
  bool longUnused = false, arh98 = false, indexedI2 = false;
  double vacantUnits = 0;
  std::string comment, np;
  std::vector<Place> places;
  std::vector<int> headerAllowances;
  std::vector<int> headerAllowanceValues;
  // built from the above
  std::vector<Version> header;
  std::vector<std::vector<Version>> placeVersions;
};

// One row of the arrangement, with local numbers for UNSD until the generator is drawn.
struct ArrRow {
  int owner = 0, kd = 0, nkd = 0, kp = 0;
  Date dto;
  int ktd = 0, unsd = 0;
  int nn = 0, ktht = 0;
  double okl = 0, stv = 0;
  int kat = 0, rz = 0, opl = 0, kut = 0, krr = 0, ktpd = 0;
  std::string nmdd, primd;
  int ktdk = 0, unsdk = 0;
  Date dtok;
  int vd = 0, iff = 0, cotz = 0, kpvz = 0, chz = 0, vzz = 0, kzu = 0, kurc = 0;
  Date dtps, fdpsk;
  int prps = -1, kodpr = 0, ts = 0, mst = 0;
  int order = 0;  // local order (KDSDJZ) number, 0 when the row has no order line
  std::string motive;
  const Holder* holder = nullptr;  // the row that carries the holder's allowances
};

struct Order {
  int ktd = 0;
  Date dtv;
  std::string nd, komm;
};

class DemoBuilder {
 public:
  explicit DemoBuilder(const DemoOptions& options)
      : opt_(options),
        rnd_(options.seed),
        r_(options.referenceDate),
        year_(yearOf(options.referenceDate)),
        i1_(ymd(year_ - 2, 1, 1)),
        i2_(ymd(year_ - 1, 10, 1)),
        cutoff_(ymd(year_ - 2, 1, 1)) {}

  void build();
  void writePayroll(db::Attachment& att);
  void writePersonnel(db::Attachment& att);

 private:
  // building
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

  const DemoOptions& opt_;
  Random rnd_;
  const Date r_;
  const int year_;
  const Date i1_, i2_, cutoff_;

  std::vector<Dept> depts_;
  std::vector<Person> persons_;
  std::vector<Position> positions_;
  std::vector<ArrRow> arr_;
  std::vector<Order> orders_;
  std::map<std::pair<int, int>, int> orderIndex_;             // (ktd, day) -> order
  std::map<std::pair<std::string, int>, int> orderCounters_;  // (suffix, year) -> last number
  int kdhtCounter_ = 0;
  int personKpBase_ = 0;
  int repairShop_ = -1;  // department of the applied indexation document
  int firstShop_ = -1;   // department of the open document and of the user
  int abolishedDept_ = -1;
  Date abolishedDeptDate_;
  std::vector<int> subtreeOf(int deptIndex) const;
  int depthBelow(int deptIndex, int top) const;
};

int DemoBuilder::addDept(int owner, DeptKind kind, const std::string& sname, const std::string& fname, int head,
                         std::vector<int> pool, int weight) {
  Dept d;
  d.kp = static_cast<int>(depts_.size()) + 1;
  d.owner = owner;
  d.kind = kind;
  d.sname = text::utf8Left(sname, 40);
  d.fname = fname.empty() ? sname : fname;
  d.head = head;
  d.pool = std::move(pool);
  d.weight = weight;
  if (owner > 0) {
    const Dept& parent = depts_[static_cast<std::size_t>(owner - 1)];
    d.level = parent.level + 1;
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
    d.founded = ymd(year_ - 16, 1, 1);
  }
  d.ordered = rnd_.percent(50);
  depts_.push_back(std::move(d));
  return depts_.back().kp;
}

void DemoBuilder::buildDepartments() {
  const int root = addDept(0, DeptKind::Root, "АО «Приречный машзавод»",
                           "Акционерное общество «Приречный машиностроительный завод»", 101, {102, 102, 104, 301}, 4);
  depts_[0].vd = 9;
  const int admin = addDept(root, DeptKind::Division, "Заводоуправление", "", 0, {}, 0);
  depts_[admin - 1].cotz = 26;
  const int production = addDept(root, DeptKind::Division, "Основное производство", "", 0, {}, 0);
  auto& prodDiv = depts_[production - 1];
  prodDiv.cotz = 20;
  prodDiv.vd = 1;
  prodDiv.rr = 2;
  prodDiv.mst = 1;
  const int auxiliary = addDept(root, DeptKind::Division, "Вспомогательное производство", "", 0, {}, 0);
  auto& auxDiv = depts_[auxiliary - 1];
  auxDiv.cotz = 23;
  auxDiv.vd = 4;
  auxDiv.rr = 1;
  auxDiv.mst = 1;
  const int social = addDept(root, DeptKind::Division, "Социальная сфера", "", 0, {}, 0);
  auto& socDiv = depts_[social - 1];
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
    for (const auto& d : depts_) {
      if (d.sname == "Отдел главного технолога") owner = d.kp;
    }
    abolishedDept_ = addDept(owner, DeptKind::Abolished, "Бюро технической документации", "", 0, {}, 0) - 1;
    abolishedDeptDate_ = ymd(year_ - 1, 3, 31);
  }

  // Main production grows with the number of employees.
  const int fixedDepts = 40;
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
    const int kind = (s - 1) % 3;
    const std::string name = std::string(shopKinds[kind]) + " №" + std::to_string(s);
    const int shop = addDept(production, DeptKind::Shop, name, "", 106, {107, 109, 204, 211, 304, 306}, 5);
    auto& sd = depts_[shop - 1];
    sd.shopNo = s;
    sd.vd = kind + 1;
    sd.ut = kind == 2 ? 3 : 2;
    if (firstShop_ < 0) firstShop_ = shop - 1;
    const auto& list = sections[static_cast<std::size_t>(kind)];
    const int count = std::min<int>(static_cast<int>(list.size()), 2 + rnd_.below(static_cast<int>(list.size()) - 1));
    for (int k = 0; k < count; ++k) {
      const int section = addDept(shop, DeptKind::Section, list[static_cast<std::size_t>(k)].first,
                                  name + ". " + list[static_cast<std::size_t>(k)].first, 108,
                                  list[static_cast<std::size_t>(k)].second, 14);
      if (kind == 2) depts_[section - 1].ut = 2 + rnd_.below(4);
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
    depts_[shop - 1].vd = a.vd;
    if (repairShop_ < 0) repairShop_ = shop - 1;
    for (const auto& [sname, pool] : a.sections) {
      const int section = addDept(shop, DeptKind::Section, sname, std::string(a.name) + ". " + sname, 108, pool, 10);
      if (a.vd == 6) depts_[section - 1].mst = 5;
    }
  }
  const int store = addDept(auxiliary, DeptKind::Store, "Центральный склад", "", 111, {305, 305, 417, 411}, 4);
  depts_[store - 1].mst = 4;

  addDept(social, DeptKind::Social, "Столовая", "Столовая заводоуправления", 112, {419, 419, 420, 418}, 5);
  const int health = addDept(social, DeptKind::Social, "Здравпункт", "", 213, {214, 214}, 2);
  depts_[health - 1].vd = 8;
  const int household = addDept(social, DeptKind::Social, "Хозяйственный отдел", "", 105, {418, 418, 424, 424, 417}, 4);
  depts_[household - 1].vd = 9;
  depts_[household - 1].iff = 1;
}

void DemoBuilder::distributeEmployees() {
  long total = 0;
  for (const auto& d : depts_) total += d.weight;
  int given = 0;
  for (auto& d : depts_) {
    d.quota = static_cast<int>(static_cast<long long>(opt_.employees) * d.weight / total);
    given += d.quota;
  }
  for (std::size_t i = 0; given < opt_.employees; i = (i + 1) % depts_.size()) {
    if (depts_[i].weight > 0) {
      ++depts_[i].quota;
      ++given;
    }
  }
  // Codes of employees follow those of the departments, from the next thousand on.
  personKpBase_ = (static_cast<int>(depts_.size()) / 1000 + 1) * 1000;
}

int DemoBuilder::newPerson(int owner, Date hired, Date left) {
  Person p;
  p.kp = personKpBase_ + static_cast<int>(persons_.size()) + 1;
  p.owner = owner;
  p.hired = hired;
  p.left = left;
  p.current = !isSet(left);
  const bool female = rnd_.percent(45);
  const std::string surname = kSurnames[static_cast<std::size_t>(rnd_.below(static_cast<int>(kSurnames.size())))];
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
  persons_.push_back(std::move(p));
  return static_cast<int>(persons_.size()) - 1;
}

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
  p.kzu = j.kat == 1 ? (j.kd <= 104 ? 1 : j.kd <= 107 ? 2 : 3) : 4;
  p.kurc = rnd_.percent(20) ? rnd_.between(1, 3) : 0;
  p.cotz = d.cotz;
  p.kpvz = d.division > 0 ? depts_[static_cast<std::size_t>(d.division - 1)].kp : 0;
  p.chz = d.shopNo;
  p.vzz = d.vd;
  p.ts = p.opl == 2 ? 2 : p.opl == 6 ? 3 : 1;
  p.mst = j.kat == 4 ? d.mst : 3;
  p.ktpd = kd == 424 ? 3 : 1;
  p.created = orderDate(rnd_, d.founded, plusDays(r_, -240));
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
  auto scaled = [&](double v, double f) { return tariff ? roundTo(v * f, 2) : roundTo(v * f, 0); };
  const bool hasI1 = p.created.days < i1_.days;
  const bool hasI2 = p.indexedI2 && p.created.days < i2_.days;
  if (hasI2 && d.days < i2_.days) okl = scaled(okl, 1.0 / 1.06);
  if (hasI1 && d.days < i1_.days) okl = scaled(okl, 1.0 / 1.08);
  return okl;
}

// Places of one position: `occupied` current holders (the quota), `vacancies` free units.
void DemoBuilder::fillPlaces(Position& p, int occupied, int vacancies, int& remaining) {
  const Dept& d = depts_[static_cast<std::size_t>(p.dept)];
  const Job& j = job(p.kd);
  const Date latestHire = plusDays(r_, -20);
  int ns = 0;
  for (int k = 0; k < occupied && remaining > 0; ++k) {
    Place place;
    place.ns = ++ns;
    Holder h;
    h.stv = (j.kat != 4 && j.kat != 1 && rnd_.percent(6)) ? 0.5 : 1.0;
    // Some places had a holder before the current one.
    Date earliest = p.created;
    if (rnd_.percent(15) && latestHire.days - p.created.days > 500) {
      Holder before;
      before.from = rnd_.percent(50) ? p.created : orderDate(rnd_, p.created, plusDays(p.created, 200));
      before.to = randomDate(rnd_, plusDays(before.from, 120), plusDays(latestHire, -200));
      before.stv = h.stv;
      before.person = newPerson(d.kp, before.from, before.to);
      place.holders.push_back(before);
      earliest = plusDays(before.to, 1);
    }
    h.from = rnd_.percent(30) && place.holders.empty() ? p.created : orderDate(rnd_, earliest, latestHire);
    h.person = newPerson(d.kp, h.from, Date{});
    if (rnd_.percent(8) && h.from.days < plusDays(r_, -120).days) {
      const Date lo = later(plusDays(h.from, 30), ymd(year_, 2, 1));
      if (lo.days < plusDays(r_, -15).days) h.raise = orderDate(rnd_, lo, plusDays(r_, -15));
    }
    if (rnd_.percent(22)) {
      const int n = rnd_.percent(30) ? 2 : 1;
      for (int a = 0; a < n; ++a) {
        const int type = rnd_.below(static_cast<int>(kAllowances.size()));
        if (std::find(h.allowances.begin(), h.allowances.end(), type) != h.allowances.end()) continue;
        h.allowances.push_back(type);
        h.allowanceValues.push_back(rnd_.between(kAllowances[static_cast<std::size_t>(type)].lo,
                                                 kAllowances[static_cast<std::size_t>(type)].hi));
      }
    }
    --remaining;
    // An employee on parental leave, replaced by another one at Z 1.
    const bool replaced = remaining > 0 && rnd_.perMille(12) && h.from.days < plusDays(r_, -500).days;
    if (replaced) {
      h.leaveFrom = orderDate(rnd_, later(plusDays(h.from, 365), plusDays(r_, -700)), plusDays(r_, -60));
      h.leaveTo = plusDays(h.leaveFrom, 3 * 365);
    }
    place.holders.push_back(h);
    p.places.push_back(place);
    if (replaced) {
      Place sub;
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

void DemoBuilder::buildPositions(int deptIndex) {
  Dept& d = depts_[static_cast<std::size_t>(deptIndex)];
  if (d.kind == DeptKind::Division || d.kind == DeptKind::Abolished) return;
  int nkd[3] = {0, 0, 0};
  int order = 0;
  std::map<int, int> lines;  // job -> arrangement line numbers used
  auto add = [&](Position&& p) {
    p.nkd = ++nkd[p.pr];
    p.nn = d.ordered ? ++order : 0;
    p.lineNo = ++lines[p.kd];
    p.indexedI2 = !p.longUnused &&
                  (deptIndex == repairShop_ || depts_[static_cast<std::size_t>(deptIndex)].owner == repairShop_ + 1);
    positions_.push_back(std::move(p));
  };
  int remaining = d.quota;
  if (d.head > 0) {
    Position p = newPosition(d, d.head, job(d.head).pr);
    p.created = d.founded;
    const bool vacantHead = remaining == 0 || rnd_.percent(6);
    fillPlaces(p, vacantHead ? 0 : 1, vacantHead ? 1 : 0, remaining);
    add(std::move(p));
  }
  while (remaining > 0) {
    const int kd = rnd_.pick(d.pool);
    const Job& j = job(kd);
    Position p = newPosition(d, kd, j.pr);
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
  if (d.pool.empty()) return;
  // A position still waiting for its first employee.
  if (rnd_.percent(8)) {
    Position p = newPosition(d, rnd_.pick(d.pool), 0);
    p.pr = job(p.kd).pr;
    fillPlaces(p, 0, rnd_.between(1, 2), remaining);
    add(std::move(p));
  }
  // A position abolished last year; its holders had left before.
  if (rnd_.percent(8)) {
    Position p = newPosition(d, rnd_.pick(d.pool), 0);
    p.pr = job(p.kd).pr;
    p.created = orderDate(rnd_, d.founded, ymd(year_ - 3, 6, 30));
    p.abolished = orderDate(rnd_, ymd(year_ - 1, 2, 1), ymd(year_ - 1, 12, 1));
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
    p.vacantUnits = n == 0 ? 1 : 0;
    add(std::move(p));
  }
  // Long unused: abolished years before the archive's cut-off date, no staffing units.
  const bool forced = d.kind == DeptKind::Office && (d.sname == "Отдел сбыта" || d.sname == "Канцелярия");
  if (forced || rnd_.percent(4)) {
    Position p = newPosition(d, rnd_.pick(d.pool), 0);
    p.pr = job(p.kd).pr;
    p.longUnused = true;
    p.created = orderDate(rnd_, later(d.founded, ymd(year_ - 14, 1, 1)), ymd(year_ - 11, 6, 1));
    p.abolished = orderDate(rnd_, ymd(year_ - 8, 1, 1), ymd(year_ - 5, 12, 1));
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
  const bool hasI1 = !p.longUnused && p.created.days < i1_.days && activeAt(i1_);
  const bool hasI2 = p.indexedI2 && p.created.days < i2_.days && activeAt(i2_);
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
  if (hasI1) dates.push_back(i1_);
  if (hasI2) dates.push_back(i2_);
  for (std::size_t k = 0; k < dates.size(); ++k) {
    Version v;
    v.fd = dates[k];
    v.okl = oklAt(p, v.fd);
    v.stv = std::max(0.0, units - placedAt(v.fd));
    v.fromIndexation = k > 0;
    v.vid = v.fromIndexation ? 5 : 0;
    v.kdht = v.fromIndexation ? p.header.back().kdht : newKdht();
    v.np = v.fromIndexation ? (v.fd == i2_ ? "IND-1" : "ИНД") : p.np;
    p.header.push_back(v);
  }
  p.header.back().stv = std::max(0.0, units - placedAt(r_));

  // Place versions: every change of holder, the indexations and raises.
  for (const auto& pl : p.places) {
    std::set<int> days;
    for (const auto& h : pl.holders) {
      days.insert(h.from.days);
      if (isSet(h.to)) days.insert(h.to.days);
      if (isSet(h.raise)) days.insert(h.raise.days);
    }
    const int first = *days.begin();
    if (hasI1 && first < i1_.days) days.insert(i1_.days);
    if (hasI2 && first < i2_.days) days.insert(i2_.days);
    std::vector<Version> versions;
    for (int day : days) {
      const Date d{day};
      Version v;
      v.fd = d;
      const Holder* in = nullptr;
      bool holderEvent = false;
      for (const auto& h : pl.holders) {
        if (h.from.days <= day && (!isSet(h.to) || day < h.to.days)) in = &h;
        if (h.from.days == day || h.to.days == day || h.raise.days == day) holderEvent = true;
      }
      v.kp = in ? persons_[static_cast<std::size_t>(in->person)].kp : 0;
      v.stv = in ? in->stv : pl.holders.front().stv;
      v.okl = oklAt(p, d);
      if (in && isSet(in->raise) && in->raise.days <= day) v.okl = roundTo(v.okl * 1.1, p.opl == 2 ? 2 : 0);
      v.fromIndexation = !holderEvent;
      v.vid = v.fromIndexation ? 5 : 0;
      v.kdht = v.fromIndexation && !versions.empty() ? versions.back().kdht : newKdht();
      v.np = v.fromIndexation ? (d == i2_ ? "IND-1" : "ИНД") : std::to_string(rnd_.between(1, 400)) + "-к";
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
        vs[k].arh = vs[k + 1].fromIndexation && vs[k + 1].fd == i2_ ? 11 : 1;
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

std::string DemoBuilder::orderNumber(const char* suffix, Date d) {
  const int n = ++orderCounters_[{suffix, yearOf(d)}];
  return std::to_string(n) + suffix;
}

int DemoBuilder::orderFor(int ktd, Date d, const char* suffix, const char* komm) {
  const auto key = std::make_pair(ktd, d.days);
  if (auto it = orderIndex_.find(key); it != orderIndex_.end()) return it->second;
  Order o;
  o.ktd = ktd;
  o.dtv = d;
  o.nd = ktd == 26 ? "IND-1" : orderNumber(suffix, d);
  o.komm = komm;
  orders_.push_back(o);
  const int index = static_cast<int>(orders_.size());
  orderIndex_[key] = index;
  return index;
}

void DemoBuilder::buildArrangement() {
  int unsd = 0;
  std::vector<Date> earliest(depts_.size());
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
    a.owner = depts_[static_cast<std::size_t>(p.dept)].kp;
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

  for (const auto& p : positions_) {
    if (p.longUnused) continue;
    note(p.dept, p.created);
    // Position header: creation, indexations, abolition.
    double units = p.vacantUnits;
    for (const auto& pl : p.places) units += pl.holders.front().stv;
    std::size_t last = arr_.size();
    for (const auto& v : p.header) {
      ArrRow a = base(p);
      a.dto = v.fd;
      a.ktd = v.fromIndexation ? 26 : 11;
      a.unsd = ++unsd;
      a.okl = v.okl;
      a.stv = units;
      if (!v.fromIndexation) a.order = orderFor(11, v.fd, "-шр", "О введении должностей в штатное расписание");
      if (v.fromIndexation && v.fd == i2_) a.order = orderFor(26, v.fd, "", "Об индексации окладов и тарифных ставок");
      if (v.fromIndexation) closeWith(arr_[last], a);
      last = arr_.size();
      arr_.push_back(a);
    }
    if (isSet(p.abolished)) {
      ArrRow a = arr_[last];
      a.dto = p.abolished;
      a.ktd = 111;
      a.unsd = ++unsd;
      a.order = orderFor(111, p.abolished, "-шр", "Об упразднении должностей");
      closeWith(arr_[last], a);
      closeWith(a, a);
      arr_.push_back(a);
    }
    // Occupations: hire, indexations and raises, departure.
    for (std::size_t pi = 0; pi < p.places.size(); ++pi) {
      const auto& versions = p.placeVersions[pi];
      for (const auto& h : p.places[pi].holders) {
        const Person& person = persons_[static_cast<std::size_t>(h.person)];
        std::size_t open = arr_.size();
        for (const auto& v : versions) {
          if (v.kp != person.kp) continue;
          ArrRow a = base(p);
          a.kp = person.kp;
          a.dto = v.fd;
          a.unsd = ++unsd;
          a.okl = v.okl;
          a.stv = h.stv;
          if (v.fd == h.from) {
            a.ktd = 21;
            a.order = orderFor(21, v.fd, "-к", "О приеме на работу");
          } else {
            a.ktd = 26;
            if (v.fd == i2_) a.order = orderFor(26, v.fd, "", "Об индексации окладов и тарифных ставок");
            if (v.fd == h.raise) a.order = orderFor(23, v.fd, "-лс", "Об изменении должностных окладов");
            closeWith(arr_[open], a);
          }
          open = arr_.size();
          arr_.push_back(a);
        }
        if (open == arr_.size()) continue;
        if (isSet(h.leaveFrom)) {
          ArrRow& a = arr_[open];
          a.kodpr = 1;
          a.prps = 0;
          a.dtps = h.leaveFrom;
          a.fdpsk = h.leaveTo;
          a.nmdd = "Отпуск по уходу за ребенком";
        }
        arr_[open].holder = &h;
        if (isSet(h.to)) {
          ArrRow a = arr_[open];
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
          closeWith(arr_[open], a);
          arr_.push_back(a);
        }
      }
    }
  }
  // Vacancies deleted before anybody took them.
  for (std::size_t di = 0; di < depts_.size(); ++di) {
    const Dept& d = depts_[di];
    if (d.pool.empty() || !(d.kind == DeptKind::Office ? di % 7 == 5 : rnd_.percent(3))) continue;
    Position p = newPosition(d, rnd_.pick(d.pool), job(d.pool.front()).pr);
    p.pr = job(p.kd).pr;
    int line = 0;
    for (const auto& q : positions_) {
      if (q.dept == p.dept && q.kd == p.kd) line = std::max(line, q.lineNo);
    }
    for (const auto& a : arr_) {
      if (a.owner == d.kp && a.kd == p.kd) line = std::max(line, a.nkd);
    }
    p.lineNo = line + 1;
    ArrRow a = base(p);
    a.dto = orderDate(rnd_, ymd(year_ - 1, 1, 1), plusDays(r_, -30));
    a.ktd = 312;
    a.unsd = ++unsd;
    a.okl = oklAt(p, a.dto);
    a.stv = 1;
    a.order = orderFor(11, a.dto, "-шр", "О введении должностей в штатное расписание");
    note(p.dept, a.dto);
    arr_.push_back(a);
  }

  // Department headers, one day before the department's earliest row (the subtree's for
  // departments without positions of their own).
  for (std::size_t di = depts_.size(); di-- > 0;) {
    const Dept& d = depts_[di];
    if (d.owner > 0 && isSet(earliest[di])) {
      auto& parent = earliest[static_cast<std::size_t>(d.owner - 1)];
      if (!isSet(parent) || earliest[di].days < parent.days) parent = earliest[di];
    }
  }
  for (std::size_t di = 0; di < depts_.size(); ++di) {
    const Dept& d = depts_[di];
    ArrRow a;
    a.owner = d.kp;
    a.dto = isSet(earliest[di]) ? plusDays(earliest[di], -1) : d.founded;
    a.ktd = 1;
    a.unsd = ++unsd;
    a.primd = d.sname;
    const std::size_t at = arr_.size();
    arr_.push_back(a);
    if (static_cast<int>(di) == abolishedDept_) {
      ArrRow b = a;
      b.dto = abolishedDeptDate_;
      b.ktd = 101;
      b.unsd = ++unsd;
      b.order = orderFor(101, b.dto, "-шр", "Об изменении структуры предприятия");
      closeWith(arr_[at], b);
      closeWith(b, b);
      arr_.push_back(b);
    }
  }
}

void DemoBuilder::assignTabNumbers() {
  std::vector<int> order(persons_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return persons_[static_cast<std::size_t>(a)].hired.days < persons_[static_cast<std::size_t>(b)].hired.days;
  });
  int tn = 1000;
  for (int i : order) {
    tn += rnd_.percent(85) ? 1 : rnd_.between(2, 4);
    persons_[static_cast<std::size_t>(i)].tn = tn;
  }
}

void DemoBuilder::build() {
  buildDepartments();
  distributeEmployees();
  for (std::size_t i = 0; i < depts_.size(); ++i) buildPositions(static_cast<int>(i));
  for (auto& p : positions_) buildVersions(p);
  assignTabNumbers();
  buildArrangement();
}

std::vector<int> DemoBuilder::subtreeOf(int deptIndex) const {
  std::vector<int> result = {deptIndex};
  for (std::size_t i = 0; i < result.size(); ++i) {
    const int kp = depts_[static_cast<std::size_t>(result[i])].kp;
    for (std::size_t j = 0; j < depts_.size(); ++j) {
      if (depts_[j].owner == kp) result.push_back(static_cast<int>(j));
    }
  }
  return result;
}

int DemoBuilder::depthBelow(int deptIndex, int top) const {
  int depth = 0;
  for (int i = deptIndex; i != top && i >= 0; i = depts_[static_cast<std::size_t>(i)].owner - 1) ++depth;
  return depth;
}

// ---------------------------------------------------------------------------------------
// Writing the payroll database.

void DemoBuilder::writePayroll(db::Attachment& att) {
  db::Transaction tx(att);
  auto named = [&](const char* table, const std::vector<Named>& rows) {
    Inserter ins(att, tx, table, {"K", "N"});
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
    Inserter ins(att, tx, "OTZVDI", {"K1", "K2"});
    for (const auto& [k1, k2] : kActivityLevels) ins.row({k1, k2});
  }
  {
    Inserter ins(att, tx, "OTZMSTN", {"MST", "N"});
    for (const auto& r : kWorkplaces) ins.row({r.code, r.name});
  }
  {
    Inserter ins(att, tx, "OTZPRDL", {"KOD", "N", "PR"});
    ins.row({1, "Отпуск по уходу за ребенком до 1,5 лет", 0});
    ins.row({2, "Отпуск по уходу за ребенком до 3 лет", 0});
    ins.row({3, "Отпуск по беременности и родам", 1});
  }
  {
    Inserter ins(att, tx, "KDSD", {"KTD", "NMS"});
    for (const auto& r : kMovements) ins.row({r.code, r.name});
  }
  {
    Inserter ins(att, tx, "ZPKOP", {"K", "N", "KOD", "KNU"});
    for (const auto& r : kPaySystems) ins.row({r.k, r.name, r.kod, r.knu});
  }
  {
    Inserter ins(att, tx, "ZPKNUS", {"KOD", "KNU", "FCLS", "N"});
    for (const auto& r : kAllowances) ins.row({r.kod, r.knu, r.fcls, r.name});
  }
  {
    Inserter ins(att, tx, "ZPKPV", {"PR", "K", "N"});
    ins.row({1, 1, "Основное место работы"});
    ins.row({1, 2, "Внутреннее совместительство"});
    ins.row({1, 3, "Внешнее совместительство"});
  }
  {
    Inserter kd(att, tx, "ZPKD", {"D", "N"});
    Inserter diap(att, tx, "OTZDIAP", {"DOL", "RAZN", "RAZK"});
    Inserter tab(att, tx, "OTZTAB", {"D", "K"});
    for (const auto& j : jobs()) {
      kd.row({j.kd, j.name});
      diap.row({j.kd, j.rzLo, j.rzHi});
      if (j.okpdtr > 0) tab.row({j.kd, j.okpdtr});
    }
  }
  {
    Inserter ins(att, tx, "ZPCOT", {"K", "N", "COTZ", "KPVZ", "CHZ", "VZZ"});
    int k = 0;
    for (const auto& d : depts_) {
      if (d.level != 1 && !(d.level == 2 && d.kind == DeptKind::Shop)) continue;
      ins.row({++k, "Затраты: " + d.sname, d.cotz, d.division > 0 ? d.division : d.kp, d.shopNo, d.vd});
    }
  }
  {
    std::vector<std::string> columns = {"NN", "OPL", "VD", "PRI", "NM"};
    for (int grade = 1; grade <= 20; ++grade) columns.push_back((grade < 10 ? "OKL0" : "OKL") + std::to_string(grade));
    Inserter ins(att, tx, "OTZITRS", columns);
    // Upper levels for the indexation list, the kinds below them for the salary "by grid".
    std::vector<int> kinds = {101, 102, 103};
    for (const auto& a : kActivities) {
      if (a.code < 101) kinds.push_back(a.code);
    }
    for (const auto& g : kGrids) {
      for (int opl : {1, 2}) {
        if (g.code == 3 && opl == 2) continue;
        for (int vd : kinds) {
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
    Inserter ins(att, tx, "OTZYYNRM", {"YY", "NORM"});
    for (int y = year_ - 16; y <= year_ + 4; ++y) ins.row({y - 1980, static_cast<double>(yearlyNorm(y))});
  }

  // Organisation tree.
  {
    Inserter kpn(att, tx, "OTZKPN", {"KP", "OWNER", "TN", "DEPTUP", "SNAME", "FNAME"});
    Inserter nkp(att, tx, "OTZNKP", {"KP", "OWNER"});
    Inserter ruc(att, tx, "OTZRUC", {"OWNER", "OKP", "VD", "IFF"});
    for (const auto& d : depts_) {
      kpn.row({d.kp, d.owner, 0, d.level >= 2 ? d.division : 0, d.sname, d.fname});
      nkp.row({d.kp, d.owner});
      ruc.row({d.kp, d.kp, d.vd, d.iff});
    }
    for (const auto& p : persons_) {
      const Dept& d = depts_[static_cast<std::size_t>(p.owner - 1)];
      kpn.row({p.kp, p.owner, p.tn, d.division, p.sname, p.fname});
    }
    const Dept& gone = depts_[static_cast<std::size_t>(abolishedDept_)];
    Inserter(att, tx, "OTZRUC2", {"KP", "PRZ"}).row({gone.kp, 1});
    Inserter(att, tx, "ZPKOMU", {"KP"}).row({gone.kp});
  }

  // Staffing table.
  {
    Inserter htr(att, tx, "OTZHTR", {"OWNER", "PR",  "NKD", "NS",  "Z",    "FD",   "KD",   "KAT",  "STV",      "OKL",
                                     "OKL1",  "UT",  "RR",  "VD",  "IFF",  "FDV",  "FDU",  "RZ",   "KP",       "HR",
                                     "ARH",   "VID", "YY",  "NP",  "VR",   "KSD",  "NN",   "KDHT", "COMMENTS", "COTZ",
                                     "KPVZ",  "CHZ", "VZZ", "OPL", "SVHT", "UTCH", "PRIM", "KZU",  "KURC"});
    Inserter un(att, tx, "OTZHTRUN", {"KDHT", "OWNER", "PR", "NKD", "NS", "Z", "FD"});
    Inserter link(att, tx, "OTZKPHT", {"KP", "OWNER", "PR", "NKD", "NS", "Z", "FD"});
    Inserter nad(att, tx, "OTZNAD", {"OWNER", "PR", "NKD", "NS", "Z", "FD", "KOD", "KNU", "PRC", "SUMMA", "PRH"});
    for (const auto& p : positions_) {
      const int owner = depts_[static_cast<std::size_t>(p.dept)].kp;
      auto write = [&](const Version& v, int ns, int z) {
        const Value utch = v.vid == 0 && !p.comment.empty() && ns == 0 ? Value(p.comment) : Value();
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
        if (!v.fromIndexation && v.kdht > 0) un.row({v.kdht, owner, p.pr, p.nkd, ns, z, v.fd});
        if (v.kp > 0) link.row({v.kp, owner, p.pr, p.nkd, ns, z, v.fd});
      };
      for (std::size_t k = 0; k < p.header.size(); ++k) {
        const Version& v = p.header[k];
        write(v, 0, 0);
        for (std::size_t a = 0; a < p.headerAllowances.size(); ++a) {
          const auto& t = kAllowances[static_cast<std::size_t>(p.headerAllowances[a])];
          nad.row({owner, p.pr, p.nkd, 0, 0, v.fd, t.kod, t.knu, t.prc, static_cast<double>(p.headerAllowanceValues[a]),
                   k + 1 == p.header.size() ? 0 : 1});
        }
      }
      for (std::size_t pi = 0; pi < p.places.size(); ++pi) {
        for (const auto& v : p.placeVersions[pi]) write(v, p.places[pi].ns, p.places[pi].z);
      }
    }
  }

  // Arrangement with its orders; UNSD and UND come from the generators.
  {
    const int64_t unsdBase = reserveKeys(att, tx, "UNSD_GEN", static_cast<int64_t>(arr_.size()));
    const int64_t undBase = reserveKeys(att, tx, "UND_GEN", static_cast<int64_t>(orders_.size()));
    auto unsdOf = [&](int local) { return local > 0 ? Value(static_cast<long long>(unsdBase + local)) : Value(); };
    Inserter kdh(att, tx, "KDHTRO",
                 {"OWNER", "KD",   "NKD", "KP",   "DTO",  "KTD",   "UNSD", "PPZ",   "NN",    "KTHT",  "OKL", "OKL1",
                  "FOT",   "NADV", "STV", "STV1", "KAT",  "RZ",    "RZ1",  "OPL",   "KUT",   "KVR",   "KPZ", "KHR",
                  "KRT",   "KRR",  "KVD", "KTPD", "NMDD", "PRIMD", "KTDK", "UNSDK", "DTOK",  "VD",    "IFF", "COTZ",
                  "KPVZ",  "CHZ",  "VZZ", "KZU",  "KURC", "DTPS",  "PRPS", "TS",    "KODPR", "FDPSK", "MST"});
    Inserter js(att, tx, "KDSDJS", {"UNSD", "KTD", "UND", "KSD", "KP", "DTO", "MOTIV"});
    Inserter jz(att, tx, "KDSDJZ", {"UND", "KTD", "DTV", "STD", "ND", "RPR", "KOMM", "KOMM2", "MDOL", "MFIO"});
    Inserter nad(att, tx, "OTZNAD", {"OWNER", "PR", "NKD", "NS", "Z", "FD", "KOD", "KNU", "PRC", "SUMMA", "PRH"});
    const Person* director = nullptr;
    for (const auto& p : positions_) {
      if (p.kd == 101 && !p.places.empty())
        director = &persons_[static_cast<std::size_t>(p.places[0].holders.back().person)];
    }
    for (std::size_t k = 0; k < orders_.size(); ++k) {
      const Order& o = orders_[k];
      jz.row({static_cast<long long>(undBase + static_cast<int64_t>(k) + 1), o.ktd, o.dtv, 1, o.nd, 0, o.komm, Value(),
              "Генеральный директор", director ? Value(director->sname) : Value()});
    }
    for (const auto& a : arr_) {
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
      if (a.order > 0) {
        js.row({unsd, a.ktd, static_cast<long long>(undBase + a.order), 0, a.kp, a.dto,
                a.motive.empty() ? Value() : Value(a.motive)});
      }
      if (a.holder && !a.holder->allowances.empty()) {
        for (std::size_t k = 0; k < a.holder->allowances.size(); ++k) {
          const auto& t = kAllowances[static_cast<std::size_t>(a.holder->allowances[k])];
          nad.row({unsd, a.kp, a.nkd, 0, a.kd, a.dto, t.kod, t.knu, t.prc,
                   static_cast<double>(a.holder->allowanceValues[k]), 0});
        }
      }
    }
  }

  // Payroll accounts of year R up to the month of R.
  {
    // The monthly accounts and their dated detail share their columns.
    const std::vector<std::string> accountColumns = {"KP",    "FD",   "DOL",   "KAT",   "OKL",  "TAR",  "AW",   "PR",
                                                     "KNP",   "NGR",  "NTAB",  "OTP",   "UW",   "TN",   "OPL",  "BSDS",
                                                     "BSDSS", "BSKS", "BSKSS", "PERI1", "SUM1", "FDK",  "FDO",  "FDT",
                                                     "FDZ",   "COTZ", "CHZ",   "KPVZ",  "VZZ",  "BSDK", "BSKK", "EZZ"};
    Inserter ls(att, tx, "ZPLS", accountColumns);
    Inserter lsdt(att, tx, "ZPLSDT", accountColumns);
    Inserter pro(att, tx, "ZPLSPRO", {"KP", "FD", "PERC5", "PERC3", "SUM4", "PERI1", "SUM1"});
    Inserter lsn(att, tx, "ZPLSN", {"KP", "FD", "KOD", "KNU", "PR", "SUMMA"});
    Inserter stag(att, tx, "ZPSTAG", {"KP", "FD", "FD1", "FD2", "FD3", "FD4", "FD5"});
    const Date firstMonth = ymd(year_, 1, 1);
    const Date lastMonth = firstOfMonth(r_);
    const double monthlyHours = yearlyNorm(year_) / 12.0;
    for (const auto& p : positions_) {
      const int owner = depts_[static_cast<std::size_t>(p.dept)].kp;
      for (std::size_t pi = 0; pi < p.places.size(); ++pi) {
        const auto& versions = p.placeVersions[pi];
        for (const auto& h : p.places[pi].holders) {
          const Person& person = persons_[static_cast<std::size_t>(h.person)];
          auto account = [&](Inserter& ins, Date fd, const Version& v, bool leaving) {
            const bool tariff = p.opl == 2;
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
          auto inForce = [&](Date d) -> const Version* {
            const Version* found = nullptr;
            for (const auto& v : versions) {
              if (v.fd.days <= d.days && v.kp == person.kp) found = &v;
            }
            return found;
          };
          for (const auto& v : versions) {
            if (v.kp == person.kp) account(lsdt, v.fd, v, false);
          }
          if (isSet(h.to)) stag.row({person.kp, h.to, Value(), Value(), Value(), Value(), Value()});
          for (Date m = firstMonth; m.days <= lastMonth.days; m = nextMonth(m)) {
            if (h.from.days > lastOfMonth(m).days || (isSet(h.to) && h.to.days < m.days)) continue;
            const Version* v = inForce(later(m, h.from));
            if (!v) continue;
            const bool leaving = isSet(h.to) && h.to.days <= lastOfMonth(m).days;
            account(ls, m, *v, leaving);
            double accrual = p.opl == 2 ? v->okl * monthlyHours * h.stv : v->okl * h.stv;
            for (std::size_t k = 0; k < h.allowances.size(); ++k) {
              const auto& t = kAllowances[static_cast<std::size_t>(h.allowances[k])];
              const double value = h.allowanceValues[k];
              lsn.row({person.kp, m, t.kod, t.knu, t.prc, value});
              accrual += t.prc == 1 ? value : roundTo(v->okl * (p.opl == 2 ? monthlyHours : 1.0) * value / 100.0, 2);
            }
            pro.row({person.kp, m, static_cast<double>(p.vd), static_cast<double>(p.ts), roundTo(accrual, 2), owner,
                     h.stv});
          }
        }
      }
    }
  }

  // Indexation documents: the applied one in the repair shop, the open one in the first shop.
  {
    Inserter zi(att, tx, "OTIZTRZI", {"FD", "NT", "UND"});
    Inserter zu(att, tx, "OTIZTRZU",
                {"UND", "KPD", "FD", "NT", "FLZOTZ", "FDU", "NN", "KAT", "OPL1", "Z", "RGSRT", "SBF"});
    Inserter ss(att, tx, "OTIZTRSS",
                {"UND", "OWNER", "PR", "NKD", "NS", "KP", "NOKL", "KERR", "NN", "SOKL", "TN", "UR", "STV", "VD", "OPL",
                 "RZ", "KD", "CBKOR", "DOPZP"});
    Inserter kdr(att, tx, "OTIZKDR",
                 {"FD", "UND", "OWNER", "PR", "NKD", "NS", "KP", "NOKL", "KERR", "NN", "SOKL", "TN", "UR", "STV", "VD",
                  "OPL", "RZ", "KD", "CBKOR"});
    Inserter oz(att, tx, "ZPINDOZ", {"FD", "KP", "FD1", "KOF"});
    Inserter kpr(att, tx, "ZPKPR", {"FD", "KP", "VID", "NP", "PR", "OWNER", "DOL", "OKL"});
    Inserter kprp(att, tx, "ZPKPRP", {"FD", "KP", "VID", "NP", "PR", "OWNER", "DOL", "OKL"});

    struct Doc {
      int und, dept;
      Date fd;
      bool applied;
    };
    const Doc docs[] = {{1, repairShop_, i2_, true}, {2, firstShop_, r_, false}};
    bool transferOrder = false;
    for (const auto& doc : docs) {
      const int kpd = depts_[static_cast<std::size_t>(doc.dept)].kp;
      zi.row({doc.fd, doc.und, doc.und});
      zu.row({doc.und, kpd, doc.fd, doc.und, doc.applied ? 1 : 0, plusDays(doc.fd, -92), 1, "1111", "11", "02", 0,
              "1111111000"});
      const auto members = subtreeOf(doc.dept);
      for (const auto& p : positions_) {
        if (std::find(members.begin(), members.end(), p.dept) == members.end()) continue;
        if (p.longUnused || p.created.days >= doc.fd.days) continue;
        if (isSet(p.abolished) && p.abolished.days <= doc.fd.days) continue;
        const int owner = depts_[static_cast<std::size_t>(p.dept)].kp;
        const int ur = depthBelow(p.dept, doc.dept);
        const int upper = upperActivity(p.vd);
        const int decimals = p.opl == 2 ? 2 : 0;
        auto rates = [&](const Version* before, const Version* after, double& sokl, double& nokl) {
          sokl = before ? before->okl : 0.0;
          if (doc.applied) {
            nokl = after ? after->okl : sokl;
          } else {
            nokl = p.rz > 0 ? roundTo(gridRate(1, p.opl, upper, 2, p.rz), decimals) : 0.0;
          }
        };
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
          const int kerr = p.rz == 0 ? 1 : 0;
          const std::string cb = kerr == 0 ? "10" : "00";
          ss.row({doc.und, owner, p.pr, p.nkd, 0, 0, nokl, kerr, p.nn, sokl, 0, ur, before ? before->stv : 0.0, p.vd,
                  p.opl, p.rz, p.kd, cb, 0});
        }
        // Places: employees and vacated places in force at the document's date.
        for (std::size_t pi = 0; pi < p.places.size(); ++pi) {
          const Place& pl = p.places[pi];
          if (pl.z != 0 && doc.applied) continue;
          const Version* before = versionAt(p.placeVersions[pi], doc.fd, true);
          const Version* after = versionAt(p.placeVersions[pi], doc.fd, false);
          if (!before || before->arh == 4) continue;
          double sokl, nokl;
          rates(before, after, sokl, nokl);
          const int kp = before->kp;
          int tn = 0;
          for (const auto& h : pl.holders) {
            if (persons_[static_cast<std::size_t>(h.person)].kp == kp)
              tn = persons_[static_cast<std::size_t>(h.person)].tn;
          }
          int kerr = p.rz == 0 ? (kp ? 11 : 1) : 0;
          if (!doc.applied && kp && kerr == 0 && !transferOrder) {
            // An unprocessed transfer order after the date stops this employee's change.
            kpr.row({plusDays(doc.fd, 14), kp, 3, "57-п", 0, owner, p.kd, sokl});
            transferOrder = true;
            kerr = 17;
          }
          const std::string cb = kerr != 0 ? "00" : kp ? "11" : "10";
          const bool surcharge = doc.applied && kp && nokl != sokl;
          ss.row({doc.und, owner, p.pr, p.nkd, pl.ns, kp, nokl, kerr, p.nn, sokl, tn, ur, before->stv, p.vd, p.opl,
                  p.rz, p.kd, cb, surcharge ? 1 : 0});
          if (doc.applied && kp) {
            kdr.row({doc.fd, doc.und, owner, p.pr, p.nkd, pl.ns, kp, nokl, kerr, p.nn, sokl, tn, ur, before->stv, p.vd,
                     p.opl, p.rz, p.kd, cb});
          }
          if (surcharge) oz.row({nextMonth(doc.fd), kp, doc.fd, roundTo(1.0 - sokl / nokl, 6)});
        }
      }
    }
    // Processed transfers and salary orders of the past.
    int n = 0;
    for (const auto& person : persons_) {
      if (!person.current || !rnd_.perMille(15)) continue;
      const Date fd = orderDate(rnd_, later(person.hired, ymd(year_ - 2, 1, 1)), plusDays(r_, -40));
      const std::string np = std::to_string(++n) + "-п";
      kpr.row({fd, person.kp, 3, np, 1, person.owner, Value(), Value()});
      kprp.row({fd, person.kp, 8, np, 1, person.owner, Value(), Value()});
    }
  }

  // Constants, passport, user.
  {
    Inserter uu(att, tx, "SPUUK", {"UU", "DT"});
    uu.row({1, ymd(year_, 1, 1)});
    uu.row({2, plusDays(firstOfMonth(r_), -1)});
    uu.row({3, r_});
    Inserter(att, tx, "VERBASQZ", {"IDQZX", "IDCLIENT", "IDKPV"}).row({0, 1, 1});
    Inserter sp(att, tx, "SPCONST", {"IDCONST", "NAME", "CNST"});
    sp.row({"MONOPOL", "", ""});
    sp.row({"DOPUSRMON", "", Value()});
    Inserter ch(att, tx, "CONSTH", {"C_KEY", "C_D", "C_N"});
    ch.row({"OTZKDRS", "1", "Индексация: 1 - по штатному расписанию, 0 - по штатной расстановке"});
    ch.row({"ZPOTZKDR", "1", "Связь зарплаты с кадрами"});

    // The holder of a job, or the first employee when the demo is too small to have one.
    auto holderOf = [&](int kd) -> Value {
      int any = 0;
      for (const auto& p : positions_) {
        for (const auto& pl : p.places) {
          const Person& person = persons_[static_cast<std::size_t>(pl.holders.back().person)];
          if (!person.current) continue;
          if (p.kd == kd) return person.kp;
          if (any == 0) any = person.kp;
        }
      }
      return any;
    };
    Value headOfPersonnel = holderOf(206);
    for (const auto& p : positions_) {
      const Dept& d = depts_[static_cast<std::size_t>(p.dept)];
      if (d.sname != "Отдел кадров" || p.kd != 105 || p.places.empty()) continue;
      const Person& head = persons_[static_cast<std::size_t>(p.places[0].holders.back().person)];
      if (head.current) headOfPersonnel = head.kp;
    }
    Inserter(att, tx, "ZPPASP", {"P", "INN", "GNI", "NASH", "BUH"}).row({1, "6623012345", 6623, 1, holderOf(103)});
    Inserter(att, tx, "ZPPASP1",
             {"P",    "N",   "OGRN", "OKATO", "OKWED",  "OKDP", "OKOGU",  "OKONH",  "OKOPF",  "OKFS",
              "OKPO", "KPP", "RGPF", "RGFSS", "RGFOMS", "RASH", "KASSIR", "ZAMDIR", "NACHOK", "OKTMO"})
        .row({1,          depts_[0].fname, "1026601234567",  "65401000000",   "28.41",
              "2940000",  "4210014",       "14131",          "12267",         "16",
              "00123456", "662301001",     "075-012-003456", "6601000123",    "6600012345",
              1,          holderOf(303),   holderOf(102),    headOfPersonnel, "65701000001"});
    Inserter(
        att, tx, "ZPPASP2",
        {"P", "BSKS", "BSKSS", "BSKK", "NDFLFB", "TRAVM", "PROF", "PERKOP", "DOSTAV", "ESNKOP", "KBU", "USN", "KBUO"})
        .row({1, 20, 1, 70, 13.0, 0.2, 1.0, 0.0, 0.0, 0.0, 1, 0, 0});
    if (!opt_.userName.empty()) {
      Inserter(att, tx, "ZPCLIENTS", {"USR", "DT", "DT1", "DT2", "KP", "KPSEW"})
          .row({text::utf8Left(opt_.userName, 20), r_, firstOfMonth(r_), lastOfMonth(r_),
                depts_[static_cast<std::size_t>(firstShop_)].kp, Value()});
    }
  }
  tx.commit();
}

// ---------------------------------------------------------------------------------------
// The personnel database: persons, status, assignments and the staffing units.

void DemoBuilder::writePersonnel(db::Attachment& att) {
  db::Transaction tx(att);
  Inserter kpn(att, tx, "KDRKPN", {"KP", "IDKBU", "UNSD", "TN", "FIO"});
  Inserter ob(att, tx, "KDRT2OB", {"KP", "PSTS"});
  Inserter dvg(att, tx, "KDRT2DVG", {"UNSD", "KP", "KAT", "KSRZ", "KUT", "KDHT", "CATEG", "OKL"});
  Inserter htr(att, tx, "KDRHTR", {"KDHT", "CATEG", "KUT", "OKL", "RZ"});

  struct Assignment {
    const Position* position;
    const Version* version;
  };
  std::vector<Assignment> current(persons_.size(), {nullptr, nullptr});
  std::map<int, std::pair<const Position*, const Version*>> units;  // KDHT -> latest version carrying it
  for (const auto& p : positions_) {
    auto unit = [&](const Version& v) {
      if (v.kdht > 0) units[v.kdht] = {&p, &v};
    };
    for (const auto& v : p.header) unit(v);
    for (std::size_t pi = 0; pi < p.places.size(); ++pi) {
      for (const auto& v : p.placeVersions[pi]) unit(v);
      const auto& last = p.placeVersions[pi].back();
      if (last.kp == 0) continue;
      for (const auto& h : p.places[pi].holders) {
        if (persons_[static_cast<std::size_t>(h.person)].kp == last.kp && !isSet(h.to)) {
          current[static_cast<std::size_t>(h.person)] = {&p, &last};
        }
      }
    }
  }
  // Personnel codes in order of tab numbers.
  std::vector<int> order(persons_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return persons_[static_cast<std::size_t>(a)].tn < persons_[static_cast<std::size_t>(b)].tn;
  });
  int personnelKp = 0, assignment = 0;
  for (int i : order) {
    const Person& person = persons_[static_cast<std::size_t>(i)];
    const Assignment& a = current[static_cast<std::size_t>(i)];
    ++personnelKp;
    int unsd = 0;
    int status = person.current ? 0 : 2;
    if (a.position) {
      const bool noAssignment = rnd_.perMille(8);
      if (rnd_.perMille(6)) status = 1;
      if (!noAssignment) {
        unsd = ++assignment;
        const Position& p = *a.position;
        const int kat = rnd_.perMille(15) ? (p.kat % 4) + 1 : p.kat;  // a category to be pushed again
        dvg.row({unsd, personnelKp, kat, p.opl, p.ut, a.version->kdht, kat, a.version->okl});
      }
    }
    kpn.row({personnelKp, exchangeBytes(person.kp), unsd, person.tn, person.fname});
    ob.row({personnelKp, status});
  }
  for (const auto& [kdht, pv] : units) {
    const Position& p = *pv.first;
    htr.row({kdht, p.kat, p.ut, pv.second->okl, p.rz});
  }
  tx.commit();
}

}  // namespace

void generateDemo(db::Attachment& payroll, db::Attachment& system, db::Attachment& personnel,
                  const DemoOptions& options) {
  (void)system;  // the host registers its sessions itself; the demo leaves the registry empty
  if (options.employees < 1 || options.employees > kMaxDemoEmployees) {
    throw std::invalid_argument("Число сотрудников демонстрационной базы должно быть от 1 до " +
                                std::to_string(kMaxDemoEmployees));
  }
  DemoBuilder builder(options);
  builder.build();
  builder.writePayroll(payroll);
  builder.writePersonnel(personnel);
}

}  // namespace schema
