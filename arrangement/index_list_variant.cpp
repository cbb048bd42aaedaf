/*
 * Adapts the indexation list screen to documents on the staffing arrangement. Each override
 * forwards its step to an arrangement routine, passing the document header and, where it is
 * needed, the books, so the base screen forms, adds, edits, controls, applies and previews rows
 * against the arrangement. registerIndexListVariant installs a factory through which the
 * indexation builds this screen for its arrangement documents.
 */
#include "arrangement/index_list_variant.h"

#include "arrangement/arrangement_indexation.h"
#include "indexation/index_row_dialog.h"
#include "messages/messages.h"

namespace qz::arrangement {

using indexation::IndexListRow;

TfmQORLA02v::TfmQORLA02v(const ScreenContext& ctx, const indexation::IndexDocHeader& header, bool viewOnly,
                         bool existing, QWidget* parent)
    : TfmQORLA02e(ctx, header, viewOnly, existing, indexation::RowLayout::arrangement, parent) {
  setObjectName("fmQORLA02v");
}

indexation::FormedList TfmQORLA02v::formRows(db::Attachment& att, db::Transaction& tx,
                                             const indexation::Progress& progress) {
  return formOnArrangement(att, tx, header(), books(), progress);
}

std::optional<IndexListRow> TfmQORLA02v::addedEmployee(db::Attachment& att, db::Transaction& tx, int32_t kp,
                                                       std::string& refusal) {
  // The refusal text is passed straight through for arrangementEmployeeRow to fill.
  return arrangementEmployeeRow(att, tx, header(), books(), kp, refusal);
}

int TfmQORLA02v::editRow(IndexListRow& row) {
  // The view-only flag and the form scale are passed on to the arrangement's own row dialog.
  return indexation::EditArrangementIndexRow(row, viewOnly(), context()->formScale, this);
}

int TfmQORLA02v::controlRows(db::Attachment& att, db::Transaction& tx, std::vector<IndexListRow>& rows, db::Date actual,
                             const indexation::Progress& progress) {
  // The count returned by controlOnArrangement is passed back to the base screen unchanged.
  return controlOnArrangement(att, tx, header(), rows, actual, progress);
}

std::optional<indexation::ApplyOptions> TfmQORLA02v::confirmApply(db::Date actual, int oldErrors, int newErrors) {
  // No surcharges for closed months are formed here: an earlier date is not applied.
  if (indexation::indexationDate(header()) < actual) {
    ShowBox(1, nullptr, kBeforeActualDate);
    return std::nullopt;
  }
  // With 2 old and 3 new errors the question reads "Старых(2) / Новых(3)" before asking whether to
  // continue.
  const std::string question = oldErrors + newErrors > 0
                                   ? "Проверка закончена, найдены ошибки. Старых(" + std::to_string(oldErrors) +
                                         ") / Новых(" + std::to_string(newErrors) + ")\nПродолжить?"
                                   : std::string("Проверка закончена. Продолжить?");
  // Any answer other than 0 cancels the apply.
  if (ShowBox(-2, nullptr, question) != 0) return std::nullopt;
  return indexation::ApplyOptions{actual, false};
}

indexation::ApplyCounts TfmQORLA02v::applyRows(std::vector<IndexListRow>& rows, const indexation::ApplyOptions& options,
                                               const indexation::Progress& changing,
                                               const indexation::Progress& handingOver) {
  // applyOnArrangement receives a local copy of the header, not header() itself.
  indexation::IndexDocHeader doc = header();
  // Runs on the payroll connection rather than an open transaction, with separate progress for
  // changing and for handing over.
  return applyOnArrangement(context().payroll(), doc, rows, options.actualDate, changing, handingOver);
}

std::optional<indexation::IndexPreview> TfmQORLA02v::previewStored(db::Attachment& att, db::Transaction& tx,
                                                                   int32_t und, db::Date actual,
                                                                   const indexation::Progress& progress) {
  // Previews a stored document by its number und; the header is not used here.
  return previewOnArrangement(att, tx, und, actual, progress);
}

QString TfmQORLA02v::positionLabel(const IndexListRow& row) const {
  const char* kind = lineKindText(row);
  // An empty kind text gives no label; a non-empty one is shown in square brackets followed by a
  // space.
  return *kind ? QString("[%1] ").arg(QString::fromUtf8(kind)) : QString();
}

void registerIndexListVariant() {
  // The factory builds this class for each arrangement document the indexation opens.
  indexation::setArrangementListFactory([](const ScreenContext& ctx, const indexation::IndexDocHeader& header,
                                           bool viewOnly, bool existing,
                                           QWidget* parent) -> std::unique_ptr<indexation::TfmQORLA02e> {
    return std::make_unique<TfmQORLA02v>(ctx, header, viewOnly, existing, parent);
  });
}

}  // namespace qz::arrangement
