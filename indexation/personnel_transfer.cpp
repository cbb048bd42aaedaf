/*
 * Carries the new rates of a processed indexation document into the personnel database.
 * transferToPersonnel first reads the hand-over rows in its own payroll transaction, refusing a
 * document that is not processed. Then, in one unit of work on the personnel connection, it reads
 * all persons in a single call and, for each row, writes the new rate to the assignment's staffing
 * unit and to the assignment itself. Rows already at that rate are counted, and rows that reach
 * nobody are listed. A failure on the personnel side is rethrown with a note that the transfer may
 * be repeated, and transferSummary turns the report into the clerk's text.
 */
#include "indexation/personnel_transfer.h"

#include <unordered_map>

#include "common/compark.h"
#include "data/connection.h"
#include "data/unit_of_work.h"
#include "db/database.h"
#include "indexation/document_store.h"
#include "personnel/personnel_store.h"
#include "staffing/position_record.h"

namespace qz::indexation {

namespace {

// Only codes 1..0xFFFF fit the uint16_t that personnelId takes; rows with any other code find no
// person and are reported as missing rather than truncated.
constexpr int32_t kLargestPersonnelKp = 0xFFFF;

constexpr char kTransferFailed[] = "Ошибка передачи данных в БД Кадров, в БД Кадров ничего не изменено.";
constexpr char kTransferAgain[] = "\nНовые оклады записаны в Зарплате; передачу можно повторить.";

using HandOver = HandOverRow;

// Names the row in a missed line by its name, or by "код <kp>" when the name is empty, followed by
// the personnel number.
std::string who(const HandOver& h) {
  return (h.name.empty() ? "код " + std::to_string(h.kp) : h.name) + " / тн. " + std::to_string(h.tn);
}

// The hand-over rows of a processed document.
std::vector<HandOver> processedHandOver(db::Attachment& att, db::Transaction& tx, int32_t und) {
  const auto mark = documentMark(att, tx, und);
  // A document with no mark, or with mark 0, counts as unprocessed, and nothing is read.
  if (!mark || *mark == 0) throw Failure("Документ не обработан: передавать в БД Кадров нечего.");
  return readHandOver(att, tx, und);
}

}  // namespace

TransferReport transferToPersonnel(db::Attachment& payroll, Connection& personnel, int32_t und,
                                   const std::function<void(int32_t tn)>& progress) {
  // The read is committed before the personnel connection is used, so a failing read is reported
  // as the OTIZKDR error and the personnel side is never touched.
  const std::vector<HandOver> rows = step("Ошибка чтения данных OTIZKDR.", [&] {
    db::Transaction tx(payroll);
    auto read = processedHandOver(payroll, tx, und);
    tx.commit();
    return read;
  });

  TransferReport report;
  try {
    unitOfWork(personnel, kTransferFailed, [&](db::Attachment& att, db::Transaction& tx) {
      // Ids of all eligible rows are gathered first so that the persons are read in one call, not
      // one per row.
      std::vector<int32_t> ids;
      for (const HandOver& h : rows)
        if (h.kp > 0 && h.kp <= kLargestPersonnelKp) ids.push_back(personnel::personnelId(static_cast<uint16_t>(h.kp)));
      const auto people = qz::personnel::personnelRecords(att, tx, ids);
      for (const HandOver& h : rows) {
        if (progress) progress(h.tn);
        const auto person = h.kp > 0 && h.kp <= kLargestPersonnelKp
                                ? people.find(personnel::personnelId(static_cast<uint16_t>(h.kp)))
                                : people.end();
        if (person == people.end()) {
          report.missed.push_back(who(h) + " : нет в БД Кадров");
          continue;
        }
        // An unsd of 0 means no assignment, and readAssignment is not called for it.
        const int64_t unsd = person->second.unsd;
        const auto assignment = unsd == 0 ? std::nullopt : qz::personnel::readAssignment(att, tx, unsd);
        if (!assignment) {
          report.missed.push_back(who(h) + " : нет назначения в БД Кадров");
          continue;
        }
        if (assignment->kdht == 0) {
          report.missed.push_back(who(h) + " : назначение без штатной единицы");
          continue;
        }
        // Equality within compark::dzero's tolerance counts the row as already transferred, so
        // repeating the transfer does not rewrite it; an assignment without a rate is always
        // written.
        if (assignment->okl && compark::dzero(*assignment->okl - h.nokl) == 0) {
          ++report.unchanged;
          continue;
        }
        // Both writes run in the same unit of work, so a failure in any row leaves none of the
        // rows written.
        qz::personnel::setUnitRate(att, tx, assignment->kdht, h.nokl, h.rz);
        qz::personnel::setAssignmentRate(att, tx, unsd, h.nokl);
        ++report.changed;
      }
    });
  } catch (const Failure& f) {
    // The payroll side is done: the clerk may run the transfer again.
    throw Failure(f.heading(), f.table(), f.reason() + kTransferAgain);
  }
  return report;
}

std::string transferSummary(const TransferReport& report) {
  std::string s = "Передано в БД Кадров: " + std::to_string(report.changed);
  if (report.unchanged > 0) s += ", уже с новым окладом: " + std::to_string(report.unchanged);
  if (!report.missed.empty()) {
    s += "\nНе переданы (" + std::to_string(report.missed.size()) + "):";
    // At most 20 missed lines are listed, followed by an ellipsis; the count in brackets is always
    // the full number.
    constexpr std::size_t kShown = 20;
    for (std::size_t i = 0; i < report.missed.size() && i < kShown; ++i) s += "\n" + report.missed[i];
    if (report.missed.size() > kShown) s += "\n…";
  }
  return s;
}

}  // namespace qz::indexation
