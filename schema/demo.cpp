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
//
// demo_code_books: the code books as data; demo_enterprise: the model and its builder;
// demo_payroll_writer, demo_personnel_writer: one writer per database.
#include <stdexcept>
#include <string>

#include "schema/demo_enterprise.h"
#include "schema/demo_writers.h"
#include "schema/schema.h"

namespace schema {

void generateDemo(db::Attachment& payroll, db::Attachment& system, db::Attachment& personnel,
                  const DemoOptions& options) {
  (void)system;  // the host registers its sessions itself; the demo leaves the registry empty
  if (options.employees < 1 || options.employees > kMaxDemoEmployees) {
    throw std::invalid_argument("Число сотрудников демонстрационной базы должно быть от 1 до " +
                                std::to_string(kMaxDemoEmployees));
  }
  // One stream for everything, in this order: the same options give the same data.
  detail::Random rnd(options.seed);
  const detail::Enterprise enterprise = detail::buildEnterprise(options, rnd);
  detail::writePayroll(payroll, enterprise, options, rnd);
  detail::writePersonnel(personnel, enterprise, rnd);
}

}  // namespace schema
