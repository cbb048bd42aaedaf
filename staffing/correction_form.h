#pragma once
// Position correction: one version of one place edited, a new position header, or a new dated
// version of a place, written with its staffing unit, employee links and allowances in one
// transaction.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "common/screen_context.h"
#include "fam/fam.h"
#include "forms/screen_form.h"
#include "staffing/position_record.h"

class QLineEdit;
class QToolButton;

namespace Ui {
class Korhtr;
}

namespace qz::staffing {

// Opens the correction form on the record with modes M1, M2. 1 when saved (the record then holds
// what was written), 0 when closed without saving, -1 when the record has no department (OWNER 0:
// "Нет подразделения" is shown and no form opens).
int CorrectPosition(const ScreenContext& ctx, Position& record, int m1, int m2, QWidget* parent = nullptr);

// The form's caption and write kind W for the modes and the employee: W 0 update in place, 1 new
// position header, 2 new version (decided again at the save when the order date changed). False
// for modes the form does not take.
bool correctionMode(int m1, int m2, uint16_t kp, QString& caption, int& w);

// The correction form of a staffing-table position: a new position, a new version or a correction.
class TKorhtr : public ScreenForm {
  Q_OBJECT
 public:
  // `allowances` is the open work file "rnadhtr", empty; it must outlive the form.
  TKorhtr(const ScreenContext& ctx, const Position& record, int m1, int m2, int w, const QString& caption,
          fam::Handle allowances, QWidget* parent = nullptr);
  ~TKorhtr() override;

  bool saved() const { return saved_; }
  const Position& record() const { return rec_; }

 protected:
  bool hasUnsavedEdits() const override;

 private slots:
  void btSaveClick();
  void btNadNewClick();
  void btNadEditClick();
  void btNadDelClick();

 private:
  enum class Dictionary { Kd, Ut, Rr, Fin, Vd, Kat, Opl, Cost, Zu };
  struct DictionaryField {
    QLineEdit* edit;
    QToolButton* button;
    Dictionary dictionary;
  };

  void openForm();
  void fillFields();
  void showCode(Dictionary d);
  void showSalaryCaption();
  void applyLocks();
  void choose(Dictionary d);
  void lockField(Dictionary d);
  // An employee's allowances live in the payroll account: never edited here.
  bool allowancesLocked() const { return rec_.kp != 0; }
  void sizeAllowanceColumns();
  void reloadAllowances();
  void selectAllowanceRow();
  std::string allowanceName(int kod, int knu);

  std::unique_ptr<Ui::Korhtr> ui;
  ScreenContext ctx_;
  Position rec_;
  Position entry_;  // as opened: its key names the row to update
  int m1_;
  int m2_;
  int w_;
  fam::Handle nad_;
  bool saved_ = false;
  std::vector<DictionaryField> fields_;
  QStringList opened_;
  bool allowancesTouched_ = false;
};

}  // namespace qz::staffing
