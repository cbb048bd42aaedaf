#pragma once
// The screens' work files: their shapes, and a file that lives exactly as long as its screen.
#include <cstdint>
#include <stdexcept>

#include "fam/fam.h"

namespace fam {

struct WorkFileShape {
  const char* name;
  std::int32_t flag;  // 1: the first byte is the grid's row mark, not part of the key
  std::int32_t keyLength;
  std::int32_t dataLength;
  constexpr std::int32_t recordLength() const { return flag + keyLength + dataLength; }
};

inline constexpr WorkFileShape kRhtrx{"rhtrx", 0, 14, 153};       // staffing list
inline constexpr WorkFileShape kRotiztrzi{"rotiztrzi", 0, 6, 0};  // indexation documents
inline constexpr WorkFileShape kRtrss{"rtrss", 1, 39, 190};       // indexation list
inline constexpr WorkFileShape kRht{"rht", 0, 4, 150};            // position sorting
inline constexpr WorkFileShape kRhts{"rhts", 0, 3, 150};          // position sorting, source
inline constexpr WorkFileShape kRhtrj{"rhtrj", 1, 8, 141};        // journal of changes
inline constexpr WorkFileShape kRnadhtr{"rnadhtr", 0, 2, 50};     // allowances
inline constexpr WorkFileShape kRtrssn{"rtrssn", 1, 51, 190};     // indexation on the arrangement
inline constexpr WorkFileShape kRhto{"rhto", 0, 4, 36};           // arrangement sorting

static_assert(kRhtrx.recordLength() == 167 && kRtrss.recordLength() == 230 && kRhtrj.recordLength() == 150 &&
              kRtrssn.recordLength() == 242 && kRhto.recordLength() == 40);

// Deleted, created and opened when made; closed and deleted when destroyed, also when the
// screen leaves by an exception.
class WorkFile {
 public:
  WorkFile(std::int32_t env, const WorkFileShape& shape);
  ~WorkFile();
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  Handle handle() const { return h_; }
  const WorkFileShape& shape() const { return shape_; }
  // Removes every record: clear the key, read the next, delete it, until none is left.
  void clear();

 private:
  std::int32_t env_;
  WorkFileShape shape_;
  Handle h_ = nullptr;
};

}  // namespace fam
