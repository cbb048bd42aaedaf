#pragma once
// The demo's code books as data: jobs, the small named books, pay systems, allowances, the
// tariff grids, the yearly hour norms and the Russian names employees are made of.
#include <string>
#include <utility>
#include <vector>

namespace schema::detail {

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

const std::vector<Job>& jobs();
// Throws for a code that is not in jobs().
const Job& job(int kd);

struct Named {
  int code;
  const char* name;
};

extern const std::vector<Named> kCategories;
extern const std::vector<Named> kConditions;
extern const std::vector<Named> kRegimes;
// Kinds of activity: the upper levels 101..104 and the kinds below them.
extern const std::vector<Named> kActivities;
// (upper level, kind) pairs; 255 marks an upper level itself.
extern const std::vector<std::pair<int, int>> kActivityLevels;
// The upper level of a kind of activity, 104 for a kind without one.
int upperActivity(int vd);
extern const std::vector<Named> kFinancing;
extern const std::vector<Named> kManagementLevels;
extern const std::vector<Named> kGrids;
extern const std::vector<Named> kWorkplaces;
extern const std::vector<Named> kComments;
extern const std::vector<Named> kMovements;
// Kinds of employment, all of pay list 1.
extern const std::vector<Named> kEmploymentKinds;

struct LeaveReason {
  int kod;
  const char* name;
  int pr;
};
extern const std::vector<LeaveReason> kLeaveReasons;

struct PaySystem {
  int k;
  const char* name;
  int kod, knu;
};
extern const std::vector<PaySystem> kPaySystems;

struct AllowanceType {
  int kod, knu, fcls;
  const char* name;
  int prc;     // 0 percent, 1 amount
  int lo, hi;  // range of the value
};
extern const std::vector<AllowanceType> kAllowances;

// Tariff grids: NN 1 and 2 for salaries and hourly tariffs, NN 3 for salaries only.
// PRI 2 holds the rates in force from R on, PRI 1 the rates before.
double gridRate(int nn, int opl, int upperVd, int pri, int grade);

// Working hours of a year.
int yearlyNorm(int year);

// Russian names: surnames in the masculine form; the feminine adds "а" (or -ая for -ий).
extern const std::vector<const char*> kSurnames;
struct GivenName {
  const char* name;
  const char* patronymicMale;
  const char* patronymicFemale;
};
extern const std::vector<GivenName> kMaleNames;
extern const std::vector<const char*> kFemaleNames;
std::string feminine(const std::string& surname);

}  // namespace schema::detail
