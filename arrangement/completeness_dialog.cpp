/*
 * Shows staffing completeness for a department at a date in a modal view dialog and counts it
 * again whenever the date or either option changes. A date field and the all-departments and
 * vacant-only boxes go into the dialog's options area. One recompute lambda reads them, reads the
 * table in one database read and replaces both the dialog's stem and its table. The first count
 * runs before the dialog is shown, so a failed read returns without showing it.
 */
#include "arrangement/completeness_dialog.h"

#include <QCheckBox>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>

#include "arrangement/arrangement_records.h"
#include "arrangement/staffing_completeness.h"
#include "data/unit_of_work.h"
#include "forms/date_field.h"
#include "forms/guarded_slot.h"
#include "workbook/view_dialog.h"

namespace qz::arrangement {

void openCompleteness(const ScreenContext& ctx, int32_t department, db::Date date, QWidget* parent) {
  // The latest state is a view, not a day: completeness is counted on the working date.
  const db::Date shown = date == kLatestState ? entryDate(ctx->workDate, dbDateOf(QDate::currentDate())) : date;
  workbook::ViewDialog dialog("fmCompleteness", QString::fromStdString(completenessStem(shown)), kCompletenessSheet,
                              parent);
  auto* label = new QLabel("На дату:", &dialog);
  auto* edDate = new DateField(&dialog);
  edDate->setObjectName("edDate");
  edDate->setFieldName("Дата");
  edDate->setRequired(true);
  edDate->setDate(qdateOf(shown));
  label->setBuddy(edDate);
  auto* cbAll = new QCheckBox("Все подразделения", &dialog);
  cbAll->setObjectName("cbAll");
  // The whole enterprise shown on the screen has no one department to narrow to.
  cbAll->setChecked(department == 0);
  cbAll->setEnabled(department != 0);
  auto* cbVacant = new QCheckBox("Только вакантные", &dialog);
  cbVacant->setObjectName("cbVacant");
  QHBoxLayout* options = dialog.optionsArea();
  options->addWidget(label);
  options->addWidget(edDate);
  options->addWidget(cbAll);
  options->addWidget(cbVacant);
  options->addStretch();

  // Captures the locals by reference; its connections are made on the dialog, which is destroyed
  // with them when this function returns.
  const auto recompute = [&] {
    const QDate typed = edDate->date();
    // An invalid typed date leaves the last table shown instead of reading with it.
    if (!typed.isValid()) return;
    CompletenessParams params;
    params.date = dbDateOf(typed);
    // A checked "all" box counts department 0, the whole enterprise; unchecked narrows to the
    // shown department.
    params.department = cbAll->isChecked() ? 0 : department;
    params.vacantOnly = cbVacant->isChecked();
    // The stem follows the typed date, not the date the dialog opened with.
    dialog.setStem(QString::fromStdString(completenessStem(params.date)));
    dialog.setTable(completenessTable(readIn(
        ctx.payroll(), [&](db::Attachment& att, db::Transaction& tx) { return readCompleteness(att, tx, params); })));
  };
  connectGuarded(edDate, &DateField::dateChanged, &dialog, recompute);
  connectGuarded(cbAll, &QCheckBox::toggled, &dialog, recompute);
  connectGuarded(cbVacant, &QCheckBox::toggled, &dialog, recompute);
  // A failed first count shows its failure and returns without opening the dialog.
  if (!runGuarded(recompute)) return;
  edDate->setFocus();
  dialog.exec();
}

}  // namespace qz::arrangement
