#pragma once
// The report of an indexation list: an .xlsx workbook of the rows in sections by their change marks,
// written into the user's report folder and opened with the desktop's application for it.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "data/unit_of_work.h"
#include "indexation/index_row.h"

namespace qz::indexation {

// Called for every row line as it is written: the row, the lines written so far (from 1) and all
// lines of the report (a row marked for the additional payment has two).
using ReportProgress = std::function<void(const IndexListRow& row, std::size_t done, std::size_t total)>;

// Writes `rows` (walked in their order; department headings among them are ignored, the report makes
// its own) into a new workbook at `path`. Sorted by staffing table (sortOrder sortStaffing) the
// department comes first and each section groups its rows under their department's line; otherwise
// the name comes first. A position row names its kind where the employee's name stands: on the
// staffing table "[ЗАГОЛОВОК]" (no rates) or "[ВАКАНТНАЯ]"; on the arrangement (`layout`) the line's
// kind in NS. Printed landscape, one page wide, the column titles on every page. The file gets the
// user's usual mode (0666 less the umask). Refuses to replace an existing file. A report that could
// not be written is a qz::Failure: its heading names the file, its reason says why; nothing of it is
// left on disk.
void writeIndexReport(const std::vector<IndexListRow>& rows, uint8_t sortOrder, const QString& path,
                      const ReportProgress& progress = {}, RowLayout layout = RowLayout::staffing);

// The rows in the order of their records' keys in the working list of that sort order and layout.
std::vector<IndexListRow> inKeyOrder(std::vector<IndexListRow> rows, uint8_t sortOrder,
                                     RowLayout layout = RowLayout::staffing);

}  // namespace qz::indexation
