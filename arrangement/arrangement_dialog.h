#pragma once
// The short dialog of the arrangement screen: a new department level, position or employee row
// (mode 0), the edit of one row (mode 1), and the abolition or the delete of a level (mode 2).
// Each save is one transaction of its own, done by the functions below; a failed save leaves
// nothing and the dialog stays open with "Ошибка записи : " and the reason.
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "arrangement/arrangement_records.h"
#include "common/screen_context.h"
#include "forms/edit_dialog.h"
#include "payroll/payroll_account.h"

class QLineEdit;

namespace Ui {
class TfmQORLA03e;
}

namespace qz::arrangement {

// The level of a received row: 2 an employee row (OWNER, KP and KD or NKD), 1 a position (OWNER
// and KD or NKD, KP 0), 0 a department (OWNER only).
int rowLevel(const ArrangementKey& key);

// What the fields of the dialog hold.
struct DialogValues {
  std::optional<db::Date> date;  // "Дата изменения"; blank is none
  std::optional<db::Date> dtok;  // "Дата упразднения"; blank is none
  int32_t department = 0;
  int32_t position = 0;
  double positionStv = 0, positionOkl = 0;
  int32_t employee = 0;
  double employeeStv = 0, employeeOkl = 0;
  int32_t kat = 0, opl = 0;
};

// Each save runs one transaction on `payroll` and returns the key of the row saved, or of the
// nearest surviving row after a delete. A refusal or a failure throws ArrangementWriteError with
// the text to show; nothing is written then.

// Removes the rows of the received level: of the department and every department below it
// (level 0), of the position (1) or of the employee's line on it (2), history included. Refused
// for OWNER 0 and for a position that has employee rows.
ArrangementKey deleteLevel(Connection& payroll, const ArrangementKey& received);
// `shown`, where given, is the row as the dialog read it: the abolition and the edit are refused
// when another user has changed it since.
//
// Closes the received open row on `dtok` (DTOK only: it is closed by no other row).
ArrangementKey abolishRow(Connection& payroll, const ArrangementKey& received, std::optional<db::Date> dtok,
                          const std::optional<ArrangementRow>& shown = std::nullopt);
// Sets DTO and DTOK (DTOK only when `dtokChanged`), the rate and salary (of the position fields on
// level 1, of the employee fields on level 2), KAT and OPL. The dates of a row in a closing link
// stay; the allowances of an employee row move with its DTO.
ArrangementKey editRow(Connection& payroll, const ArrangementKey& received, const DialogValues& values,
                       bool dtokChanged, const std::optional<ArrangementRow>& shown = std::nullopt);
// The missing department headers of the chain of `values.department`, a new position header when
// a position other than the received one is chosen, and the employee's arrival (KTD 21) when an
// employee other than the received one is chosen; new rows of list type `request.listType`.
ArrangementKey addRows(Connection& payroll, const EditRequest& request, const DialogValues& values);

class TfmQORLA03e : public TfmEdit {
  Q_OBJECT
 public:
  // Throws db::Error when the received row cannot be read.
  TfmQORLA03e(const ScreenContext& ctx, const EditRequest& request, QWidget* parent = nullptr);
  ~TfmQORLA03e() override;

  // The fields as a save takes them.
  DialogValues values() const;
  // The key of the row saved.
  const ArrangementKey& savedKey() const { return saved_; }

 public slots:
  void bbOkClick() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Chooser { Department, Position, Employee, Category, PaySystem };
  void choose(Chooser which);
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
