#pragma once
// The preview of a stored indexation document: what its apply would change, computed by the same
// control pass and the same surcharge rule the apply runs, with nothing written. Grouped by
// department, source of financing and category; the rows the apply would leave, with their states;
// the surcharges for closed months it would form.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/value.h"
#include "indexation/index_header.h"
#include "indexation/index_row.h"
#include "workbook/view_table.h"

namespace db {
class Attachment;
class Transaction;
}  // namespace db

namespace qz::indexation {

class StaffingSide;

// The source of financing (IFF) and the category (KAT) of a row's place.
struct RowGroup {
  int32_t iff = 0;
  int32_t kat = 0;
};
// One group per row of `rows`, in order, as the list variant's staffing data holds them at the
// indexation date.
using GroupReader = std::function<std::vector<RowGroup>(
    db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header, const std::vector<IndexListRow>& rows)>;
// The staffing table's: the place's version in force as the control picks it (the first ARH 0
// version held by the row's employee), else the place's first version; 0 and 0 without one.
std::vector<RowGroup> staffingGroups(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header,
                                     const std::vector<IndexListRow>& rows);

// A row's monthly fund at `rate`: the rate times the staff units, a tariff rate (pay system 2) per
// hour times `monthlyHours` too; in kopecks' precision.
double monthlyFund(const IndexListRow& row, double rate, double monthlyHours);

struct PreviewGroup {
  int32_t owner = 0;
  std::string deptName;
  int32_t iff = 0;
  int32_t kat = 0;
  std::string iffName;
  std::string katName;
  int heads = 0;      // employee rows
  double units = 0;   // staff units (STV) of every row
  double before = 0;  // monthly fund at the old rates
  double after = 0;   // the same once applied: the new rate on the rows the apply changes
  int stopped = 0;    // rows the apply would leave
  double change() const { return after - before; }
};

// A surcharge for closed months the apply would write into ZPINDOZ.
struct PreviewSurcharge {
  IndexListRow row;
  double kof = 0;      // KOF
  double monthly = 0;  // KOF × the monthly fund at NOKL: the raise of one month
};

struct IndexPreview {
  IndexDocHeader header;
  db::Date actualDate;
  bool arrangement = false;  // the list variant on the staffing arrangement
  double monthlyHours = 0;   // a twelfth of the yearly hours norm of the indexation's year (0: none)
  int rows = 0;              // position and employee rows of the document
  int applied = 0;           // rows the apply would change
  // By department in the list's staffing order, then financing and category.
  std::vector<PreviewGroup> groups;
  // The rows the apply would leave, in the states the control leaves them in: by state, then list order.
  std::vector<IndexListRow> stopped;
  // The apply asks whether to form surcharges for closed months (the staffing table, a date before
  // the actuality date); what it would form when the clerk agrees.
  bool surchargesAsked = false;
  std::vector<PreviewSurcharge> surcharges;
  double surchargeTotal = 0;  // the monthly raise of every surcharge
  // Why the apply with surcharges would be refused (a surcharge formed already this month).
  std::vector<std::string> refusals;
  PreviewGroup total() const;
};

// The preview of document `header` with its stored `rows`: the control pass (with `side` on another
// variant) over a copy of the rows, in the caller's transaction, which the preview does not write
// in. `groups` reads each row's financing and category.
IndexPreview previewDocument(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header,
                             const std::vector<IndexListRow>& rows, db::Date actualDate, const GroupReader& groups,
                             StaffingSide* side = nullptr, const Progress& progress = {});

// The same for the document stored as `und` (its settings and rows as saved); nothing when there is
// no such document.
std::optional<IndexPreview> previewStoredDocument(db::Attachment& att, db::Transaction& tx, int32_t und,
                                                  db::Date actualDate, const GroupReader& groups,
                                                  StaffingSide* side = nullptr, const Progress& progress = {});

// The preview as a view: groups, the rows left by state, the surcharges.
workbook::ViewTable previewTable(const IndexPreview& preview);

// The sheet's name and the workbook's stem.
inline constexpr char kPreviewSheet[] = "Предварительный расчёт";
std::string previewStem(const IndexPreview& preview);

}  // namespace qz::indexation
