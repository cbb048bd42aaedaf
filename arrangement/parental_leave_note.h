#pragma once
// The parental-leave note of an arrangement line: the note (KODPR, OTZPRDL.KOD), whether the
// position is counted for the staffing table (PRPS) and the leave dates (DTPS, FDPSK).
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "arrangement/arrangement_records.h"
#include "common/screen_context.h"
#include "forms/edit_dialog.h"

namespace Ui {
class TfmQORLA03p;
}

namespace qz::arrangement {

struct ParentalLeaveNote {
  int32_t code = 0;               // KODPR
  int32_t prps = 0;               // 1: counted for the staffing table, with the leave dates
  std::optional<db::Date> start;  // DTPS
  std::optional<db::Date> end;    // FDPSK
  friend bool operator==(const ParentalLeaveNote&, const ParentalLeaveNote&) = default;
};

// Why a note cannot be written, and the date it is about: with PRPS 1 a start date is needed, the
// end may not come before it, and no date after kLastEntryDate.
struct NoteFault {
  enum Field { Start, End } field = Start;
  std::string text;
};
std::optional<NoteFault> parentalLeaveNoteFault(const ParentalLeaveNote& note);

// The note a row holds, none without a note code.
std::optional<ParentalLeaveNote> noteOf(const ArrangementRow& row);

// Writes the note into the one row with the key `line` in one transaction; no note nulls the four
// columns, PRPS 0 writes no dates. `shown` is the line's note as the clerk saw it. Refused
// (ArrangementWriteError, nothing written) when the note has a fault, no row has the key, or the
// line's note is no longer the one shown (another user changed it); other failures "Ошибка записи : "
// and the reason.
void writeParentalLeaveNote(Connection& payroll, const ArrangementKey& line,
                            const std::optional<ParentalLeaveNote>& note,
                            const std::optional<ParentalLeaveNote>& shown);

// "Примечание к должности для отпуска по уходу": the note chosen from "TILMA"/"PRDL" (emptied by its
// button or Delete), the counting choice and, for a counted position, the leave dates. "Сохранить"
// writes the line's note; a different note in place of the line's asks first.
class TfmQORLA03p : public TfmEdit {
  Q_OBJECT
 public:
  // Reads the line's note; database errors throw.
  TfmQORLA03p(const ScreenContext& ctx, const ArrangementKey& line, QWidget* parent = nullptr);
  ~TfmQORLA03p() override;

  // The note as the fields hold it.
  std::optional<ParentalLeaveNote> note() const;

 public slots:
  void bbOkClick() override;

 protected:
  bool previewKey(QWidget* target, QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void choose();
  void clearNote();
  void showNote();
  void enableFields();

  std::unique_ptr<Ui::TfmQORLA03p> ui_;
  ScreenContext ctx_;
  ArrangementKey line_;
  std::optional<ParentalLeaveNote> stored_;
  int32_t code_ = 0;
  std::string name_;
};

// Opens the note of the saved line `line`: 0 when a note was written or cleared, -1 otherwise.
int EditParentalLeaveNote(const ScreenContext& ctx, const ArrangementKey& line, QWidget* parent = nullptr);

}  // namespace qz::arrangement
