#pragma once
// The position editor of the arrangement: a new position header, the correction of a header or an
// employee's row, the abolition of a header; the allowances of the line and the change journal of
// the position. The writes are those of position_save.h.
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "arrangement/arrangement_records.h"
#include "arrangement/position_save.h"
#include "common/screen_context.h"
#include "fam/fam.h"
#include "forms/screen_form.h"

class QLineEdit;
class QToolButton;

namespace qz {
class DateField;
}

namespace Ui {
class frQorla03d;
}

namespace qz::arrangement {

// Opens the editor on the request. A save keeps it open on the saved line; 0 when left after a save
// (`request.key` then holds the last saved line's key), -1 when left without one or refused with a
// message.
int RunPositionEditor(const ScreenContext& ctx, EditRequest& request, QWidget* parent = nullptr);

// The position editor of the full arrangement: a new position, a correction, an abolition.
class TfrQorla03d : public ScreenForm {
  Q_OBJECT
 public:
  // The code books with a chooser.
  enum class Book { Kd, Ut, Rr, Fin, Vd, Kat, Opl, Cost, Zu, Ts, Mst };

  // `row` is the stored line (for a new header: the values it starts from); `allowances` the open
  // work file "rnadhtr", empty, living longer than the form.
  TfrQorla03d(const ScreenContext& ctx, const EditRequest& request, const ArrangementRow& row, const DateChain& chain,
              fam::Handle allowances, QWidget* parent = nullptr);
  ~TfrQorla03d() override;

  // True once a save went through.
  bool saved() const { return savedKey_.has_value(); }
  // True when something typed or chosen since the opening or the last save is not saved.
  bool edited() const;
  bool hasUnsavedEdits() const override { return edited(); }
  const ArrangementKey& savedKey() const { return *savedKey_; }
  // Takes a code as a chooser returns it and shows its name.
  void setCode(Book book, int32_t code);
  const ArrangementRow& values() const { return row_; }

 private slots:
  void btSaveClick();
  void btGridClick();
  void btNadNewClick();
  void btNadEditClick();
  void btNadDelClick();
  void btPrdlClick();
  void sbIsklClick();

 private:
  struct BookField {
    QLineEdit* edit;
    QToolButton* button;
    Book book;
  };

  void fillFields();
  void showCode(Book book);
  void showSalaryCaption();
  void applyStates();
  void lockBook(Book book);
  void choose(Book book);
  void reloadAllowances();
  void selectAllowanceRow();
  void reloadJournal();
  void selectJournalRow();
  void showParentalNote();
  void showRates();
  void focusFirstField();
  // Reads the saved line back and goes on with it as its correction.
  void reloadSaved();
  // What the clerk can change, as text, to tell an edited form from the opened one.
  QStringList editState() const;
  // A date field for the save: refused (and focused) when unreadable, missing or too late.
  bool readDate(DateField* field, bool needed, std::optional<db::Date>& out);
  // The edited values for the save; false (with the message shown) when a field is wrong.
  bool collect(PositionEdit& edit);

  std::unique_ptr<Ui::frQorla03d> ui;
  ScreenContext ctx_;
  EditRequest request_;
  ArrangementRow row_;    // the codes chosen so far over the stored line
  ArrangementRow shown_;  // the line as read: a save finding it changed by another user is refused
  bool laterRow_ = false;
  fam::Handle nad_;
  std::vector<BookField> books_;
  std::vector<JournalLine> journal_;
  std::optional<ArrangementKey> savedKey_;
  QStringList opened_;
  bool allowancesEdited_ = false;
};

}  // namespace qz::arrangement
