// Calls of the host's sibling modules and working copies of report templates.
#include <dlfcn.h>
#include <sys/file.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "common/calculator.h"
#include "common/compark.h"
#include "common/handle_registry.h"
#include "common/module_protocol.h"
#include "data/tdm.h"
#include "messages/messages.h"

namespace qz {
namespace {

constexpr int kMaxWorkingCopies = 100;  // WLST_00 ... WLST_99

// Shows a stop box with OK and Cancel; l_call ignores the answer and returns -1 itself.
int callFailed(const std::string& text) {
  Message m;
  m.icon = MessageIcon::Stop;
  m.buttons = MessageButtons::OkCancel;
  m.caption = "Ошибка";
  m.text = text;
  return showMessage(m);
}

// Unloads the sibling however the call ends, also when the sibling throws.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(void* handle) : handle_(handle) {}
  // Constructed only after dlopen has succeeded, so dlclose gets a loaded handle.
  ~LoadedLibrary() { dlclose(handle_); }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  void* handle() const { return handle_; }

 private:
  void* handle_;
};

template <std::size_t N>
void copyText(std::array<char, N>& buffer, const std::string& text) {
  // Copies at most N-1 bytes and always terminates: "hello world" in an 8-byte buffer becomes
  // "hello w".
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(buffer.data(), text.data(), n);
  buffer[n] = '\0';
}

// Someone has the working copy open: an advisory lock on it (flock), or the office suite's lock
// file ".~lock.NAME#" beside it.
bool inUse(const QString& path) {
  const QFileInfo info(path);
  // An office lock file beside the copy is enough; the file itself is not opened.
  if (QFileInfo::exists(info.absolutePath() + "/.~lock." + info.fileName() + "#")) return true;
  QFile file(path);
  // A copy that cannot be opened counts as free, and the removal then decides.
  if (!file.open(QIODevice::ReadOnly)) return false;
  // Only EWOULDBLOCK means another holder; any other failure counts as free. A lock that is
  // obtained is released at once, since this only probes.
  if (flock(file.handle(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  flock(file.handle(), LOCK_UN);
  return false;
}

// The first WLST_nn that is free or can be freed, or an empty text.
QString freeWorkingCopy(const QString& base, const QString& extension) {
  for (int n = 0; n < kMaxWorkingCopies; ++n) {
    // "%2.2d" pads to two digits: n=7 gives base_07 plus the extension.
    const QString candidate = base + QString::asprintf("_%2.2d", n) + extension;
    if (!QFileInfo::exists(candidate)) return candidate;
    // A stale copy nobody holds is deleted and reused. If removal fails the next number is tried,
    // and after 100 the result is empty.
    if (!inUse(candidate) && QFile::remove(candidate)) return candidate;
  }
  return {};
}

}  // namespace

int compark::l_call(const std::string& prefix, const std::string& command, std::initializer_list<intptr_t> args) {
  // Slots 0 and 1 carry the path and the command, and the arguments follow from slot 2.
  if (args.size() > kMaxArguments) throw std::invalid_argument("l_call: more than ten arguments");
  // strnlen bounds the read of the fixed moduleDir buffer; prefix is appended directly, so
  // moduleDir carries its own trailing separator.
  const std::string path = std::string(moduleDir, strnlen(moduleDir, sizeof moduleDir)) + prefix + ".so";

  // RTLD_NOW makes unresolved symbols fail here rather than mid-call; RTLD_LOCAL keeps the
  // sibling's symbols out of the global scope.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const int code = errno;
    const char* error = dlerror();
    callFailed("L_CALL: Не найдена " + path + "\r\nКод: " + std::to_string(code) +
               "; Messsage: " + (error ? error : ""));
    return -1;
  }
  LoadedLibrary library(handle);
  const auto entry = reinterpret_cast<MainDll>(dlsym(library.handle(), kEntryName));
  if (!entry) {
    callFailed("L_CALL: Не найдена main_dll в " + path);
    return -1;
  }

  // Commands starting with '_' skip the version check and the session mark; an empty command is
  // checked.
  const bool controlled = command.empty() || command.front() != '_';
  Tdm* session = dataModule();
  const std::string name = prefix + " " + command;
  if (controlled) {
    // The version query passes count 2 with the version word in both slots. On a mismatch the
    // sibling's answer is returned instead of -1.
    intptr_t versionBlock[2] = {reinterpret_cast<intptr_t>(kVersionWord), reinterpret_cast<intptr_t>(kVersionWord)};
    const int version = entry(this, 2, versionBlock);
    if (version != kModuleVersion) {
      callFailed("L_CALL: Версия " + path + " не равна MainQZ.EXE; VerDll=" + std::to_string(version) +
                 ";MainQz.exe=" + std::to_string(kModuleVersion));
      return version;
    }
  }
  // The mark of a running sibling is taken back however the call ends, also by an exception.
  struct SessionMark {
    Tdm* session;
    const std::string& name;
    ~SessionMark() {
      if (session) session->MarkSessionCall(false, name);
    }
  };
  // Marking happens only after the version check has passed.
  if (controlled && session) session->MarkSessionCall(true, name);
  if (traceCalls != 0) armerr("l_call: " + prefix + ", " + command);

  std::array<char, kPathBufferSize> pathBuffer{};
  std::array<char, kCommandBufferSize> commandBuffer{};
  copyText(pathBuffer, path);
  copyText(commandBuffer, command);
  // Value-initialised, so slots after the last argument are zero: with two arguments, slots 4 and
  // up stay 0.
  std::array<intptr_t, kCommandSlots> commandBlock{};
  commandBlock[0] = reinterpret_cast<intptr_t>(pathBuffer.data());
  commandBlock[1] = reinterpret_cast<intptr_t>(commandBuffer.data());
  std::copy(args.begin(), args.end(), commandBlock.begin() + 2);

  int result;
  {
    // The inner scope takes the mark back as soon as the entry returns, before the trace line.
    const SessionMark mark{controlled ? session : nullptr, name};
    // The entry is always told kCommandSlots, whatever the number of arguments.
    result = entry(this, static_cast<int32_t>(kCommandSlots), commandBlock.data());
  }
  if (traceCalls != 0) armerr("ret l_call: " + std::to_string(result));
  return result;
}

// Copies mzxls/NAME.ext from the host program directory to a free WLST_nn working copy and puts
// its absolute path in out. Any failure returns -1 and leaves out empty.
int compark::mopenx(const std::string& name, std::string& out, const char* extension) {
  out.clear();
  const QString ext = QString::fromUtf8(extension ? extension : ".xls");
  const QString dir = QString::fromStdString(hostProgramDir()) + "/";

  QFile source(dir + "mzxls/" + QString::fromStdString(name) + ext);
  // An empty template counts as a failure.
  if (!source.open(QIODevice::ReadOnly) || source.size() == 0) return -1;
  const QString target = freeWorkingCopy(dir + "WLST", ext);
  if (target.isEmpty()) return -1;
  QFile copy(target);
  // NewOnly refuses a file that appeared after the free-name check.
  if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return -1;
  const QByteArray content = source.readAll();
  // A short read, a short write or a failed flush removes the partial copy so it cannot pass for a
  // template.
  if (content.size() != source.size() || copy.write(content) != content.size() || !copy.flush()) {
    copy.remove();
    return -1;
  }
  copy.close();
  out = QFileInfo(target).absoluteFilePath().toStdString();
  return 0;
}

}  // namespace qz
