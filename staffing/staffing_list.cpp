/*
 * Builds the list that the staffing table screen shows. StaffingList::fill reads the department's
 * rows in one payroll transaction and keeps them, together with the holders' names, the
 * department's name and each position's introduction date. It then writes the rows that listed()
 * admits into the work file, under a sort prefix chosen by the settings. Only the job and category
 * codes that appear are looked up. A second walk in key order numbers the rows and stores each
 * one's personnel flag, and the accessors serve the grid and the details panel from what the last
 * fill kept.
 */
#include "staffing/staffing_list.h"

#include <algorithm>
#include <array>
#include <set>

#include "codes/code_books.h"
#include "data/chunked_lookup.h"
#include "fam/fam.h"
#include "fam/work_file.h"
#include "records/fields.h"
#include "staffing/position_store.h"

namespace qz::staffing {
namespace {

const std::string& jobNamesSql() {
  static const std::string sql = inList("select D, N from ZPKD where D in (");
  return sql;
}
const std::string& categoryNamesSql() {
  static const std::string sql = inList("select K, N from ZPKAT where K in (");
  return sql;
}

template <class Set>
std::vector<int32_t> sorted(const Set& codes) {
  std::vector<int32_t> v(codes.begin(), codes.end());
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

bool listed(const Position& p, const ListSettings& s) {
  // Example with only the headers box on: a header row with NS 0, ARH 0 and STV 0 is not current.
  // It enters through showHeaders, passes Vacant through the filter's second clause, and passes
  // Occupied because it has no staff units.
  const bool current = (p.arh == 0 || p.arh == 98) && p.stv != 0 && p.svht == 0;
  const bool in = current || (s.showHeaders && p.ns == 0 && p.arh == 0) ||
                  (s.showSupernumerary && p.svht == 1 && p.arh == 0) || (s.showAbolished && p.ns == 0 && p.arh != 0);
  if (!in) return false;
  switch (s.filter) {
    case ShowFilter::Vacant:
      return (p.ns == 0 && p.stv != 0) || (s.showHeaders && p.ns == 0 && p.stv == 0);
    case ShowFilter::Occupied:
      // Only places with staff units and no employee are dropped; a header with STV 0 still
      // passes.
      return !(p.stv != 0 && p.kp == 0);
    case ShowFilter::All:
      break;
  }
  return true;
}

Position newPositionRecord(int32_t owner, int kind, double workDate, const Position* current) {
  Position p;
  if (current) {
    p = *current;
  } else {
    p.owner = static_cast<uint16_t>(owner);
    p.pr = static_cast<uint8_t>(kind);
    p.fd = static_cast<uint16_t>(dayNumberOf(dateOfTDateTime(workDate)));
  }
  // Copying the current row keeps its other fields; KP is cleared in both cases.
  p.kp = 0;
  return p;
}

void StaffingList::fill(db::Attachment& payroll, db::Attachment* personnel, const ListSettings& settings,
                        fam::WorkFile& file) {
  // Everything from the previous fill is dropped first, so names and employees of another
  // department never linger.
  rows_.clear();
  employees_.clear();
  jobNames_.clear();
  categoryNames_.clear();
  departmentName_.reset();
  count_ = 0;

  db::Transaction tx(payroll);
  // The date of introduction of a position: FD of its first header version.
  std::unordered_map<uint8_t, uint16_t> introduced;
  for (ListedRow& r : readList(payroll, tx, settings.owner, settings.kind)) {
    const Position& p = rows_.emplace_back(r.position);
    // try_emplace keeps the first header version met for each NKD, and rows arrive in FD order
    // within a key, so the earliest date wins.
    if (p.ns == 0 && p.z == 0) introduced.try_emplace(p.nkd, r.fd);
    if (p.kp != 0 && r.holderKnown) employees_.try_emplace(p.kp, Employee{std::move(r.holderName), r.holderTn});
  }
  if (const auto department = codes::readNode(payroll, tx, settings.owner)) departmentName_ = department->sname;

  file.clear();
  const fam::Handle h = file.handle();
  std::array<uint8_t, kListRecordSize> rec{};
  std::vector<int32_t> people;
  std::set<int32_t> jobs, categories;
  for (const Position& row : rows_) {
    if (!listed(row, settings)) continue;
    ListRecord r;
    r.position = row;
    const auto date = introduced.find(row.nkd);
    // A position with no first header version among the rows gets 0, which the details panel shows
    // as an empty date.
    r.position.fdv = date == introduced.end() ? 0 : date->second;
    const Employee* e = employee(row.kp);
    const bool known = e && e->tn != 0;
    if (settings.sort == SortOrder::ByName) {
      r.sortPrefix = namePrefix(e ? e->shortName : std::string(), known);
    } else if (settings.sort == SortOrder::ByTabNumber) {
      r.sortPrefix = tabNumberPrefix(e ? static_cast<uint32_t>(e->tn) : 0u, known);
    } else {
      // Unsorted, the place leads, so that its replacement follows it.
      r.sortPrefix[0] = row.nn;
      r.sortPrefix[1] = row.nkd;
      r.sortPrefix[2] = row.ns;
    }
    // The key has no place for Z: without it a replacement would overwrite the place it stands in.
    r.sortPrefix[10] = row.z;
    if (row.kp != 0) people.push_back(personnel::personnelId(row.kp));
    jobs.insert(row.kd);
    categories.insert(row.kat);
    packListRecord(r, rec.data());
    fam::_fmrw(h, rec.data());
  }
  // Names only of the codes the list shows: a department uses few of a code book's entries.
  lookup(payroll, tx, jobNamesSql(), sorted(jobs),
         [this](const db::Cursor& c) { jobNames_.try_emplace(static_cast<uint16_t>(c[0].toInt()), c[1].toText()); });
  // The codes are passed sorted, and both lookups run in the payroll transaction before it
  // commits.
  lookup(payroll, tx, categoryNamesSql(), sorted(categories), [this](const db::Cursor& c) {
    categoryNames_.try_emplace(static_cast<uint8_t>(c[0].toInt()), c[1].toText());
  });
  tx.commit();

  std::unordered_map<int32_t, uint8_t> flags;
  // A null personnel attachment, or a list without employees, skips the second database and leaves
  // every flag 0.
  if (personnel && !people.empty()) {
    db::Transaction tx(*personnel);
    flags = personnel::personnelFlags(*personnel, tx, people);
    tx.commit();
  }

  // Ordinals and flags in key order.
  rec.fill(0);
  uint16_t ordinal = 0;
  // The walk starts from a zeroed buffer, before the first key. Each record read is rewritten with
  // the running ordinal, and with the flag found for its holder's personnel id, or 0 when there is
  // none.
  while (fam::_fmrg(h, rec.data()) == fam::kOk) {
    bytes::storeLe16(rec.data() + 14, ++ordinal);
    const uint16_t kp = bytes::loadLe16(rec.data() + kListPackedOffset + 45);
    const auto flag = kp != 0 ? flags.find(personnel::personnelId(kp)) : flags.end();
    rec[16] = flag == flags.end() ? 0 : flag->second;
    fam::_fmrw(h, rec.data());
  }
  count_ = ordinal;
}

const Employee* StaffingList::employee(uint16_t kp) const {
  if (kp == 0) return nullptr;
  const auto it = employees_.find(kp);
  return it == employees_.end() ? nullptr : &it->second;
}

std::string StaffingList::jobName(uint16_t kd) const {
  const auto it = jobNames_.find(kd);
  return it == jobNames_.end() ? std::string() : it->second;
}

std::string StaffingList::categoryName(uint8_t kat) const {
  const auto it = categoryNames_.find(kat);
  return it == categoryNames_.end() ? std::string() : it->second;
}

// Example for NKD 5 in key order: the header (NS 0) sets the mark and place NS 1 with ARH 0 clears
// it, so the result is false. If that place were archived it would not clear the mark, and the
// result would be true.
bool StaffingList::onlyHeaderLeft(uint8_t nkd) const {
  bool mark = false;
  for (const Position& p : rows_) {
    if (p.nkd != nkd) continue;
    if (p.ns == 0)
      mark = true;
    else if (p.arh == 0)
      mark = false;
  }
  return mark;
}

}  // namespace qz::staffing
