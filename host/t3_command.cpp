#include "host/host_session.h"
#include "host/view_commands.h"

namespace qz::hostapp {

int t3Command(HostSession& session, const QString& date, const QString& dept, const QString& file) {
  return runViewCommand([&] { throw CommandRefusal("Команда ещё не готова."); });
}

}  // namespace qz::hostapp
