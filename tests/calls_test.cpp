// Messages and formatting of the host context, sibling calls, report copies and the calculator.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QSharedMemory>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "calc_window.h"
#include "common/calculator.h"
#include "common/compark.h"
#include "common/handle_registry.h"
#include "data/tdm.h"
#include "forms/calc_cell.h"
#include "messages/messages.h"
#include "support/test_databases.h"

using qz::compark;
using schema::DatabaseKind;

namespace {

// Creates the one QApplication the whole test binary needs, before any test runs and destroyed
// after all of them, because the calculator window, the grid test and the QTest calls all require
// a live application object.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // argc and argv are static because QApplication keeps referring to them for its whole
    // lifetime, so locals would dangle once SetUp returns.
    static int argc = 1;
    static char name[] = "calls_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};
// Registering at static initialisation runs the environment for every test; gtest takes ownership
// of the object, and the variable exists only so that the call is made.
[[maybe_unused]] auto* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Counts UTF-16 code units rather than bytes, which is what summa and zahls return as their
// length: "Один " is 9 bytes of UTF-8 but 5 characters.
int characters(const std::string& utf8) {
  return static_cast<int>(QString::fromStdString(utf8).size());
}

// Reads the whole file as raw bytes, so embedded NUL bytes survive; a missing file gives an empty
// string because the stream simply fails.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates or truncates the file and writes the bytes unchanged; a failure to open is not reported.
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// ---------------------------------------------------------------- messages and formatting

TEST(Armerr, EveryFormShowsItsKindAndAnswersZeroForOkOrYes) {
  // Each row names one armerr overload, an optional scripted answer, the message box fields
  // expected in the log and the expected return value.
  struct Case {
    const char* name;
    std::function<int()> call;
    int answer;  // queued button, 0 for none
    const char* caption;
    qz::MessageButtons buttons;
    qz::MessageIcon icon;
    int defaultButton;
    const char* text;
    int result;
  };
  using B = qz::MessageButtons;
  using I = qz::MessageIcon;
  // The rows show the rules: kind 1 is an Ошибка box with a Stop icon, kind -1 is a Yes/No
  // question defaulting to No, -2 defaults to Yes, and kind 2 takes its caption from the second
  // argument. Ok or Yes returns 0, while No returns kIdNo.
  const Case cases[] = {
      {"text only", [] { return compark::armerr(std::string("Готово")); }, 0, "Информация", B::Ok, I::Information,
       qz::kIdOk, "Готово", 0},
      {"kind and text", [] { return compark::armerr(1, std::string("Нет данных")); }, 0, "Ошибка", B::Ok, I::Stop,
       qz::kIdOk, "Нет данных", 0},
      {"null character text", [] { return compark::armerr(1, static_cast<const char*>(nullptr)); }, 0, "Ошибка", B::Ok,
       I::Stop, qz::kIdOk, "", 0},
      {"question answered No", [] { return compark::armerr(-1, "Удалить?"); }, qz::kIdNo, "Предупреждение", B::YesNo,
       I::Question, qz::kIdNo, "Удалить?", qz::kIdNo},
      {"question answered Yes", [] { return compark::armerr(-1, "Удалить?"); }, qz::kIdYes, "Предупреждение", B::YesNo,
       I::Question, qz::kIdNo, "Удалить?", 0},
      {"question with Yes default", [] { return compark::armerr(-2, nullptr, "Продолжить?"); }, 0, "Предупреждение",
       B::YesNo, I::Question, qz::kIdYes, "Продолжить?", 0},
      {"own caption", [] { return compark::armerr(2, "Индексация", "Список построен"); }, 0, "Индексация", B::Ok,
       I::Information, qz::kIdOk, "Список построен", 0},
  };
  for (const Case& c : cases) {
    // A fresh scripted scope in each iteration empties the log and drops unused answers, so every
    // row must produce exactly one message.
    qz::messages::ScriptedScope scripted;
    if (c.answer) qz::messages::queueAnswer(c.answer);
    EXPECT_EQ(c.call(), c.result) << c.name;
    ASSERT_EQ(qz::messages::log().size(), 1u) << c.name;
    const qz::Message& m = qz::messages::log()[0];
    EXPECT_EQ(m.caption, c.caption) << c.name;
    EXPECT_EQ(m.buttons, c.buttons) << c.name;
    EXPECT_EQ(m.icon, c.icon) << c.name;
    EXPECT_EQ(m.defaultButton, c.defaultButton) << c.name;
    EXPECT_EQ(m.text, c.text) << c.name;
  }
}

TEST(MonthNames, CasesAndOutOfRangeMonths) {
  struct Case {
    int month, grammaticalCase;
    const char* name;
  };
  // Any month outside 1..12 gives ОШИБКА whatever the case. Only case 1 picks the genitive form;
  // other values such as 5 or -1 fall back to the nominative.
  const Case cases[] = {{1, 0, "ЯНВАРЬ"}, {5, 1, "МАЯ"},     {12, 1, "ДЕКАБРЯ"}, {13, 0, "ОШИБКА"},
                        {0, 1, "ОШИБКА"}, {-3, 0, "ОШИБКА"}, {5, 5, "МАЙ"},      {8, -1, "АВГУСТ"}};
  for (const Case& c : cases)
    EXPECT_EQ(compark::getWriteMonthM(c.month, c.grammaticalCase), c.name) << c.month << "/" << c.grammaticalCase;

  struct DateCase {
    double date;
    int grammaticalCase;
    const char* name;
  };
  // Dates are day counts whose fractional part (the .5 in the first row) does not affect the
  // month; a NaN count gives the error name.
  const DateCase dates[] = {{46357.5, 1, "ДЕКАБРЯ"},  // 1 December 2026, noon
                            {0, 0, "ДЕКАБРЬ"},        // 30 December 1899
                            {2, 0, "ЯНВАРЬ"},         // 1 January 1900
                            {60, 1, "ФЕВРАЛЯ"},       // 28 February 1900
                            {61, 0, "МАРТ"},          // 1 March 1900
                            {NAN, 0, "ОШИБКА"}};
  for (const DateCase& d : dates) EXPECT_EQ(compark::getWriteMonth(d.date, d.grammaticalCase), d.name) << d.date;
}

TEST(Summa, AmountsInWordsWithTheirWidthsAndCharacterLength) {
  struct Case {
    double amount;
    const char* words;
  };
  // summa rounds to kopecks before wording, so 0.999 becomes one rouble and -0.004 becomes zero.
  // Its return value is the character length of the text it writes.
  const Case cases[] = {
      {0.5, "Ноль рублей 50 копеек "},
      {0, "Ноль рублей 00 копеек "},
      {-0.0, "Ноль рублей 00 копеек "},    // a tiny negative amount rounded
      {-0.004, "Ноль рублей 00 копеек "},  // prints as -0.00
      {21.01, "Двадцать один рубль  01 копейка"},
      {12.12, "Двенадцать pублей 12 копеек "},
      {2.03, "Два рубля  03 копейки"},
      {111.11, "Сто одиннадцать pублей 11 копеек "},
      {0.999, "Один рубль  00 копеек "},  // prints as 1.00
      {1000.02, "Одна тысяча pублей 02 копейки"},
      {1234567.21, "Один миллион двести тридцать четыре тысячи пятьсот шестьдесят семь pублей 21 копейка"},
      {9.99e17, "Девятьсот девяносто девять квадриллионов pублей 00 копеек "},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(compark::summa(c.amount, out), characters(c.words)) << c.amount;
    EXPECT_EQ(out, c.words) << c.amount;
  }
  // Rejected amounts are those that round below zero (-0.006 gives -0.01), anything above 9.99e17
  // (even 9.991e17), and NaN and infinity; each returns -1.
  for (double bad :
       {-0.01, -0.006, -5.0, -1e300, 1e18, 9.991e17, static_cast<double>(NAN), static_cast<double>(INFINITY)}) {
    std::string out = "старое";
    EXPECT_EQ(compark::summa(bad, out), -1) << bad;
  }
}

TEST(Zahls, WholeNumbersInWords) {
  struct Case {
    const char* digits;
    const char* words;
  };
  // Up to 18 characters are read, leading zeros included, and a leading minus adds Минус. "0"
  // yields empty text and a length of 0.
  const Case cases[] = {
      {"2001", "Две тысячи один "},
      {"11000", "Одиннадцать тысяч "},
      {"1000", "Одна тысяча "},
      {"22000", "Двадцать две тысячи "},
      {"112", "Сто двенадцать "},
      {"5000000", "Пять миллионов "},
      {"21000000", "Двадцать один миллион "},
      {"1002003", "Один миллион две тысячи три "},
      {"3000000000", "Три миллиарда "},
      {"14000000000000", "Четырнадцать триллионов "},
      {"000000000000000001", "Один "},
      {"-15", "Минус пятнадцать "},
      {"-10000000000000000", "Минус десять квадриллионов "},
      {"0", ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(compark::zahls(c.digits, out), characters(c.words)) << c.digits;
    EXPECT_EQ(out, c.words) << c.digits;
  }
  // Too long, or not digits: nothing is read past the text and nothing is written.
  for (const char* bad : {"1000000000000000000", "-1000000000000000000", "12a", "1 000", "--1", "\xff\xfe", "١٢"}) {
    // Nineteen digits, with or without a sign, as well as spaces, doubled signs, bytes that are
    // not UTF-8, and non-ASCII digits all return -1. The check that follows proves the previous
    // contents of out are cleared rather than left.
    std::string out = "старое";
    EXPECT_EQ(compark::zahls(bad, out), -1) << bad;
    EXPECT_EQ(out, "") << bad;
  }
}

TEST(Rounding, DzeroLdsdSlddAndRndd) {
  // The boundary lies between 0.0048 and 0.0049 in magnitude: from 0.0049 upward the sign is
  // returned, at 0.0048 or less the result is 0.
  EXPECT_EQ(compark::dzero(0.0049), 1);
  EXPECT_EQ(compark::dzero(-0.0049), -1);
  EXPECT_EQ(compark::dzero(0.0048), 0);
  EXPECT_EQ(compark::dzero(-0.0048), 0);
  EXPECT_EQ(compark::dzero(1e9), 1);

  struct Round {
    double value;
    int decimals;
    const char* printed;
    double rounded;
  };
  // ldsd prints with exactly the given number of decimals, and rndd rounds in place to the same
  // value. Halves go away from zero (2.5 gives 3, -0.5 gives -1), while 0.0045 at two decimals
  // stays at 0.00.
  const Round rounds[] = {
      {2.675, 2, "2.68", 2.68}, {-2.675, 2, "-2.68", -2.68}, {1.005, 2, "1.01", 1.01},  // 1.00499999... stored
      {2.5, 0, "3", 3},         {-0.5, 0, "-1", -1},         {1234567.891, 1, "1234567.9", 1234567.9},
      {0.0045, 2, "0.00", 0},   {7, 3, "7.000", 7},
  };
  for (const Round& r : rounds) {
    std::string out;
    compark::ldsd(out, r.value, r.decimals);
    EXPECT_EQ(out, r.printed) << r.value;
    double v = r.value;
    compark::rndd(&v, r.decimals);
    EXPECT_DOUBLE_EQ(v, r.rounded) << r.value;
  }
  double zero = 0;
  compark::rndd(&zero, 2);
  EXPECT_EQ(zero, 0);
  // A null pointer must be accepted without effect; the test only needs this call to return.
  compark::rndd(nullptr, 2);

  struct Read {
    const char* text;
    double value;
  };
  // sldd skips leading spaces, accepts a sign and stops at the first character it cannot use, so
  // "2,75" reads as 2. Text with no number, including the empty string, stores 0 over the earlier
  // 99.
  for (const Read& r :
       {Read{"", 0}, Read{"  12.5", 12.5}, Read{"-3", -3}, Read{"+4.25", 4.25}, Read{"abc", 0}, Read{"2,75", 2}}) {
    double v = 99;
    compark::sldd(r.text, &v);
    EXPECT_EQ(v, r.value) << r.text;
  }
}

// ---------------------------------------------------------------- sibling calls

const std::string kSiblingDir = TEST_SIBLING_DIR;

// RTLD_NOLOAD only reports whether the library is already in the process, without loading it. The
// dlclose drops the extra reference a successful probe takes, so the check does not keep the
// library loaded.
bool loaded(const std::string& prefix) {
  void* h = dlopen((kSiblingDir + prefix + ".so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

// What the test sibling echoes: host, slot count, path, word and slots 5 ... 11.
std::string echoOf(const compark* block, const std::string& prefix, const std::string& word, const std::string& tail) {
  // The block pointer is formatted with %p so it matches how the sibling prints its host pointer;
  // 12 is the slot count the sibling reports.
  char host[32];
  std::snprintf(host, sizeof host, "%p", static_cast<const void*>(block));
  return std::string(host) + "|12|" + kSiblingDir + prefix + ".so|" + word + tail;
}

// Prepares what l_call needs: a system database with session row 1 for the LCALL marks, a registry
// handle in block.dm, and moduleDir, from which libraries are loaded as moduleDir + name + ".so".
class SiblingCallTest : public ::testing::Test {
 public:
  void SetUp() override {
    dm.ADOConnectionSys.attach(db::Attachment::open(dbs.params(DatabaseKind::System)));
    dm.sessionTable = "QZSESSIONS";
    dm.sessionStart = qztest::kSessionStart;
    dm.clientAddress = "10.0.5.1";
    dm.clientPort = 3050;
    dm.sessionState = 0;
    qztest::insertSessionRow(dbs.system(), 1);
    block.registry = &registry;
    block.dm = registry.addDataModule(&dm);
    // kSiblingDir must fit into the fixed moduleDir array.
    std::strcpy(block.moduleDir, kSiblingDir.c_str());
  }

  // Reads LCALL from the session table in a transaction of its own, so the value is whatever mark
  // l_call has already written at that moment.
  std::string lcall() {  // public: the sibling's callback reads it during the call
    db::Transaction tx(dbs.system());
    return dbs.system().prepare("select LCALL from QZSESSIONS").fetchOne(tx)->at(0).toText();
  }

  // Every l_call failure seen here is a single Ошибка box with OK/Cancel buttons and a Stop icon.
  void expectOneFailureBox(const std::string& text) {
    ASSERT_EQ(qz::messages::log().size(), 1u);
    const qz::Message& m = qz::messages::log()[0];
    EXPECT_EQ(m.text, text);
    EXPECT_EQ(m.caption, "Ошибка");
    EXPECT_EQ(m.buttons, qz::MessageButtons::OkCancel);
    EXPECT_EQ(m.icon, qz::MessageIcon::Stop);
  }

  // Declared first so it is constructed before SetUp can log anything, and destroyed last.
  qz::messages::ScriptedScope scripted;
  qztest::TestDatabases dbs;
  qz::Tdm dm;
  qz::HandleRegistry registry;
  compark block{};
};

// Passed to the sibling as an integer slot and handed back to the callback, recording the session
// mark and the load state seen while the sibling runs.
struct Probe {
  SiblingCallTest* test;
  std::string markDuringCall;
  bool loadedDuringCall = false;
};

TEST_F(SiblingCallTest, RunsTheSiblingWithItsArgumentsBetweenTheTwoSessionMarks) {
  Probe probe{this, {}};
  // The lambda captures nothing, so it converts to the plain function pointer that the sibling
  // calls through slot 1.
  const auto during = [](intptr_t p) {
    auto* probe = reinterpret_cast<Probe*>(p);
    probe->markDuringCall = probe->test->lcall();
    probe->loadedDuringCall = loaded("QZTESTSIB");
  };
  char echo[512] = {};
  void (*callback)(intptr_t) = during;
  // Slots are the echo buffer, the callback, the probe, then 5 to 11. The test expects a "-" mark
  // before the entry runs, a "+" mark afterwards, the sibling's 42 returned, and the library
  // unloaded again.
  EXPECT_EQ(block.l_call("QZTESTSIB", "ECHO",
                         {reinterpret_cast<intptr_t>(echo), reinterpret_cast<intptr_t>(callback),
                          reinterpret_cast<intptr_t>(&probe), 5, -6, 7, 8, 9, 10, 11}),
            42);
  EXPECT_EQ(echo, echoOf(&block, "QZTESTSIB", "ECHO", "|5|-6|7|8|9|10|11"));
  EXPECT_EQ(probe.markDuringCall, "-QZTESTSIB ECHO");
  EXPECT_TRUE(probe.loadedDuringCall);
  EXPECT_EQ(lcall(), "+QZTESTSIB ECHO");
  EXPECT_TRUE(qz::messages::log().empty());
  EXPECT_FALSE(loaded("QZTESTSIB"));
}

TEST_F(SiblingCallTest, ASiblingOfAnotherVersionIsNotCalledAndItsVersionIsReturned) {
  char echo[512] = {};
  // When the versions differ the entry is not run: the sibling's own version is returned, one
  // failure box names both versions, no mark is written, and the library is unloaded.
  EXPECT_EQ(block.l_call("QZBADVER", "ECHO", {reinterpret_cast<intptr_t>(echo)}), 61146);
  EXPECT_STREQ(echo, "");
  expectOneFailureBox("L_CALL: Версия " + kSiblingDir +
                      "QZBADVER.so не равна MainQZ.EXE; VerDll=61146;MainQz.exe=61145");
  EXPECT_EQ(lcall(), "");
  EXPECT_FALSE(loaded("QZBADVER"));
}

TEST_F(SiblingCallTest, AnUnderscoreCommandSkipsTheVersionQuestionAndTheSessionMarks) {
  char echo[512] = {};
  // With a leading underscore the sibling runs despite the version mismatch and no mark is
  // written. Slots not passed read as 0, so the echoed tail is 3 followed by zeros.
  EXPECT_EQ(block.l_call("QZBADVER", "_ECHO", {reinterpret_cast<intptr_t>(echo), 0, 0, 3}), 42);
  EXPECT_EQ(echo, echoOf(&block, "QZBADVER", "_ECHO", "|3|0|0|0|0|0|0"));
  EXPECT_EQ(lcall(), "");
  EXPECT_TRUE(qz::messages::log().empty());
  EXPECT_FALSE(loaded("QZBADVER"));
}

TEST_F(SiblingCallTest, AMissingLibraryOrEntryIsReportedAndGivesMinusOne) {
  // The message is the fixed head followed by the loader's own error text, which itself names the
  // file.
  EXPECT_EQ(block.l_call("QZMISSING", "ECHO"), -1);
  ASSERT_EQ(qz::messages::log().size(), 1u);
  const std::string& text = qz::messages::log()[0].text;
  const std::string head = "L_CALL: Не найдена " + kSiblingDir + "QZMISSING.so\r\nКод: ";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_NE(text.find("; Messsage: "), std::string::npos);
  EXPECT_NE(text.find("QZMISSING.so", head.size()), std::string::npos) << "the loader's own text: " << text;
  EXPECT_EQ(qz::messages::log()[0].buttons, qz::MessageButtons::OkCancel);

  qz::messages::clearLog();
  // A library that loads but has no main_dll entry is reported, closed again, and leaves no mark.
  EXPECT_EQ(block.l_call("QZNOENTRY", "ECHO"), -1);
  expectOneFailureBox("L_CALL: Не найдена main_dll в " + kSiblingDir + "QZNOENTRY.so");
  EXPECT_FALSE(loaded("QZNOENTRY"));
  EXPECT_EQ(lcall(), "");
}

TEST_F(SiblingCallTest, AnExceptionOfTheSiblingPassesAfterTheLibraryIsUnloadedAndTheMarkTakenBack) {
  // The exception reaches the caller only after the library is unloaded and the "-" mark has been
  // replaced by "+".
  EXPECT_THROW(block.l_call("QZTESTSIB", "THROW"), std::runtime_error);
  EXPECT_FALSE(loaded("QZTESTSIB"));
  EXPECT_EQ(lcall(), "+QZTESTSIB THROW");  // the session is no longer marked as running the sibling
}

TEST_F(SiblingCallTest, TracedCallsShowTheCallAndItsResult) {
  // Any nonzero traceCalls adds an information box before the call and another carrying its
  // result.
  block.traceCalls = 1;
  char echo[512] = {};
  EXPECT_EQ(block.l_call("QZTESTSIB", "ECHO", {reinterpret_cast<intptr_t>(echo)}), 42);
  EXPECT_EQ(qz::messages::loggedTexts(), (std::vector<std::string>{"l_call: QZTESTSIB, ECHO", "ret l_call: 42"}));
  EXPECT_EQ(qz::messages::log()[0].caption, "Информация");
}

// ---------------------------------------------------------------- report copies

class ReportCopyTest : public ::testing::Test {
 protected:
  // QZ_HOST_DIR redirects both the template lookup (the mzxls subfolder) and the working copies,
  // which are written as WLST_NN plus the extension directly in that directory.
  void SetUp() override {
    qputenv("QZ_HOST_DIR", QByteArray::fromStdString(dir.path().string()));
    std::filesystem::create_directory(dir.path() / "mzxls");
    writeFile(dir.file("mzxls/QORLA025.xlsx"), kTemplate);
  }
  void TearDown() override { qunsetenv("QZ_HOST_DIR"); }

  // The template contains a NUL byte, so kTemplate is built with an explicit length (sizeof minus
  // the terminator); this lets the tests prove the copy is byte-exact past the NUL.
  static constexpr char kTemplateBytes[] = "PK\x03\x04 шаблон\0 отчёта";
  const std::string kTemplate{kTemplateBytes, sizeof kTemplateBytes - 1};
  qztest::TempDir dir{"qz_reports"};
  compark block{};
};

TEST_F(ReportCopyTest, TheFirstFreeWorkingCopyGetsTheTemplate) {
  std::string out;
  // Numbering starts at 00, and an unheld existing copy is overwritten with the template each
  // time.
  EXPECT_EQ(block.mopenx("QORLA025", out, ".xlsx"), 0);
  EXPECT_EQ(out, dir.file("WLST_00.xlsx"));
  EXPECT_EQ(readFile(out), kTemplate);

  // A copy nobody holds is replaced by a fresh one.
  writeFile(out, "изменённый отчёт");
  EXPECT_EQ(block.mopenx("QORLA025", out, ".xlsx"), 0);
  EXPECT_EQ(out, dir.file("WLST_00.xlsx"));
  EXPECT_EQ(readFile(out), kTemplate);
}

TEST_F(ReportCopyTest, ACopyHeldOpenByAnotherProgramIsLeftAndTheNextNumberTaken) {
  const std::string held = dir.file("WLST_00.xlsx");
  // hold() takes a hold on WLST_00 and returns the function that gives it up again.
  struct Holder {
    const char* name;
    std::function<std::function<void()>()> hold;  // returns the release
  };
  const Holder holders[] = {
      {"advisory lock",
       [&] {
         // A shared flock on the file is enough for mopenx to treat it as in use.
         const int fd = ::open(held.c_str(), O_RDONLY);
         EXPECT_EQ(flock(fd, LOCK_SH), 0);
         return std::function<void()>([fd] { ::close(fd); });
       }},
      {"office lock file",
       [&] {
         const std::string lock = dir.file(".~lock.WLST_00.xlsx#");
         writeFile(lock, "Бухгалтер,host,/home/b,01.12.2026 12:00,");
         return std::function<void()>([lock] { std::filesystem::remove(lock); });
       }},
  };
  for (const Holder& h : holders) {
    writeFile(held, "открытый отчёт");
    // Removing the copy made by the previous holder keeps 01 the next free number in each
    // iteration.
    std::filesystem::remove(dir.file("WLST_01.xlsx"));
    const auto release = h.hold();
    std::string out;
    EXPECT_EQ(block.mopenx("QORLA025", out, ".xlsx"), 0) << h.name;
    EXPECT_EQ(out, dir.file("WLST_01.xlsx")) << h.name;
    EXPECT_EQ(readFile(out), kTemplate) << h.name;
    // The held copy keeps its content; only the new number gets the template.
    EXPECT_EQ(readFile(held), "открытый отчёт") << h.name;
    release();
  }
}

TEST_F(ReportCopyTest, TheDefaultExtensionIsXlsAndAMissingOrEmptyTemplateFails) {
  // Without an extension argument, mopenx looks for and writes ".xls".
  writeFile(dir.file("mzxls/STAR.xls"), "xls");
  std::string out;
  EXPECT_EQ(block.mopenx("STAR", out), 0);
  EXPECT_EQ(out, dir.file("WLST_00.xls"));
  EXPECT_EQ(readFile(out), "xls");

  writeFile(dir.file("mzxls/EMPTY.xlsx"), "");
  // A missing template and an empty one both return -1 and clear out.
  for (const char* name : {"NOSUCH", "EMPTY"}) {
    out = "прежний путь";
    EXPECT_EQ(block.mopenx(name, out, ".xlsx"), -1) << name;
    EXPECT_EQ(out, "") << name;
  }
}

TEST(ReportTemplates, TheBuiltTemplateIsCopiedBesideTheProgram) {
  // With QZ_HOST_DIR unset, both the template and the copy are taken beside the executable; the
  // copy is removed at the end so later runs start from WLST_00 again.
  const std::string bin = QCoreApplication::applicationDirPath().toStdString();
  const std::string source = readFile(bin + "/mzxls/QORLA025.xlsx");
  ASSERT_GT(source.size(), 4u);
  EXPECT_EQ(source.substr(0, 4), std::string("PK\x03\x04", 4));  // a zip container
  compark block{};
  std::string out;
  ASSERT_EQ(block.mopenx("QORLA025", out, ".xlsx"), 0);
  EXPECT_EQ(std::filesystem::path(out).parent_path(), std::filesystem::path(bin));
  EXPECT_EQ(readFile(out), source);
  std::filesystem::remove(out);
}

// ---------------------------------------------------------------- calculator

TEST(CalcRecord, SixteenLittleEndianBytes) {
  // decodeRecord reverses encodeRecord exactly for flags and value.
  const qz::calc::Record r = qz::calc::encodeRecord(5, 0.5);
  const qz::calc::Record expected = {16, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F};
  EXPECT_EQ(r, expected);
  uint32_t flags = 0;
  double value = 0;
  ASSERT_TRUE(qz::calc::decodeRecord(qz::calc::encodeRecord(4, -1234.75), flags, value));
  EXPECT_EQ(flags, 4u);
  EXPECT_EQ(value, -1234.75);
  qz::calc::Record wrongSize = r;
  // Changing the first byte from 16 to 15 is enough to make decodeRecord fail.
  wrongSize[0] = 15;
  EXPECT_FALSE(qz::calc::decodeRecord(wrongSize, flags, value));
}

TEST(CalcWindowKeys, TheKeypadCalculates) {
  struct Case {
    const char* keys;
    const char* display;
  };
  // Buttons are found by the name "key" plus the character. The rows show that operators apply
  // left to right without precedence, that a comma is the decimal separator and a second comma is
  // ignored, that division by zero shows Ошибка and the next digit starts afresh, that C clears,
  // and that a pending operator keeps the first operand displayed.
  const Case cases[] = {{"12+30=", "42"}, {"2+3*4=", "20"},   {"7,5-0,25=", "7,25"},
                        {"1/4=", "0,25"}, {"5/0=", "Ошибка"}, {"5/0=3+1=", "4"},
                        {"9C", "0"},      {"3*", "3"},        {"0,,5", "0,5"}};
  for (const Case& c : cases) {
    qzcalc::CalcWindow w;
    for (const QChar k : QString::fromUtf8(c.keys)) {
      auto* key = w.findChild<QPushButton*>(QString("key") + k);
      ASSERT_TRUE(key) << c.keys;
      QTest::mouseClick(key, Qt::LeftButton);
    }
    EXPECT_EQ(w.displayText().toStdString(), c.display) << c.keys;
  }
}

// Polls every 50 ms for up to 30 s; qWait keeps the event loop running meanwhile, which sockets
// and windows need.
bool waitUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(30000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(50);
  }
  return true;
}

// Sends one command line to the calculator's local server and returns its trimmed reply, or a
// marker string when the connection or the answer times out.
std::string askCalc(const QByteArray& command) {
  QLocalSocket s;
  s.connectToServer(QString::fromStdString(qz::calc::serverName()));
  if (!s.waitForConnected(5000)) return "<no calculator>";
  s.write(command + "\n");
  s.waitForBytesWritten(5000);
  // Waits until a whole line has arrived, since the reply may come in pieces.
  while (!s.canReadLine())
    if (!s.waitForReadyRead(5000)) return "<no answer>";
  return s.readLine().trimmed().toStdString();
}

class CalculatorTest : public ::testing::Test {
 protected:
  // Any calculator left over from an earlier test is stopped first; createCalcMapping must both
  // return a mapping and store a nonzero handle in the block.
  void SetUp() override {
    stopCalc();
    block.registry = &registry;
    mapping = qz::createCalcMapping(block);
    ASSERT_TRUE(mapping);
    ASSERT_NE(block.calcMapping, 0u);
  }
  void TearDown() override { stopCalc(); }

  static void stopCalc() {
    // Closing happens asynchronously, so the method waits until FindCalc no longer sees the
    // calculator.
    if (qz::FindCalc()) qz::CloseCalc();
    EXPECT_TRUE(waitUntil([] { return !qz::FindCalc(); }));
  }
  static void runCalcOutside() {
    // Starts QZCalc detached from utl beside the test binary, so the host did not start it;
    // ToggleCalc then finds it and sets state 2 rather than 1.
    ASSERT_TRUE(QProcess::startDetached(QCoreApplication::applicationDirPath() + "/utl/QZCalc"));
    ASSERT_TRUE(waitUntil(qz::FindCalc));
  }

  qz::messages::ScriptedScope scripted;
  qz::HandleRegistry registry;
  compark block{};
  std::unique_ptr<qz::CalcMapping> mapping;
};

TEST_F(CalculatorTest, ToggleFromOffStartsItAndToggleAgainClosesIt) {
  // State 1 means ToggleCalc started the calculator itself; toggling it off closes that calculator
  // and sets 0, while an outside one (next test) stays running.
  qz::ToggleCalc(block);
  EXPECT_EQ(block.calcState, 1);
  ASSERT_TRUE(waitUntil(qz::FindCalc));
  EXPECT_EQ(askCalc("display"), "0");
  qz::ToggleCalc(block);
  EXPECT_EQ(block.calcState, 0);
  EXPECT_FALSE(qz::FindCalc());
  EXPECT_TRUE(qz::messages::log().empty());
}

TEST_F(CalculatorTest, ACalculatorAlreadyRunningIsFoundAndLeftRunning) {
  runCalcOutside();
  qz::ToggleCalc(block);
  EXPECT_EQ(block.calcState, 2);
  qz::ToggleCalc(block);
  EXPECT_EQ(block.calcState, 0);
  EXPECT_TRUE(qz::FindCalc());
}

TEST_F(CalculatorTest, SendToCalcWritesTheRecordAndTheCalculatorTakesTheValue) {
  runCalcOutside();
  // "1 234,50" is read with the space ignored and the comma as decimal point; flag 4 sets the
  // display, and flag 5 adds to it.
  qz::SendToCalc(block, "1 234,50", 4);
  EXPECT_EQ(askCalc("display"), "1234,5");
  qz::SendToCalc(block, "0.5", 5);  // Ctrl held: added
  EXPECT_EQ(askCalc("display"), "1235");

  // The shared memory holds only the last record written, here the flag 5 record for 0.5.
  QSharedMemory memory(QString::fromUtf8(qz::calc::kMemoryName));
  ASSERT_TRUE(memory.attach(QSharedMemory::ReadOnly));
  qz::calc::Record written{};
  std::memcpy(written.data(), memory.constData(), written.size());
  memory.detach();
  EXPECT_EQ(written, qz::calc::encodeRecord(5, 0.5));

  // Text that is not a number changes nothing in the calculator.
  qz::SendToCalc(block, "не число", 4);
  EXPECT_EQ(askCalc("display"), "1235");
}

TEST_F(CalculatorTest, TheFocusedGridCellIsSentOnlyWhileTheCalculatorIsOn) {
  runCalcOutside();
  // The grid is placed in an active window because the value is taken from the application's
  // focused widget and its current cell.
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* grid = new QTableWidget(2, 2, &window);
  layout->addWidget(grid);
  grid->setItem(1, 1, new QTableWidgetItem("12,25"));
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  grid->setFocus();
  grid->setCurrentCell(1, 1);
  ASSERT_EQ(QApplication::focusWidget(), grid);

  // With state 0 nothing is sent even though a calculator is running; any nonzero state, here 2,
  // sends the cell text.
  block.calcState = 0;
  qz::SendGridValueToCalc(block);
  EXPECT_EQ(askCalc("display"), "0");
  block.calcState = 2;
  qz::SendGridValueToCalc(block);
  EXPECT_EQ(askCalc("display"), "12,25");
}

TEST_F(CalculatorTest, AProgramThatCannotStartIsReported) {
  qztest::TempDir empty{"qz_nocalc"};
  qputenv("QZ_HOST_DIR", QByteArray::fromStdString(empty.path().string()));
  // The empty host directory has no utl/QZCalc, so StartCalc fails. The direct call and ToggleCalc
  // each log the same Stop message, and the state stays 0.
  EXPECT_FALSE(qz::StartCalc());
  qz::ToggleCalc(block);
  qunsetenv("QZ_HOST_DIR");
  EXPECT_EQ(block.calcState, 0);
  EXPECT_EQ(qz::messages::loggedTexts(),
            (std::vector<std::string>{"Ошибка при запуске Калькулятор", "Ошибка при запуске Калькулятор"}));
  EXPECT_EQ(qz::messages::log()[0].icon, qz::MessageIcon::Stop);
}

}  // namespace
