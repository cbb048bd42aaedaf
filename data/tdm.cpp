/*
 * Writes a short call marker into the host's session row on the system database under a
 * TransactionGuard. The row is found by start date, start time, the four client address parts and
 * the port. Helpers check the table name spliced into the SQL and split the dotted address. Any
 * failure is swallowed and reported as true.
 */
#include "data/tdm.h"

#include <cmath>
#include <regex>

#include "text/win1251.h"

namespace qz {

bool isPlainIdentifier(const std::string& name) {
  static const std::regex kIdentifier("[A-Za-z_][A-Za-z0-9_$]*");
  return std::regex_match(name, kIdentifier);
}

void splitAddress(const std::string& address, int parts[4]) {
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    parts[i] = -1;
    if (start > address.size()) continue;
    const std::size_t dot = std::min(address.find('.', start), address.size());
    const std::string piece = address.substr(start, dot - start);
    start = dot + 1;
    // Empty parts, parts over nine digits and non-digit parts stay -1; the nine-digit limit keeps
    // stoi within int. E.g. "10.0" gives 10, 0, -1, -1.
    if (piece.empty() || piece.size() > 9 || piece.find_first_not_of("0123456789") != std::string::npos) continue;
    parts[i] = std::stoi(piece);
  }
}

bool Tdm::MarkSessionCall(bool finished, const std::string& name) {
  if (sessionState < 0) return true;
  if (!ADOConnectionSys.connected()) return false;
  try {
    if (!isPlainIdentifier(sessionTable)) return true;
    std::string trimmed = name;
    // A name of only blanks trims to empty: npos clears everything, then npos + 1 erases from 0.
    trimmed.erase(0, trimmed.find_first_not_of(' '));
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    int ip[4];
    splitAddress(clientAddress, ip);
    // sessionStart 45000.75 splits into day 45000 for stdate and the fraction 0.75 for sttime.
    const double day = std::floor(sessionStart);

    TransactionGuard guard(ADOConnectionSys);
    qrySys.setSql("update " + sessionTable +
                  " set lcall=:lcall where stdate=:stdate and sttime=:sttime and ip1=:ip1 and ip2=:ip2 and "
                  "ip3=:ip3 and ip4=:ip4 and port=:port");
    qrySys.setParam("stdate", db::Date{static_cast<int32_t>(day)});
    qrySys.setParam("sttime", db::Timestamp{sessionStart - day});
    for (int i = 0; i < 4; ++i) qrySys.setParam("ip" + std::to_string(i + 1), ip[i]);
    qrySys.setParam("port", clientPort);
    qrySys.setParam("lcall", std::string(finished ? "-" : "+") + text::utf8Left(trimmed, 39));
    qrySys.execSql(guard.tx());
    guard.commit();
    return false;
  } catch (...) {
    // The mark never stops a sibling call.
    return true;
  }
}

}  // namespace qz
