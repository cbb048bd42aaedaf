#pragma once
// The check of the two-level reference of activity kinds that the indexation lists need.
// Owns tables: OTZVD, OTZVDI
#include <string>

namespace qz {
class Connection;
}

namespace qz::indexation {

// Empty when the reference is usable. Otherwise the Russian message that ends the list screen:
// - kind 101 missing from OTZVD: the four upper kinds 101-104 and their OTZVDI rows (K2 255) are
//   added where missing, in one transaction, the enterprise's own rows kept, and the message is
//   "Вам необходимо заполнить многоуровневый справочник видов деятельности" (a failed write gives
//   "Ошибка сохранения данных в KDRVDI." or "Ошибка сохранения данных в OTZVD." with the reason);
// - a kind below 101 with no OTZVDI row naming it: "Вам необходимо разнести по уровням вид
//   деятельности : " with its code and name.
std::string checkActivityKinds(Connection& payroll);

}  // namespace qz::indexation
