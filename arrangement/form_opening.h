#pragma once
// How the arrangement's forms are opened: what fails while a form reads (or reaches its opener
// unshown) is shown once, through the module's one place for failures, under
// "Ошибка чтения штатной расстановки".
#include <exception>

#include "common/failure.h"
#include "data/unit_of_work.h"
#include "db/error.h"

namespace qz::arrangement {

inline constexpr char kReadFailed[] = "Ошибка чтения штатной расстановки";

// Runs `open`; false when it failed (the failure shown).
template <class Open>
bool openGuarded(Open&& open) {
  return runGuarded([&] {
    try {
      open();
    } catch (const db::Error& e) { throw Failure(kReadFailed, e); } catch (const std::exception& e) {
      throw Failure(kReadFailed, "", failureText(e));
    }
  });
}

}  // namespace qz::arrangement
