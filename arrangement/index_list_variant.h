#pragma once
// The list screen of an indexation on the staffing arrangement (the constant "OTZKDRS" is 0): the
// list screen of the indexation with its rows formed from the arrangement, its own row dialog, and
// an apply that writes the new versions into the arrangement.
#include <memory>

#include "indexation/index_list_screen.h"

namespace qz::arrangement {

// The list of an indexation document on the staffing arrangement (OTZKDRS 0).
class TfmQORLA02v : public indexation::TfmQORLA02e {
  Q_OBJECT

 public:
  TfmQORLA02v(const ScreenContext& ctx, const indexation::IndexDocHeader& header, bool viewOnly, bool existing,
              QWidget* parent = nullptr);

 protected:
  indexation::FormedList formRows(db::Attachment& att, db::Transaction& tx,
                                  const indexation::Progress& progress) override;
  std::optional<indexation::IndexListRow> addedEmployee(db::Attachment& att, db::Transaction& tx, int32_t kp,
                                                        std::string& refusal) override;
  int editRow(indexation::IndexListRow& row) override;
  int controlRows(db::Attachment& att, db::Transaction& tx, std::vector<indexation::IndexListRow>& rows,
                  db::Date actual, const indexation::Progress& progress) override;
  std::optional<indexation::ApplyOptions> confirmApply(db::Date actual, int oldErrors, int newErrors) override;
  indexation::ApplyCounts applyRows(std::vector<indexation::IndexListRow>& rows,
                                    const indexation::ApplyOptions& options, const indexation::Progress& changing,
                                    const indexation::Progress& handingOver) override;
  std::optional<indexation::IndexPreview> previewStored(db::Attachment& att, db::Transaction& tx, int32_t und,
                                                        db::Date actual, const indexation::Progress& progress) override;
  QString positionLabel(const indexation::IndexListRow& row) const override;
};

// Makes the indexation's documents open this screen when "OTZKDRS" is 0.
void registerIndexListVariant();

}  // namespace qz::arrangement
