/*
 * Drives the external calculator over a local socket and a shared-memory record. Each ask opens a
 * new connection, sends one command line and waits for one reply line, and FindCalc is just a
 * connection probe. host.calcState records whether the host started the calculator (1), found it
 * already running (2) or has it off (0). SendToCalc parses the grid text, writes the record into
 * the shared memory named by the block's registry handle, then sends "value". CalcMapping owns
 * that memory and keeps its name registered for as long as it lives.
 */
#include "common/calculator.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QSharedMemory>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>

#include "common/compark.h"
#include "common/handle_registry.h"

namespace qz {
namespace {

constexpr int kConnectMs = 1000;
constexpr int kReplyMs = 5000;

// A connected socket to the running calculator, or none.
std::unique_ptr<QLocalSocket> connectCalc() {
  auto socket = std::make_unique<QLocalSocket>();
  socket->connectToServer(QString::fromStdString(calc::serverName()));
  // A server that does not accept within a second counts as not running.
  if (!socket->waitForConnected(kConnectMs)) return nullptr;
  return socket;
}

// Sends one command line and waits for the answer line, as a posted message that is waited for.
std::optional<QByteArray> ask(const QByteArray& command) {
  auto socket = connectCalc();
  if (!socket) return std::nullopt;
  socket->write(command + '\n');
  if (!socket->waitForBytesWritten(kReplyMs)) return std::nullopt;
  // Waits until a whole line has arrived, giving up after five seconds of silence.
  while (!socket->canReadLine())
    if (!socket->waitForReadyRead(kReplyMs)) return std::nullopt;
  return socket->readLine().trimmed();
}

// Grid texts carry blanks between thousands and a decimal comma.
std::optional<double> numberOf(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.remove(QChar(' ')).remove(QChar(0x00A0)).remove(QChar(0x202F));
  s.replace(QChar(','), QChar('.'));
  bool ok = false;
  const double v = s.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

std::string hostProgramDir() {
  std::string dir = qEnvironmentVariable("QZ_HOST_DIR").toStdString();
  // The application's folder is used only when a QCoreApplication exists.
  if (dir.empty() && QCoreApplication::instance()) dir = QCoreApplication::applicationDirPath().toStdString();
  if (dir.empty()) {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    dir = ec ? QDir::currentPath().toStdString() : exe.parent_path().string();
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

bool FindCalc() {
  return connectCalc() != nullptr;
}

bool StartCalc() {
  if (FindCalc()) return true;
  const QString dir = QString::fromStdString(hostProgramDir());
  // Starts the program detached, with the host folder as its working directory.
  if (QProcess::startDetached(dir + "/" + calc::kProgram, {}, dir)) return true;
  compark::armerr(1, "Ошибка при запуске Калькулятор");
  return false;
}

void CloseCalc() {
  ask("quit");
}

void ToggleCalc(compark& host) {
  // Off becomes 2 if a calculator already runs and 1 if this host started one; if the start fails,
  // the state stays 0.
  if (host.calcState == 0) {
    if (FindCalc()) {
      host.calcState = 2;
    } else if (StartCalc()) {
      host.calcState = 1;
    }
    return;
  }
  // One found running belongs to someone else: leave it.
  if (host.calcState == 1) CloseCalc();
  // Any state other than 0 ends as 0.
  host.calcState = 0;
}

void SendToCalc(const compark& host, const std::string& value, int flags) {
  // Does nothing without a registry or a mapping, or when the text is not a number or no
  // calculator answers.
  if (!host.registry || host.calcMapping == 0) return;
  const std::optional<double> number = numberOf(value);
  if (!number || !FindCalc()) return;
  const std::string name = host.registry->text(host.calcMapping);
  if (name.empty()) return;

  QSharedMemory memory(QString::fromStdString(name));
  if (!memory.attach(QSharedMemory::ReadWrite)) return;
  bool written = false;
  // Writes only into memory at least one record in size, and counts the write as done only if the
  // unlock succeeds.
  if (memory.size() >= static_cast<qsizetype>(calc::kRecordSize) && memory.lock()) {
    const calc::Record record = calc::encodeRecord(static_cast<uint32_t>(flags), *number);
    std::memcpy(memory.data(), record.data(), record.size());
    written = memory.unlock();
  }
  memory.detach();
  // The calculator is told to read only after the record is in place.
  if (written) ask("value");
}

CalcMapping::CalcMapping(compark& block, std::unique_ptr<QSharedMemory> memory)
    : block_(block), memory_(std::move(memory)) {
  // The memory's name is entered as a text handle, and the destructor removes it again.
  block_.calcMapping = block_.registry->addText(calc::kMemoryName);
}

CalcMapping::~CalcMapping() {
  if (block_.registry && block_.calcMapping != 0) block_.registry->remove(block_.calcMapping);
  block_.calcMapping = 0;
}

std::unique_ptr<CalcMapping> createCalcMapping(compark& block) {
  if (!block.registry) return nullptr;
  auto memory = std::make_unique<QSharedMemory>(QString::fromUtf8(calc::kMemoryName));
  if (!memory->create(calc::kRecordSize)) {
    // A host that crashed can leave the memory behind; take it over.
    if (memory->error() != QSharedMemory::AlreadyExists || !memory->attach()) return nullptr;
  }
  return std::unique_ptr<CalcMapping>(new CalcMapping(block, std::move(memory)));
}

}  // namespace qz
