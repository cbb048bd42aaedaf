/*
 * Turns the staffing versions in force at a date into the Т-3 staffing form. readT3Form reads the
 * positions, keeps one version per place through versionsInForce, and matches each kept version to
 * its allowances by key. It turns each staff position into a T3Source and hands the sources to
 * fillT3Form, which groups them into lines per department and chooses at most three allowance
 * columns. writeT3Workbook then lays the finished form out on one libxlsxwriter sheet through
 * workbook::Book, and t3Summary condenses it into per-department totals.
 */
#include "staffing/t3_form.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>

#include "codes/code_books.h"
#include "common/day_numbers.h"
#include "forms/date_field.h"
#include "staffing/allowance_store.h"
#include "workbook/workbook.h"

namespace qz::staffing {
namespace {

// The number of table columns; the column-number row, the blank cells of holder rows and the
// widths array all depend on it.
constexpr int kColumns = 10;

// Compares the place key without the owner; versionsInForce checks the owner separately.
bool samePlace(const Position& a, const Position& b) {
  return a.pr == b.pr && a.nkd == b.nkd && a.ns == b.ns && a.z == b.z;
}

// Packs (KOD, KNU) into one map key as KOD*256+KNU, e.g. (3, 5) gives 773; distinct pairs stay
// distinct while KNU is in 0..255.
int kindKey(int kod, int knu) {
  return kod * 256 + knu;
}

std::string dateString(db::Date d) {
  return dateText(d).toStdString();
}

std::string unitsText(double units) {
  return workbook::cellText(units, workbook::ViewColumn::units);
}

}  // namespace

// Walks the rows as consecutive groups of one owner and place. Within a group, the last row dated
// on or before the day and not removed in the journal becomes `latest`. For example, with versions
// dated 10, 20 and 30 and day 25, version 20 is kept, unless its FDU is 25 or earlier, in which
// case the place gives nothing.
std::vector<OwnedPosition> versionsInForce(const std::vector<OwnedPosition>& rows, db::Date date) {
  std::vector<OwnedPosition> out;
  const int32_t day = dayNumberOf(date);
  const OwnedPosition* latest = nullptr;
  // Emits the group's chosen version and resets it for the next group; only the chosen version's
  // FDU decides abolition.
  auto close = [&] {
    if (!latest) return;
    const Position& p = latest->position;
    const bool abolished = p.fdu != 0 && p.fdu <= day;
    if (!abolished) out.push_back(*latest);
    latest = nullptr;
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const OwnedPosition& r = rows[i];
    // A new group starts when the owner or place changes, so the previous group is closed before
    // `r` can become its `latest`.
    if (i > 0 && (rows[i - 1].owner != r.owner || !samePlace(rows[i - 1].position, r.position))) close();
    // A removed or later-dated version leaves `latest` untouched, so the version before it stays
    // in force.
    if (r.position.fd <= day && r.position.arh != kRemovedInJournal) latest = &r;
  }
  // The last group has no following row to trigger its close.
  close();
  return out;
}

// Sums the units of every line of every department; holder rows are not counted.
double T3Form::units() const {
  double sum = 0;
  for (const T3Department& d : departments)
    for (const T3Line& l : d.lines) sum += l.units;
  return sum;
}

double T3Form::total() const {
  double sum = 0;
  for (const T3Department& d : departments)
    for (const T3Line& l : d.lines) sum += l.total;
  return sum;
}

// Looks the kind up among the named columns. An unknown kind goes into column 2 when the rest is
// summed there; otherwise it returns -1, and fillT3Form then drops the amount.
int AllowanceColumns::columnOf(int kod, int knu) const {
  for (std::size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i] == std::pair{kod, knu}) return static_cast<int>(i);
  return restInThird ? 2 : -1;
}

void fillT3Form(T3Form& form, const std::vector<T3Source>& sources,
                const std::vector<std::pair<int32_t, std::string>>& departments,
                const std::vector<std::pair<int32_t, std::string>>& titles,
                const std::vector<std::pair<int, std::string>>& allowanceNames) {
  // The allowance kinds by their amount on the whole form.
  std::map<std::pair<int, int>, double> byKind;
  // Weights each amount by the source's units, so a kind paid on many units ranks above a larger
  // one paid on few.
  for (const T3Source& s : sources)
    for (const auto& [kind, amount] : s.allowances) byKind[kind] += amount * s.units;
  std::vector<std::pair<std::pair<int, int>, double>> kinds(byKind.begin(), byKind.end());
  // Sorts from largest to smallest; stable_sort keeps the map's ascending (KOD, KNU) order among
  // equal totals.
  std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  AllowanceColumns columns;
  // With four kinds totalling 500, 300, 200 and 50, the first two get columns and the third column
  // ("Прочие") sums the last two; exactly three kinds get a column each.
  columns.restInThird = kinds.size() > 3;
  for (std::size_t i = 0; i < kinds.size() && i < (columns.restInThird ? 2u : 3u); ++i)
    columns.kinds.push_back(kinds[i].first);
  const std::unordered_map<int, std::string> names(allowanceNames.begin(), allowanceNames.end());
  for (std::size_t i = 0; i < columns.kinds.size(); ++i) {
    const auto [kod, knu] = columns.kinds[i];
    const auto name = names.find(kindKey(kod, knu));
    // Without a name, the column is titled by its codes, e.g. "Надбавка 3/5"; titles of unused
    // columns stay as the form had them.
    form.allowanceTitles[i] = name != names.end() && !name->second.empty()
                                  ? name->second
                                  : "Надбавка " + std::to_string(kod) + "/" + std::to_string(knu);
  }
  if (columns.restInThird) form.allowanceTitles[2] = "Прочие";

  const std::unordered_map<int32_t, std::string> titleOf(titles.begin(), titles.end());
  form.departments.clear();
  // Departments keep the given order; sources of a department missing from the list give no lines.
  for (const auto& [code, name] : departments) {
    T3Department dept{code, name, {}};
    // One line per job title, grade, rate and allowances, in the order the positions come.
    std::map<std::tuple<int32_t, int, int, double, std::array<double, 3>>, std::size_t> lineOf;
    for (const T3Source& s : sources) {
      if (s.department != code) continue;
      std::array<double, 3> cols{};
      for (const auto& [kind, amount] : s.allowances) {
        const int col = columns.columnOf(kind.first, kind.second);
        // Several kinds mapped to one column add up; kinds with column -1 are dropped.
        if (col >= 0) cols[static_cast<std::size_t>(col)] += amount;
      }
      // Rounds to kopecks before keying, so amounts differing only by floating noise fall on the
      // same line.
      for (double& c : cols) c = std::round(c * 100) / 100;
      // RZ and OPL are part of the key, so a grade or an hourly rate gets a separate line even at
      // the same title and rate.
      const auto key = std::make_tuple(s.kd, s.rz, s.opl, s.rate, cols);
      // The index stored is the size the lines are about to have, i.e. the new line's index; for
      // an existing key `added` is false and the stored index is reused.
      auto [it, added] = lineOf.try_emplace(key, dept.lines.size());
      if (added) {
        T3Line& l = dept.lines.emplace_back();
        l.kd = s.kd;
        const auto t = titleOf.find(s.kd);
        l.title = t != titleOf.end() && !t->second.empty() ? t->second : "Должность " + std::to_string(s.kd);
        // readT3Form sets RZ to 0 outside list 2, so only workers' lines carry a grade.
        if (s.rz > 0) l.title += ", " + std::to_string(s.rz) + " разряд";
        l.rate = s.rate;
        l.allowances = cols;
        if (s.opl == 2) l.note = "часовая тарифная ставка";
      }
      T3Line& l = dept.lines[it->second];
      l.units += s.units;
      l.holders.insert(l.holders.end(), s.holders.begin(), s.holders.end());
    }
    for (T3Line& l : dept.lines) {
      const double perUnit = l.rate + l.allowances[0] + l.allowances[1] + l.allowances[2];
      // Each line's total is (rate + three allowances) × units, rounded to kopecks. For example,
      // rate 30000 with allowances 5000, 0 and 1000 on 1.5 units gives 54000.00.
      l.total = std::round(perUnit * l.units * 100) / 100;
    }
    // A department without staff lines is left off the form.
    if (!dept.lines.empty()) form.departments.push_back(std::move(dept));
  }
}

T3Form readT3Form(db::Attachment& att, db::Transaction& tx, int32_t department, db::Date date) {
  T3Form form;
  form.date = date;
  const QDate today = QDate::currentDate();
  // The compilation date is always today, whatever date the form is for.
  form.compiled = db::Date::fromYmd(today.year(), today.month(), today.day());

  const std::vector<OwnedPosition> inForce = versionsInForce(readPositions(att, tx, department, date), date);
  // The allowances of exactly the versions in force.
  std::map<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>, std::vector<Allowance>> allowances;
  for (VersionAllowance& v : staffingAllowances(att, tx, department, date)) {
    const PositionKey& k = v.version;
    allowances[{k.owner, k.pr, k.nkd, k.ns, k.z, dayNumberOf(k.fd)}].push_back(v.allowance);
  }

  std::vector<T3Source> sources;
  std::vector<std::pair<int32_t, std::string>> departments;
  std::vector<std::pair<int32_t, std::string>> titles;
  std::map<int32_t, bool> titleSeen;
  for (const OwnedPosition& r : inForce) {
    const Position& p = r.position;
    // Replacements stand in for a place already counted; supernumerary places are outside the staff.
    if (p.z != 0 || p.svht != 0 || p.stv <= 0) continue;
    // Adds a department only when the owner differs from the last one added, which relies on the
    // rows being grouped by owner.
    if (departments.empty() || departments.back().first != r.owner) departments.emplace_back(r.owner, "");
    T3Source& s = sources.emplace_back();
    s.department = r.owner;
    s.kd = p.kd;
    s.rz = p.pr == 2 ? p.rz : 0;
    s.opl = p.opl;
    s.units = p.stv;
    s.rate = p.okl;
    // The map collects each distinct KD once, in ascending order, for the title lookup.
    titleSeen.try_emplace(p.kd, true);
    const auto found = allowances.find({r.owner, p.pr, p.nkd, p.ns, p.z, p.fd});
    // A version without allowances still keeps its source, with no allowance amounts.
    if (found == allowances.end()) continue;
    for (const Allowance& a : found->second) {
      // A percent allowance is taken of the rate, e.g. 15 % of 40000 gives 6000; a fixed allowance
      // counts as is; any other kind counts 0.
      const double amount = a.kind == kAllowancePercent  ? p.okl * a.value / 100
                            : a.kind == kAllowanceAmount ? a.value
                                                         : 0;
      s.allowances.push_back({{a.kod, a.knu}, amount});
    }
  }
  for (auto& [code, name] : departments)
    if (const auto node = codes::readNode(att, tx, code)) name = node->sname;
  const codes::CodeNames names = codes::readCodeNames(att, tx, codes::CodeBook::Titles);
  for (const auto& [kd, seen] : titleSeen) titles.emplace_back(kd, codes::nameOf(names, kd));
  std::map<int, std::string> kindNames;
  // Reads each distinct allowance kind's name once.
  for (const T3Source& s : sources)
    for (const auto& [kind, amount] : s.allowances)
      if (!kindNames.count(kindKey(kind.first, kind.second)))
        kindNames[kindKey(kind.first, kind.second)] = codes::allowanceTypeName(att, tx, kind.first, kind.second);
  fillT3Form(form, sources, departments, titles, {kindNames.begin(), kindNames.end()});
  return form;
}

void writeT3Workbook(const T3Form& form, const QString& path) {
  workbook::Book book(path);
  lxw_worksheet* ws = book.addSheet("Т-3");
  // Every call makes a fresh format with vertical centring, which the lines below may extend
  // further.
  auto format = [&](bool bold, bool boxed, const char* num = nullptr) {
    lxw_format* f = book.addFormat();
    if (bold) format_set_bold(f);
    if (boxed) format_set_border(f, LXW_BORDER_THIN);
    if (num) format_set_num_format(f, num);
    format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
    return f;
  };
  lxw_format* plain = format(false, false);
  lxw_format* bold = format(true, false);
  lxw_format* box = format(false, true);
  lxw_format* boxCenter = format(false, true);
  format_set_align(boxCenter, LXW_ALIGN_CENTER);
  lxw_format* heading = format(true, true);
  format_set_align(heading, LXW_ALIGN_CENTER);
  format_set_text_wrap(heading);
  lxw_format* wrap = format(false, true);
  format_set_text_wrap(wrap);
  lxw_format* units = format(false, true, workbook::kUnitsFormat);
  lxw_format* amount = format(false, true, workbook::kAmountFormat);
  lxw_format* unitsBold = format(true, true, workbook::kUnitsFormat);
  lxw_format* amountBold = format(true, true, workbook::kAmountFormat);
  lxw_format* title = format(true, false);
  format_set_font_size(title, 14);
  lxw_format* underline = format(false, false);
  format_set_bottom(underline, LXW_BORDER_THIN);
  lxw_format* small = format(false, false);
  format_set_font_size(small, 8);
  format_set_align(small, LXW_ALIGN_CENTER);

  // Every worksheet write goes through book.check.
  auto text = [&](lxw_row_t r, lxw_col_t c, const std::string& s, lxw_format* f) {
    book.check(worksheet_write_string(ws, r, c, s.c_str(), f));
  };
  auto number = [&](lxw_row_t r, lxw_col_t c, double v, lxw_format* f) {
    book.check(worksheet_write_number(ws, r, c, v, f));
  };
  auto merged = [&](lxw_row_t r1, lxw_col_t c1, lxw_row_t r2, lxw_col_t c2, const std::string& s, lxw_format* f) {
    book.check(worksheet_merge_range(ws, r1, c1, r2, c2, s.c_str(), f));
  };

  // The head of the form: the organisation with its codes, the document's boxes, the approval.
  text(0, 8, "Код", boxCenter);
  text(1, 7, "Форма по ОКУД", plain);
  text(1, 8, "0301017", boxCenter);
  merged(2, 0, 2, 5, form.organisation, underline);
  text(2, 7, "по ОКПО", plain);
  text(2, 8, form.okpo, boxCenter);
  merged(3, 0, 3, 5, "(наименование организации)", small);
  text(5, 3, "Номер документа", boxCenter);
  text(5, 4, "Дата составления", boxCenter);
  text(6, 2, "ШТАТНОЕ РАСПИСАНИЕ", title);
  text(6, 3, "", boxCenter);
  text(6, 4, dateString(form.compiled), boxCenter);
  text(7, 2, "на период с " + dateString(form.date), plain);
  text(5, 7, "УТВЕРЖДЕНО", bold);
  text(6, 7, "Приказом организации от «___» ____________ 20___ г. № ______", plain);
  // The approved staff count is the form's total units across all departments.
  text(7, 7, "Штат в количестве " + unitsText(form.units()) + " единиц", plain);

  // The table's two heading rows and the row of the column numbers, repeated on every page.
  const lxw_row_t h = 9;
  merged(h, 0, h, 1, "Структурное подразделение", heading);
  text(h + 1, 0, "наименование", heading);
  text(h + 1, 1, "код", heading);
  merged(h, 2, h + 1, 2, "Должность (специальность, профессия), разряд, класс (категория) квалификации", heading);
  merged(h, 3, h + 1, 3, "Количество штатных единиц", heading);
  merged(h, 4, h + 1, 4, "Тарифная ставка (оклад) и пр., руб.", heading);
  merged(h, 5, h, 7, "Надбавки, руб.", heading);
  for (int i = 0; i < 3; ++i)
    text(h + 1, static_cast<lxw_col_t>(5 + i), form.allowanceTitles[static_cast<std::size_t>(i)], heading);
  merged(h, 8, h + 1, 8, "Всего, руб.", heading);
  merged(h, 9, h + 1, 9, "Примечание", heading);
  for (int c = 0; c < kColumns; ++c) number(h + 2, static_cast<lxw_col_t>(c), c + 1, boxCenter);
  // The taller second heading row leaves room for the wrapped allowance titles.
  worksheet_set_row(ws, h + 1, 45, nullptr);

  lxw_row_t row = h + 3;
  for (const T3Department& d : form.departments) {
    for (const T3Line& l : d.lines) {
      // The department's name and code repeat on each of its lines.
      text(row, 0, d.name, wrap);
      number(row, 1, d.code, boxCenter);
      text(row, 2, l.title, wrap);
      number(row, 3, l.units, units);
      number(row, 4, l.rate, amount);
      for (int i = 0; i < 3; ++i) {
        const double a = l.allowances[static_cast<std::size_t>(i)];
        // A zero allowance is written as a blank cell that keeps the border.
        if (a != 0)
          number(row, static_cast<lxw_col_t>(5 + i), a, amount);
        else
          book.check(worksheet_write_blank(ws, row, static_cast<lxw_col_t>(5 + i), amount));
      }
      number(row, 8, l.total, amount);
      text(row, 9, l.note, wrap);
      ++row;
      if (!form.withHolders) continue;
      // The holders under their position: the name and tab number, and the units each holds.
      for (const T3Holder& holder : l.holders) {
        // Blanks all columns first so the holder row keeps its borders; the name and units then
        // overwrite columns 2 and 3.
        for (lxw_col_t c = 0; c < kColumns; ++c) book.check(worksheet_write_blank(ws, row, c, box));
        text(row, 2, "    " + holder.name + ", таб. № " + std::to_string(holder.tn), wrap);
        number(row, 3, holder.units, units);
        ++row;
      }
    }
  }
  // Columns 4 to 7 of the total row stay blank, since rates and allowances per unit do not add up
  // meaningfully.
  merged(row, 0, row, 2, "Итого", heading);
  number(row, 3, form.units(), unitsBold);
  for (lxw_col_t c = 4; c < 8; ++c) book.check(worksheet_write_blank(ws, row, c, box));
  number(row, 8, form.total(), amountBold);
  book.check(worksheet_write_blank(ws, row, 9, box));
  row += 2;
  // Each signature block takes three rows: the line, the captions and a gap.
  for (const char* who : {"Руководитель кадровой службы", "Главный бухгалтер"}) {
    text(row, 0, who, plain);
    for (lxw_col_t c = 2; c <= 3; ++c) book.check(worksheet_write_blank(ws, row, c, underline));
    for (lxw_col_t c = 5; c <= 7; ++c) book.check(worksheet_write_blank(ws, row, c, underline));
    text(row + 1, 2, "(должность)", small);
    text(row + 1, 3, "(личная подпись)", small);
    merged(row + 1, 5, row + 1, 7, "(расшифровка подписи)", small);
    row += 3;
  }

  const double widths[kColumns] = {30, 8, 44, 11, 14, 13, 13, 13, 15, 20};
  for (int c = 0; c < kColumns; ++c)
    book.check(worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), widths[c], nullptr));
  worksheet_set_landscape(ws);
  worksheet_set_paper(ws, 9);
  // One page wide, with any number of pages down.
  worksheet_fit_to_pages(ws, 1, 0);
  // Repeats the two heading rows and the column-number row on every printed page.
  book.check(worksheet_repeat_rows(ws, h, h + 2));
  book.finish();
}

workbook::ViewTable t3Summary(const T3Form& form) {
  using workbook::ViewColumn;
  using workbook::ViewRow;
  workbook::ViewTable t;
  t.title = "Штатное расписание (форма Т-3) на " + dateString(form.date);
  if (!form.organisation.empty()) t.notes.push_back(form.organisation);
  t.columns = {{"Код", ViewColumn::integer},
               {"Подразделение", ViewColumn::text},
               {"Строк формы", ViewColumn::integer},
               {"Штатных единиц", ViewColumn::units},
               {"Всего в месяц, руб.", ViewColumn::amount}};
  // Sums each department's lines itself and rounds the total to kopecks; the last row takes the
  // whole form's sums.
  for (const T3Department& d : form.departments) {
    double units = 0, total = 0;
    for (const T3Line& l : d.lines) {
      units += l.units;
      total += l.total;
    }
    t.rows.push_back(
        {ViewRow::line, {double(d.code), d.name, double(d.lines.size()), units, std::round(total * 100) / 100}});
  }
  // Code and line-count cells stay empty in the total row.
  t.rows.push_back({ViewRow::total, {{}, std::string("Итого"), {}, form.units(), form.total()}});
  return t;
}

// The date is rendered by dateText, giving "Т-3_dd.mm.yyyy".
QString t3Stem(db::Date date) {
  return "Т-3_" + dateText(date);
}

}  // namespace qz::staffing
