#include "indexation/personnel_transfer.h"

#include <unordered_map>

#include "common/compark.h"
#include "common/failure.h"
#include "data/connection.h"
#include "db/database.h"
#include "staffing/position_record.h"
#include "staffing/staffing_list.h"

namespace qz::indexation {

namespace {

constexpr char kSelectMark[] = "select FLZOTZ from OTIZTRZU where UND = :UND";
constexpr char kSelectHandOver[] =
    "select r.KP, r.TN, r.NOKL, r.RZ, e.SNAME from OTIZKDR r left join OTZKPN e on e.KP = r.KP "
    "where r.UND = :UND order by r.OWNER, r.PR, r.NKD, r.NS, r.KP";
constexpr char kSelectAssignment[] = "select OKL, KDHT from KDRT2DVG where UNSD = :UNSD";
constexpr char kUpdateUnit[] = "update KDRHTR set OKL = :OKL, RZ = :RZ where KDHT = :KDHT";
constexpr char kUpdateAssignment[] = "update KDRT2DVG set OKL = :OKL where UNSD = :UNSD";

constexpr int32_t kLargestPersonnelKp = 0xFFFF;

struct HandOver {
  int32_t kp = 0;
  int32_t tn = 0;
  double nokl = 0;
  int32_t rz = 0;
  std::string name;
};

std::string who(const HandOver& h) {
  return (h.name.empty() ? "код " + std::to_string(h.kp) : h.name) + " / тн. " + std::to_string(h.tn);
}

std::vector<HandOver> readHandOver(db::Attachment& payroll, int32_t und) {
  db::Transaction tx(payroll);
  const auto mark = payroll.prepare(kSelectMark).setAll({{"UND", und}}).fetchOne(tx);
  if (!mark || mark->at(0).toInt() == 0) throw TransferError("Документ не обработан: передавать в БД Кадров нечего.");
  std::vector<HandOver> rows;
  for (auto c = payroll.prepare(kSelectHandOver).setAll({{"UND", und}}).open(tx); c.next();)
    rows.push_back({static_cast<int32_t>(c[0].toInt()), static_cast<int32_t>(c[1].toInt()), c[2].toDouble(),
                    static_cast<int32_t>(c[3].toInt()), c[4].toText()});
  tx.commit();
  return rows;
}

}  // namespace

TransferReport transferToPersonnel(db::Attachment& payroll, Connection& personnel, int32_t und,
                                   const std::function<void(int32_t tn)>& progress) {
  std::vector<HandOver> rows;
  try {
    rows = readHandOver(payroll, und);
  } catch (const db::Error& e) { throw TransferError("Ошибка чтения данных OTIZKDR.\n" + failureText(e)); }

  TransferReport report;
  try {
    TransactionGuard writing(personnel);
    db::Attachment& att = writing.attachment();
    std::vector<int32_t> ids;
    for (const HandOver& h : rows)
      if (h.kp > 0 && h.kp <= kLargestPersonnelKp) ids.push_back(staffing::personnelId(static_cast<uint16_t>(h.kp)));
    const auto people = staffing::personnelRecords(att, writing.tx(), ids);
    for (const HandOver& h : rows) {
      if (progress) progress(h.tn);
      const auto person = h.kp > 0 && h.kp <= kLargestPersonnelKp
                              ? people.find(staffing::personnelId(static_cast<uint16_t>(h.kp)))
                              : people.end();
      if (person == people.end()) {
        report.missed.push_back(who(h) + " : нет в БД Кадров");
        continue;
      }
      const int64_t unsd = person->second.unsd;
      const auto assignment =
          unsd == 0 ? std::nullopt : att.prepare(kSelectAssignment).setAll({{"UNSD", unsd}}).fetchOne(writing.tx());
      if (!assignment) {
        report.missed.push_back(who(h) + " : нет назначения в БД Кадров");
        continue;
      }
      const int64_t kdht = assignment->at(1).isNull() ? 0 : assignment->at(1).toInt();
      if (kdht == 0) {
        report.missed.push_back(who(h) + " : назначение без штатной единицы");
        continue;
      }
      if (!assignment->at(0).isNull() && compark::dzero(assignment->at(0).toDouble() - h.nokl) == 0) {
        ++report.unchanged;
        continue;
      }
      att.prepare(kUpdateUnit).setAll({{"OKL", h.nokl}, {"RZ", h.rz}, {"KDHT", kdht}}).execute(writing.tx());
      att.prepare(kUpdateAssignment).setAll({{"OKL", h.nokl}, {"UNSD", unsd}}).execute(writing.tx());
      ++report.changed;
    }
    writing.commit();
  } catch (const db::Error& e) {
    throw TransferError("Ошибка передачи данных в БД Кадров, в БД Кадров ничего не изменено.\n" + failureText(e) +
                        "\nНовые оклады записаны в Зарплате; передачу можно повторить.");
  }
  return report;
}

std::string transferSummary(const TransferReport& report) {
  std::string s = "Передано в БД Кадров: " + std::to_string(report.changed);
  if (report.unchanged > 0) s += ", уже с новым окладом: " + std::to_string(report.unchanged);
  if (!report.missed.empty()) {
    s += "\nНе переданы (" + std::to_string(report.missed.size()) + "):";
    constexpr std::size_t kShown = 20;
    for (std::size_t i = 0; i < report.missed.size() && i < kShown; ++i) s += "\n" + report.missed[i];
    if (report.missed.size() > kShown) s += "\n…";
  }
  return s;
}

}  // namespace qz::indexation
