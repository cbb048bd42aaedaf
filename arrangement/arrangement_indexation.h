#pragma once
// The indexation on the staffing arrangement: the working list formed from the arrangement at the
// indexation date, the control of its rows, and the apply that writes the new versions into KDHTRO
// with their order journal and movement records, besides the payroll accounts and the document.
//
// A list row stands for one line of the arrangement: OWNER, KD, NKD, KP (0 on a position line). It
// has no PR; NS holds the kind of a position line (LineKind) and is 0 on employee rows.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "arrangement/arrangement_records.h"
#include "indexation/index_apply.h"
#include "indexation/index_preview.h"
#include "indexation/list_forming.h"

namespace qz {
class Connection;
}

namespace qz::arrangement {

// What a position line is at the indexation date, by the arrangement's rules (positionStateText):
// a vacancy and an occupied position are changed, an abolition is not.
enum LineKind : int32_t { lkVacant = 1, lkOccupied = 2, lkAbolished = 3 };
// "Вакантная", "Занята", "Упразнение"; empty for an employee row.
const char* lineKindText(const indexation::IndexListRow& row);

// The order text of every record the apply writes.
inline constexpr char kIndexationOrderText[] = "Изменение оклада (индексация)";
inline constexpr char kBeforeActualDate[] =
    "Формировать доплаты в Зарплату за закрытые месяца, обратиться к программисту";

// The automatic list of the document's department tree at its indexation date: per employee of the
// tree one row per line he holds at the date; per position header one row (a vacancy, part-vacant
// too, and an occupied position with their marks, the occupied header so changed with its employees;
// an abolished one without; a header of no rates and no one on it none). An employee without a line at the date, or
// dismissed by the boundary, gets no row and a line in `problems` ("name / тн. N : reason"). A line that moved after
// the date is state 21. A fixed number of selects whatever the size.
indexation::FormedList formOnArrangement(db::Attachment& att, db::Transaction& tx,
                                         const indexation::IndexDocHeader& header,
                                         const indexation::FormingBooks& books,
                                         const indexation::Progress& progress = {});

// The row of employee `kp` added by hand: his line at the date in his own department, else one in
// the document's tree, else any. Nothing, with the Russian reason in `problem`, when he holds no line
// at the date, was dismissed by the boundary or is not listed.
std::optional<indexation::IndexListRow> arrangementEmployeeRow(db::Attachment& att, db::Transaction& tx,
                                                               const indexation::IndexDocHeader& header,
                                                               const indexation::FormingBooks& books, int32_t kp,
                                                               std::string& problem);

// The staffing side of the arrangement: a row's version is the open state row of its line at the
// date; its new version supersedes it (in place when dated the date, otherwise a KTD 26 copy with the
// allowances, the old row closed by it), with an order line and, for an employee, a movement record.
// The order journal of the run (KDSDJZ) is written with its first line: a run that changes nothing
// leaves no journal.
class ArrangementSide : public indexation::StaffingSide {
 public:
  std::unordered_map<int32_t, indexation::VersionFound> find(
      db::Attachment& att, db::Transaction& tx, const indexation::IndexDocHeader& header,
      const std::vector<indexation::IndexListRow>& rows) override;
  void describe(int32_t i, payroll::AppliedRow& staged) override;
  void write(db::Attachment& att, db::Transaction& tx, const indexation::IndexDocHeader& header,
             indexation::ApplyCounts& counts) override;

 private:
  db::Date date_;
  std::unordered_map<int32_t, ArrangementRow> found_;  // the state rows found, by place
  int32_t lines_ = 0;                                  // the rows described: the order lines to draw
  int32_t rounds_ = 0;                                 // the apply's rounds they came in
};

// The control pass of the arrangement's list; the number of rows it changed.
int controlOnArrangement(db::Attachment& att, db::Transaction& tx, const indexation::IndexDocHeader& header,
                         std::vector<indexation::IndexListRow>& rows, db::Date actualDate,
                         const indexation::Progress& progress = {});

// The preview of the stored document `und` on the arrangement: the control with ArrangementSide,
// financing and category from each line's state row at the indexation date.
std::optional<indexation::IndexPreview> previewOnArrangement(db::Attachment& att, db::Transaction& tx, int32_t und,
                                                             db::Date actualDate,
                                                             const indexation::Progress& progress = {});

// Applies the stored document on the arrangement in one transaction of the payroll connection
// (applyDocument with ArrangementSide, no surcharges). Refused (Failure, nothing written)
// when the indexation date lies before the actuality date.
indexation::ApplyCounts applyOnArrangement(Connection& payroll, indexation::IndexDocHeader& header,
                                           std::vector<indexation::IndexListRow>& rows, db::Date actualDate,
                                           const indexation::Progress& changing = {},
                                           const indexation::Progress& handingOver = {});

}  // namespace qz::arrangement
