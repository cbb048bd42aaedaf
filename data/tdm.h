#pragma once
// The host's main data module: the payroll database, the host's system database (session
// registry), their scratch queries and the identity of the host's session.
#include <string>

#include "data/connection.h"

namespace qz {

class Tdm {
 public:
  Tdm() : qryTmp(ADOConnection), qrySys(ADOConnectionSys) {}
  Tdm(const Tdm&) = delete;
  Tdm& operator=(const Tdm&) = delete;

  Connection ADOConnection;     // payroll database
  Connection ADOConnectionSys;  // system database
  Query qryTmp;                 // scratch query of the shared services
  Query qrySys;                 // session mark

  // Session identity: a negative state means no session row is registered.
  int32_t sessionState = -1;
  std::string sessionTable;   // checked as an identifier before use
  double sessionStart = 0;    // TDateTime
  std::string clientAddress;  // dotted IPv4 text
  int32_t clientPort = 0;

  // Marks in the session row which sibling module runs: "-" + name before the call
  // (finished = true), "+" + name after it. True when nothing was written.
  bool MarkSessionCall(bool finished, const std::string& name);
};

// The session table's name must be a plain identifier: it is the one name spliced into SQL.
bool isPlainIdentifier(const std::string& name);

// The four parts of a dotted address; a missing or non-numeric part gives -1.
void splitAddress(const std::string& address, int parts[4]);

}  // namespace qz
