// The user's department scope: the codes of the departments the user may see, held as the
// registry's int array `kpsew` (count, then codes) and stored per user in ZPCLIENTS.
#include <charconv>
#include <stdexcept>

#include "common/compark.h"
#include "common/handle_registry.h"
#include "common/screen_context.h"
#include "data/tdm.h"
#include "data/unit_of_work.h"
#include "db/error.h"

namespace qz {
namespace {

constexpr const char* kSelectScope = "select kpsew from zpclients where USR=:USR";

// The condition admits a row whose node or one of its first six ancestors is in the list.
constexpr const char* kScopeHead =
    " and ( select sew.kp      from otzkpn sew      left join otzkpn sewow1 on sewow1.kp=sew.owner      left join "
    "otzkpn sewow2 on sewow2.kp=sewow1.owner      left join otzkpn sewow3 on sewow3.kp=sewow2.owner      left join "
    "otzkpn sewow4 on sewow4.kp=sewow3.owner      left join otzkpn sewow5 on sewow5.kp=sewow4.owner      left join "
    "zpkomu ex on ex.kp=sew.kp      left join zpkomu ex1 on ex1.kp=sewow1.kp      left join zpkomu ex2 on "
    "ex2.kp=sewow2.kp      left join zpkomu ex3 on ex3.kp=sewow3.kp      left join zpkomu ex4 on ex4.kp=sewow4.kp      "
    "left join zpkomu ex5 on ex5.kp=sewow5.kp      where sew.kp=";
// The twelve membership tests: the list goes between consecutive pieces.
constexpr const char* kScopeTests[] = {"        and (sew.KP in (",
                                       ") or sewow1.KP in (",
                                       ")         or sewow2.KP in (",
                                       ") or sewow3.KP in (",
                                       ")         or sewow4.KP in (",
                                       ") or sewow5.KP in (",
                                       ")         or sew.OWNER in (",
                                       ") or sewow1.OWNER in (",
                                       ")         or sewow2.OWNER in (",
                                       ") or sewow3.OWNER in (",
                                       ")         or sewow4.OWNER in (",
                                       ") or sewow5.OWNER in (",
                                       "))"};
constexpr const char* kScopeExclusions =
    " and (ex.KP is null and ex1.KP is null and ex2.KP is null and ex3.KP is null and ex4.KP is null and ex5.KP is "
    "null)";
constexpr const char* kScopeTail = "    ) is not NULL ";

int32_t parseCode(const std::string& piece) {
  const std::size_t first = piece.find_first_not_of(' ');
  const std::size_t last = piece.find_last_not_of(' ');
  int32_t v = 0;
  if (first != std::string::npos) {
    const char* end = piece.data() + last + 1;
    const auto [p, ec] = std::from_chars(piece.data() + first, end, v);
    if (ec == std::errc() && p == end) return v;
  }
  throw db::ConversionError("'" + piece + "' не является целым числом");
}

}  // namespace

int compark::KpSewCount() const {
  const std::vector<int32_t>* scope = registry ? registry->intArray(kpsew) : nullptr;
  return scope && !scope->empty() ? (*scope)[0] : 0;
}

int compark::KpSew(int index) const {
  const int count = KpSewCount();
  if (index < 0 || count < index + 1)
    throw std::out_of_range("Выход за пределы диапазона в KpSew. Ind=" + std::to_string(index + 1) +
                            ", KpSewCount=" + std::to_string(count));
  return (*registry->intArray(kpsew))[static_cast<std::size_t>(index) + 1];
}

bool compark::KpInKpSew(int code) const {
  const int count = KpSewCount();
  for (int i = 0; i < count; ++i)
    if (KpSew(i) == code) return true;
  return false;
}

std::vector<int32_t> compark::GetCopyKpSew() const {
  const int count = KpSewCount();
  if (count == 0) return {};
  const std::vector<int32_t>& scope = *registry->intArray(kpsew);
  return {scope.begin(), scope.begin() + count + 1};
}

void compark::SetKpSew(const int32_t* scope) {
  // Copied before the old array goes: the argument may point into it.
  std::vector<int32_t> copy;
  if (scope && scope[0] >= 1) copy.assign(scope, scope + scope[0] + 1);
  if (kpsew != 0 && registry) registry->remove(kpsew);
  kpsew = 0;
  if (!copy.empty()) {
    if (!registry) throw std::logic_error("the host context has no handle registry");
    kpsew = registry->addIntArray(std::move(copy));
  }
}

void compark::SetKpSew(int code) {
  if (code < 1) {
    SetKpSew(nullptr);
    return;
  }
  const int32_t scope[] = {1, code};
  SetKpSew(scope);
}

void compark::LoadKpSewFromZPClients() {
  SetKpSew(nullptr);
  Tdm& d = dataModuleOf(*this);
  Query& q = d.qryTmp;
  q.setSql(kSelectScope);
  q.setParam("USR", registry->text(userName));
  std::string text = readIn(d.ADOConnection, [&](db::Attachment&, db::Transaction& tx) {
    q.open(tx);
    std::string text = q.field("KPSEW").toText();
    q.close();
    return text;
  });

  // Each code ends with ';'; text after the last one is ignored. The scope is installed only
  // when every piece is a number, so a bad text leaves it empty, not half-filled.
  std::vector<int32_t> scope{0};
  for (std::size_t end; (end = text.find(';')) != std::string::npos; text.erase(0, end + 1))
    scope.push_back(parseCode(text.substr(0, end)));
  scope[0] = static_cast<int32_t>(scope.size() - 1);
  SetKpSew(scope.data());
}

std::string compark::GetKpSewForWhere(const std::string& column) const {
  const int count = KpSewCount();
  if (count == 0) return {};
  std::string list;
  for (int i = 0; i < count; ++i) {
    if (i > 0) list += ',';
    list += std::to_string(KpSew(i));
  }
  std::string sql = kScopeHead + column;
  for (std::size_t i = 0; i < std::size(kScopeTests); ++i) {
    if (i > 0) sql += list;
    sql += kScopeTests[i];
  }
  if (scopeSwitch != 0) sql += kScopeExclusions;
  return sql + kScopeTail;
}

}  // namespace qz
