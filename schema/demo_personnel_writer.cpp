// Writes the demo enterprise into the personnel database: persons, their status, current
// assignments and the staffing units, with a few deliberate inconsistencies (no assignment,
// status 1, another category).
#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "schema/demo_writers.h"

namespace schema::detail {
namespace {

// Payroll codes are 16-bit in the binary records; the personnel database stores them with
// their two bytes exchanged.
int exchangeBytes(int kp) {
  return ((kp & 0xFF) << 8) | ((kp >> 8) & 0xFF);
}

}  // namespace

void writePersonnel(db::Attachment& att, const Enterprise& enterprise, Random& rnd) {
  db::Transaction tx(att);
  Inserter kpn(att, tx, "KDRKPN", {"KP", "IDKBU", "UNSD", "TN", "FIO"});
  Inserter ob(att, tx, "KDRT2OB", {"KP", "PSTS"});
  Inserter dvg(att, tx, "KDRT2DVG", {"UNSD", "KP", "KAT", "KSRZ", "KUT", "KDHT", "CATEG", "OKL"});
  Inserter htr(att, tx, "KDRHTR", {"KDHT", "CATEG", "KUT", "OKL", "RZ"});

  struct Assignment {
    const Position* position;
    const Version* version;
  };
  std::vector<Assignment> current(enterprise.persons.size(), {nullptr, nullptr});
  std::map<int, std::pair<const Position*, const Version*>> units;  // KDHT -> latest version carrying it
  for (const auto& p : enterprise.positions) {
    auto unit = [&](const Version& v) {
      if (v.kdht > 0) units[v.kdht] = {&p, &v};
    };
    for (const auto& v : p.header) unit(v);
    for (std::size_t pi = 0; pi < p.places.size(); ++pi) {
      for (const auto& v : p.placeVersions[pi]) unit(v);
      const auto& last = p.placeVersions[pi].back();
      if (last.kp == 0) continue;
      for (const auto& h : p.places[pi].holders) {
        if (enterprise.persons[static_cast<std::size_t>(h.person)].kp == last.kp && !isSet(h.to)) {
          current[static_cast<std::size_t>(h.person)] = {&p, &last};
        }
      }
    }
  }
  // Personnel codes in order of tab numbers.
  std::vector<int> order(enterprise.persons.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return enterprise.persons[static_cast<std::size_t>(a)].tn < enterprise.persons[static_cast<std::size_t>(b)].tn;
  });
  int personnelKp = 0, assignment = 0;
  for (int i : order) {
    const Person& person = enterprise.persons[static_cast<std::size_t>(i)];
    const Assignment& a = current[static_cast<std::size_t>(i)];
    ++personnelKp;
    int unsd = 0;
    int status = person.current ? 0 : 2;
    if (a.position) {
      const bool noAssignment = rnd.perMille(8);
      if (rnd.perMille(6)) status = 1;
      if (!noAssignment) {
        unsd = ++assignment;
        const Position& p = *a.position;
        const int kat = rnd.perMille(15) ? (p.kat % 4) + 1 : p.kat;  // a category to be pushed again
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

}  // namespace schema::detail
