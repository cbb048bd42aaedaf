#include "arrangement/staffing_diff_dialog.h"

#include <QFormLayout>
#include <QLabel>
#include <algorithm>
#include <optional>

#include "arrangement/arrangement_records.h"
#include "arrangement/form_opening.h"
#include "arrangement/staffing_diff.h"
#include "data/unit_of_work.h"
#include "forms/date_field.h"
#include "forms/edit_dialog.h"
#include "workbook/view_dialog.h"

namespace qz::arrangement {
namespace {

// Asks for the date the view date is compared with.
class CompareDateForm : public TfmEdit {
 public:
  CompareDateForm(const ScreenContext& ctx, db::Date viewDate, QWidget* parent) : TfmEdit(parent) {
    setObjectName(QStringLiteral("fmStaffingDiffDate"));
    setWindowTitle(QStringLiteral("Сравнить с датой"));
    if (ctx->formScale >= kMinScale && ctx->formScale <= kMaxScale) setDefaultScale(ctx->formScale);
    bbOk->setText(QStringLiteral("&Сравнить"));
    auto* form = new QFormLayout(clientArea());
    form->addRow(QStringLiteral("Дата просмотра:"), new QLabel(dateText(viewDate), clientArea()));
    date_ = new DateField(clientArea());
    date_->setObjectName(QStringLiteral("dtCompare"));
    date_->setFieldName(QStringLiteral("Сравнить с датой"));
    date_->setDate(qdateOf(viewDate).addYears(-1));
    form->addRow(QStringLiteral("Сравнить с датой:"), date_);
    resize(360, 130);
  }

  QDate chosen() const { return chosen_; }

  // A bad date is refused on the field and the form stays.
  void bbOkClick() override {
    if (date_->check(chosen_, true)) accept();
  }
  // Nothing typed here is lost by leaving.
  bool hasUnsavedEdits() const override { return false; }

 private:
  DateField* date_;
  QDate chosen_;
};

// The date typed, none when the clerk left; the form is gone before the view opens.
std::optional<db::Date> askCompareDate(const ScreenContext& ctx, db::Date viewDate, QWidget* parent) {
  CompareDateForm ask(ctx, viewDate, parent);
  if (ask.exec() != QDialog::Accepted) return std::nullopt;
  return dbDateOf(ask.chosen());
}

}  // namespace

void openStaffingDiff(const ScreenContext& ctx, int32_t department, db::Date date, QWidget* parent) {
  // The latest state is compared as it stands on the working date.
  const db::Date viewDate = date == kLatestState ? entryDate(ctx->workDate, dbDateOf(QDate::currentDate())) : date;
  const auto other = askCompareDate(ctx, viewDate, parent);
  if (!other) return;
  const db::Date from = std::min(viewDate, *other), to = std::max(viewDate, *other);

  workbook::ViewTable table;
  std::string stem;
  if (!openGuarded([&] {
        readIn(ctx.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
          const StaffingDiff diff = staffingDiff(att, tx, department, from, to);
          table = diffTable(diff);
          stem = diffStem(diff);
          return 0;
        });
      }))
    return;
  workbook::ViewDialog view(QStringLiteral("fmStaffingDiff"), QString::fromStdString(stem), kDiffSheet, parent);
  view.setTable(std::move(table));
  view.exec();
}

}  // namespace qz::arrangement
