/*
 * Builds and prints the staffing form Т-3 for the arrangement screen. readArrangementT3 reads the
 * screen's list with all headers and open rows, turns each position header into a form line with
 * its salary and allowances, attaches the occupying employees to their header, and fills the form
 * with department, title and allowance-kind names. printArrangement runs that read in a payroll
 * transaction, adds the organisation's name and OKPO, writes a workbook under a fresh report path
 * and then presents it. A failure is reported and nothing is presented.
 */
#include "arrangement/arrangement_print.h"

#include <QDate>
#include <map>
#include <tuple>

#include "arrangement/line_store.h"
#include "codes/code_books.h"
#include "common/failure.h"
#include "data/unit_of_work.h"
#include "staffing/allowance_store.h"
#include "staffing/t3_form.h"
#include "workbook/workbook.h"

namespace qz::arrangement {
namespace {

// Strips blanks only, so the indentation of a department's name under its ancestors is dropped; an
// all-blank name gives an empty string.
std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return std::string(s.substr(first, last - first + 1));
}

}  // namespace

staffing::T3Form readArrangementT3(db::Attachment& att, db::Transaction& tx, const ListParams& shown, db::Date date) {
  // What the screen shows at its date, with every position of it: headers without a free rate too,
  // both headers and employees, nothing closed.
  ListParams p = shown;
  p.headers = true;
  p.closed = false;
  p.rowFilter = 0;
  std::vector<ListLine> lines = readArrangement(att, tx, p);

  std::vector<staffing::T3Source> sources;
  std::vector<std::pair<int32_t, std::string>> departments, titles;
  std::map<int, std::string> kindNames;
  std::map<std::tuple<int32_t, int32_t, int32_t>, std::size_t> positionOf;
  for (ListLine& line : lines) {
    const ArrangementRow& r = line.row;
    if (r.isPositionHeader()) {
      // A department is added only when the owner changes from the previous header's, so only
      // consecutive headers of one department share an entry.
      if (departments.empty() || departments.back().first != r.owner)
        departments.emplace_back(r.owner, trimmed(line.deptName));
      titles.emplace_back(r.kd, std::string(line.positionName));
      // Keyed by OWNER, KD and NKD so that the occupation rows below can find their header's form
      // line.
      positionOf[{r.owner, r.kd, r.nkd}] = sources.size();
      staffing::T3Source& s = sources.emplace_back();
      s.department = r.owner;
      s.kd = r.kd;
      // RZ is carried only for KTHT 2 rows and is 0 for every other list type.
      s.rz = r.ktht == 2 ? r.rz : 0;
      s.opl = r.opl;
      s.units = r.stv;
      s.rate = r.okl;
      for (const staffing::Allowance& a : staffing::lineAllowances(att, tx, {r.unsd, r.kp, r.nkd, r.kd, r.dto})) {
        // A percentage allowance is taken of the header's salary: OKL 20000 with a value of 15
        // gives 3000.
        const double amount = a.kind == staffing::kAllowanceAmount ? a.value : r.okl * a.value / 100;
        s.allowances.push_back({{a.kod, a.knu}, amount});
        // The key packs KOD and KNU so that key / 256 and key % 256 give them back when KNU is
        // below 256; names are looked up once per distinct kind, further down.
        kindNames.try_emplace(a.kod * 256 + a.knu, std::string());
      }
    } else if (r.isOccupation()) {
      const auto at = positionOf.find({r.owner, r.kd, r.nkd});
      // An occupation whose header is not among the lines read has no form line and is skipped.
      if (at == positionOf.end()) continue;
      readLineDetails(att, tx, line, date);
      // The holder's name and tab number come from readLineDetails, so it must run before this
      // line.
      sources[at->second].holders.push_back({line.employeeName, line.tn, line.row.stv});
    }
  }
  staffing::T3Form form;
  form.date = date;
  const QDate today = QDate::currentDate();
  form.compiled = db::Date::fromYmd(today.year(), today.month(), today.day());
  form.withHolders = true;
  // Positions without units are headers only: no staff to print.
  std::erase_if(sources, [](const staffing::T3Source& s) { return s.units <= 0; });
  for (auto& [key, name] : kindNames) name = codes::allowanceTypeName(att, tx, key / 256, key % 256);
  staffing::fillT3Form(form, sources, departments, titles, {kindNames.begin(), kindNames.end()});
  return form;
}

void printArrangement(const ScreenContext& ctx, const ListParams& params, QWidget* parent) {
  (void)parent;
  const QDate today = QDate::currentDate();
  // For the latest state, the printed date is the host's working date, or today when that date is
  // past kLastEntryDate.
  const db::Date date = params.date == kLatestState
                            ? entryDate(ctx->workDate, db::Date::fromYmd(today.year(), today.month(), today.day()))
                            : params.date;
  QString path;
  try {
    staffing::T3Form form = readIn(ctx.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
      return readArrangementT3(att, tx, params, params.date);
    });
    form.date = date;
    form.organisation = ctx.text(ctx->N);
    form.okpo = ctx.text(ctx->OKPO);
    path = workbook::freshReportPath(workbook::reportFolder(), staffing::t3Stem(date));
    staffing::writeT3Workbook(form, path);
  } catch (const std::exception&) {
    reportCurrentFailure();
    return;
  }
  workbook::presentReport(path);
}

}  // namespace qz::arrangement
