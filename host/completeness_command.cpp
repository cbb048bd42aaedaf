#include "host/host_session.h"
#include "host/view_commands.h"

namespace qz::hostapp {

int completenessCommand(HostSession& session, const QString& date, const QString& dept, bool vacantOnly,
                        const QString& xlsx) {
  return runViewCommand([&] { throw CommandRefusal("Команда ещё не готова."); });
}

}  // namespace qz::hostapp
