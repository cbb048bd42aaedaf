#include "host/host_session.h"
#include "host/view_commands.h"

namespace qz::hostapp {

int previewIndexationCommand(HostSession& session, const QString& und, const QString& xlsx) {
  return runViewCommand([&] { throw CommandRefusal("Команда ещё не готова."); });
}

}  // namespace qz::hostapp
