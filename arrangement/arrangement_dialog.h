#pragma once
// The short dialog of the arrangement screen: a new department level, position or employee row
// (mode 0), the edit of one row (mode 1), and the abolition or the delete of a level (mode 2).
// Each save is one unit of work of line_edits.h; a failed save leaves nothing and the dialog stays
// open with "Ошибка записи : " and the reason.
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "arrangement/arrangement_records.h"
#include "arrangement/line_edits.h"
#include "common/screen_context.h"
#include "forms/edit_dialog.h"
#include "payroll/payroll_account.h"

class QLineEdit;

namespace Ui {
class TfmQORLA03e;
}

namespace qz::arrangement {

// The short new/edit/abolish dialog of an arrangement line.
class TfmQORLA03e : public TfmEdit {
  Q_OBJECT
 public:
  // Throws db::Error when the received row cannot be read.
  TfmQORLA03e(const ScreenContext& ctx, const EditRequest& request, QWidget* parent = nullptr);
  ~TfmQORLA03e() override;

  // The key of the row saved.
  const ArrangementKey& savedKey() const { return saved_; }

 public slots:
  void bbOkClick() override;

 private:
  enum class Chooser { Department, Position, Employee, Category, PaySystem };
  void choose(Chooser which);
  // The fields as a save takes them; none after a refusal, shown on its field.
  std::optional<DialogValues> readFields();
  void showCode(QLineEdit* field, int32_t code, const QString& name);
  void prefillEmployee();
  void save();

  std::unique_ptr<Ui::TfmQORLA03e> ui_;
  ScreenContext ctx_;
  EditRequest request_;
  bool received_ = false;  // the received row exists
  std::optional<db::Date> loadedDtok_;
  std::optional<ArrangementRow> shown_;  // the received row as read
  ArrangementKey saved_;
};

// Opens the dialog for the request: 0 when something was saved (request.key then holds the row
// saved or the nearest surviving one), -1 when cancelled.
int RunArrangementDialog(const ScreenContext& ctx, EditRequest& request, QWidget* parent = nullptr);

}  // namespace qz::arrangement
