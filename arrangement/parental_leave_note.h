#pragma once
// The parental-leave note of an arrangement line: the note (KODPR, OTZPRDL.KOD), whether the
// position is counted for the staffing table (PRPS) and the leave dates (DTPS, FDPSK). The note is
// written by line_edits.h's writeParentalLeaveNote.
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "arrangement/arrangement_records.h"
#include "arrangement/line_edits.h"
#include "common/screen_context.h"
#include "forms/edit_dialog.h"

namespace Ui {
class TfmQORLA03p;
}

namespace qz::arrangement {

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

 private:
  // The typed leave dates of a counted note; a refusal is shown on its field.
  bool checkDates();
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
