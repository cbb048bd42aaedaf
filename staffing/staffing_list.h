#pragma once
// The staffing list of one department and one kind of list, as the staffing table screen shows it:
// which rows of OTZHTR enter the list, their order in the work file "rhtrx", the check of every
// employee against the personnel database, and the names the grid and the details panel show.
// Kept apart from the form so that the fill can be run and measured without a window.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/database.h"
#include "personnel/personnel_store.h"
#include "staffing/position_record.h"

namespace fam {
class WorkFile;
}

namespace qz::staffing {

// Items of the radio group "Показать должности ...".
enum class ShowFilter { All = 0, Vacant = 1, Occupied = 2 };
// Items of the radio group "Сортировка сотрудников по ...".
enum class SortOrder { None = 0, ByName = 1, ByTabNumber = 2 };

struct ListSettings {
  int32_t owner = 0;  // department
  int kind = 1;       // PR
  bool showHeaders = false;
  bool showAbolished = false;
  bool showSupernumerary = false;
  ShowFilter filter = ShowFilter::All;
  SortOrder sort = SortOrder::None;
};

// Whether a row of the department enters the list (the check boxes, then the radio group).
bool listed(const Position& p, const ListSettings& s);

// The record that "Добавить" hands to the position correction: the current row's record when the
// list has one, else a bare header of the department, kind and working date; never an employee.
Position newPositionRecord(int32_t owner, int kind, double workDate, const Position* current);

struct Employee {
  std::string shortName;  // SNAME, UTF-8
  int32_t tn = 0;
};

class StaffingList {
 public:
  // Reads the department's rows, empties `file` and writes the listed rows into it, numbered in key
  // order. personnel: null skips the consistency check (every flag 0).
  void fill(db::Attachment& payroll, db::Attachment* personnel, const ListSettings& settings, fam::WorkFile& file);

  // The department's rows of the kind, in key order (OWNER, PR, NKD, NS, Z, FD), as read by the last fill.
  const std::vector<Position>& rows() const { return rows_; }
  const Employee* employee(uint16_t kp) const;
  std::string jobName(uint16_t kd) const;
  std::string categoryName(uint8_t kat) const;
  // SNAME of the department in OTZKPN, when it is there.
  const std::optional<std::string>& departmentName() const { return departmentName_; }
  int count() const { return count_; }

  // Whether the place's position is only a header now: walking the rows of the same NKD in key order,
  // a header row sets the mark and a current place (NS != 0, ARH 0) clears it.
  bool onlyHeaderLeft(uint8_t nkd) const;

 private:
  std::vector<Position> rows_;
  std::unordered_map<uint16_t, Employee> employees_;
  std::unordered_map<uint16_t, std::string> jobNames_;
  std::unordered_map<uint8_t, std::string> categoryNames_;
  std::optional<std::string> departmentName_;
  int count_ = 0;
};

}  // namespace qz::staffing
