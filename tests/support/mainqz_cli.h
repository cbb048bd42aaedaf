#pragma once
// The host program run on a test's databases, as a clerk runs it from the terminal: its exit code
// and what it printed; and the check every view's command makes of a refusal.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace qztest {

inline QString qpath(const std::filesystem::path& p) {
  return QString::fromStdString(p.string());
}

// The names of the files in `dir` (none when it is not there).
inline std::set<std::string> filesIn(const std::filesystem::path& dir) {
  std::set<std::string> names;
  if (std::filesystem::exists(dir))
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

struct CommandRun {
  int code = -1;
  QString out, err;
};

// mainqz (`program`) with `--data dataDir`; the folder's mainqz.ini names the user first, as a
// clerk's does. The databases must be detached.
class MainqzCli {
 public:
  MainqzCli(const QString& program, const std::filesystem::path& dataDir) : program_(program), data_(dataDir) {
    std::ofstream(dataDir / "mainqz.ini") << "[Host]\nUserName=TESTUSER\n";
  }
  CommandRun run(const QStringList& args, int timeoutMs = 180000) const {
    QProcess p;
    p.start(program_, QStringList{"--data", qpath(data_)} + args);
    EXPECT_TRUE(p.waitForFinished(timeoutMs)) << args.join(' ').toStdString();
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
  }

 private:
  QString program_;
  std::filesystem::path data_;
};

// A view's command refused: exit 2, nothing printed, one message on stderr (Qt's own notes on the
// process's environment aside) that holds `message`.
inline void expectRefused(const CommandRun& r, const char* message) {
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.contains(QString::fromUtf8(message))) << r.err.toStdString();
  QStringList lines = r.err.trimmed().split('\n', Qt::SkipEmptyParts);
  lines.removeIf([](const QString& l) { return l.startsWith("QStandardPaths:"); });
  EXPECT_EQ(lines.size(), 1) << r.err.toStdString();
  EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
}

}  // namespace qztest
