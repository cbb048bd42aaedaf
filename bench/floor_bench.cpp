// The speed floor: prepared point selects and single-row inserts on a fresh embedded
// database, once through db/ and once through the bare client API. Later speed goals are
// ratios to these rates, so both sides do the same engine work: same SQL, same transaction
// parameters, same keys in the same order, commits at the same row counts.
#include <benchmark/benchmark.h>
#include <firebird/Interface.h>
#include <ibase.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "text/win1251.h"

namespace fs = std::filesystem;
using Firebird::IMessageMetadata;
using Firebird::IStatement;
using Firebird::IStatus;
using Firebird::ThrowStatusWrapper;

namespace {

constexpr int kRows = 100000;  // rows of T for the selects
constexpr int kSelectIterations = 100000;
constexpr int kInsertIterations = 50000;
constexpr int kCommitEvery = 10000;  // inserts: a commit every so many rows, on both sides
constexpr int kRepetitions = 5;

constexpr const char* kTableColumns =
    "(ID integer not null primary key, NAME varchar(40), OKL double precision, FD date)";
constexpr const char* kSelectLayer = "select ID, NAME, OKL, FD from T where ID = :ID";
constexpr const char* kSelectBare = "select ID, NAME, OKL, FD from T where ID = ?";
constexpr const char* kInsertLayer = "insert into TI_LAYER (ID, NAME, OKL, FD) values (:ID, :NAME, :OKL, :FD)";
constexpr const char* kInsertBare = "insert into TI_BARE (ID, NAME, OKL, FD) values (?, ?, ?, ?)";

// The layer's transaction: read committed, record version, no wait, read-write.
constexpr unsigned char kTpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait,
                                  isc_tpb_write};

constexpr int32_t kIscDateOf2024 = 60310;  // 1 January 2024 as an ISC_DATE
constexpr int32_t kTDateTimeOf2024 = kIscDateOf2024 - 15018;

Firebird::IMaster* master() {
  static Firebird::IMaster* const m = Firebird::fb_get_master_interface();
  return m;
}

// Names as the module's data has them; the bare side holds them already in the connection
// character set, as a caller of the bare API would.
struct Names {
  std::vector<std::string> utf8, win1251;
  Names() {
    const char* surnames[] = {"Иванов", "Петрова", "Сидоренко", "Кузнецов", "Смирнова", "Попов", "Лебедева"};
    for (int i = 0; i < 1000; ++i) {
      utf8.push_back(std::string(surnames[i % 7]) + " " + std::to_string(100000 + i * 37));
      win1251.push_back(text::utf8ToWin1251(utf8.back()));
    }
  }
  std::size_t size() const { return utf8.size(); }
};

// The keys of the point selects: every row once, in a scattered order (48271 is prime to kRows).
struct Keys {
  int64_t i = 0;
  int32_t next() { return static_cast<int32_t>((i++ * 48271) % kRows) + 1; }
};

struct Env {
  fs::path dir;
  db::ConnectParams params;
  std::unique_ptr<db::Attachment> att;    // the layer's attachment
  Firebird::IAttachment* bare = nullptr;  // a separate one for the bare API
  Names names;
  int32_t nextLayerId = 1, nextBareId = 1;  // insert keys survive repetitions
};
Env* env = nullptr;

void setUp() {
  env = new Env;
  env->dir = fs::temp_directory_path() / ("qz_floor_bench_" + std::to_string(std::random_device{}()));
  fs::create_directories(env->dir);
  env->params.location = (env->dir / "floor.fdb").string();
  env->att = db::Attachment::create(env->params);
  db::Attachment& att = *env->att;
  {
    db::Transaction tx(att);
    att.executeImmediate(tx, std::string("create table T ") + kTableColumns);
    att.executeImmediate(tx, std::string("create table TI_LAYER ") + kTableColumns);
    att.executeImmediate(tx, std::string("create table TI_BARE ") + kTableColumns);
    tx.commit();
  }
  {
    db::Transaction tx(att);
    const auto ins = att.prepareOwn("insert into T (ID, NAME, OKL, FD) values (:ID, :NAME, :OKL, :FD)");
    for (int id = 1; id <= kRows; ++id)
      ins->set("ID", id)
          .set("NAME", env->names.utf8[id % env->names.size()])
          .set("OKL", 1000.0 + id % 977)
          .set("FD", db::Date{kTDateTimeOf2024 + id % 365})
          .execute(tx);
    tx.commit();
  }
  {
    // Warm the page cache for both sides: every index and data page of T once.
    db::Transaction tx(att);
    auto st = att.prepareOwn("select ID, NAME, OKL, FD from T order by ID");
    auto c = st->open(tx);
    int64_t n = 0;
    while (c.next()) ++n;
    if (n != kRows) throw std::runtime_error("table T was not filled");
  }

  ThrowStatusWrapper s(master()->getStatus());
  Firebird::IXpbBuilder* dpb = master()->getUtilInterface()->getXpbBuilder(&s, Firebird::IXpbBuilder::DPB, nullptr, 0);
  dpb->insertString(&s, isc_dpb_user_name, "SYSDBA");
  dpb->insertString(&s, isc_dpb_lc_ctype, "WIN1251");
  // Asynchronous page writes for the whole database: the disk is shared with other work on
  // this machine, and its flush times swamped the difference being measured.
  dpb->insertInt(&s, isc_dpb_force_write, 0);
  Firebird::IProvider* prov = master()->getDispatcher();
  env->bare = prov->attachDatabase(&s, env->params.location.c_str(), dpb->getBufferLength(&s), dpb->getBuffer(&s));
  prov->release();
  dpb->dispose();
  s.dispose();
}

void tearDown() {
  ThrowStatusWrapper s(master()->getStatus());
  env->bare->detach(&s);
  s.dispose();
  env->att->dropDatabase();
  env->att.reset();
  fs::remove_all(env->dir);
  delete env;
}

// Where one field of a message lies, read once from the statement's own metadata.
struct Slot {
  unsigned offset, nullOffset;
};

std::vector<Slot> slots(ThrowStatusWrapper& s, IMessageMetadata* meta) {
  std::vector<Slot> r(meta->getCount(&s));
  for (unsigned i = 0; i < r.size(); ++i) r[i] = {meta->getOffset(&s, i), meta->getNullOffset(&s, i)};
  return r;
}

// ----------------------------------------------------------------------------- point selects

// The bare API at its leanest: statement prepared once, values read straight from the buffer.
template <bool kUseCursor>
void selectBare(benchmark::State& state) {
  ThrowStatusWrapper s(master()->getStatus());
  Firebird::ITransaction* tr = env->bare->startTransaction(&s, sizeof kTpb, kTpb);
  IStatement* st = env->bare->prepare(&s, tr, 0, kSelectBare, SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA);
  IMessageMetadata* in = st->getInputMetadata(&s);
  IMessageMetadata* out = st->getOutputMetadata(&s);
  const std::vector<Slot> inSlots = slots(s, in), outSlots = slots(s, out);
  std::vector<unsigned char> inBuf(in->getMessageLength(&s)), outBuf(out->getMessageLength(&s));
  unsigned char* const ib = inBuf.data();
  unsigned char* const ob = outBuf.data();
  *reinterpret_cast<short*>(ib + inSlots[0].nullOffset) = 0;

  Keys keys;
  for (auto _ : state) {
    const int32_t key = keys.next();
    std::memcpy(ib + inSlots[0].offset, &key, sizeof key);
    if constexpr (kUseCursor) {
      Firebird::IResultSet* rs = st->openCursor(&s, tr, in, ib, out, 0);
      if (rs->fetchNext(&s, ob) != IStatus::RESULT_OK) state.SkipWithError("row not found");
      rs->close(&s);
    } else {
      st->execute(&s, tr, in, ib, out, ob);  // a singleton select returns its row here
    }
    int32_t id;
    uint16_t nameLength;
    double okl;
    ISC_DATE fd;
    std::memcpy(&id, ob + outSlots[0].offset, sizeof id);
    std::memcpy(&nameLength, ob + outSlots[1].offset, sizeof nameLength);
    const std::string_view name(reinterpret_cast<const char*>(ob + outSlots[1].offset + 2), nameLength);
    std::memcpy(&okl, ob + outSlots[2].offset, sizeof okl);
    std::memcpy(&fd, ob + outSlots[3].offset, sizeof fd);
    short nulls = 0;
    for (const Slot& f : outSlots) nulls |= *reinterpret_cast<const short*>(ob + f.nullOffset);
    benchmark::DoNotOptimize(id);
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(okl);
    benchmark::DoNotOptimize(fd);
    benchmark::DoNotOptimize(nulls);
  }
  state.SetItemsProcessed(state.iterations());

  in->release();
  out->release();
  st->free(&s);
  tr->commit(&s);
  s.dispose();
}

void BM_Select_Bare_Cursor(benchmark::State& state) {
  selectBare<true>(state);
}
void BM_Select_Bare_Execute(benchmark::State& state) {
  selectBare<false>(state);
}

// The layer as its callers use it: values by name, the row as Values.
void BM_Select_Layer_FetchOne(benchmark::State& state) {
  db::Attachment& att = *env->att;
  db::Transaction tx(att);
  db::Statement& st = att.prepare(kSelectLayer);
  Keys keys;
  for (auto _ : state) {
    st.set("ID", keys.next());
    const auto row = st.fetchOne(tx);
    const int64_t id = (*row)[0].toInt();
    const std::string name = (*row)[1].toText();
    const double okl = (*row)[2].toDouble();
    const db::Date fd = (*row)[3].toDate();
    benchmark::DoNotOptimize(id);
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(okl);
    benchmark::DoNotOptimize(fd);
  }
  state.SetItemsProcessed(state.iterations());
  tx.commit();
}

void BM_Select_Layer_Cursor(benchmark::State& state) {
  db::Attachment& att = *env->att;
  db::Transaction tx(att);
  db::Statement& st = att.prepare(kSelectLayer);
  Keys keys;
  for (auto _ : state) {
    st.set("ID", keys.next());
    db::Cursor c = st.open(tx);
    if (!c.next()) state.SkipWithError("row not found");
    const int64_t id = c[0].toInt();
    const std::string name = c[1].toText();
    const double okl = c[2].toDouble();
    const db::Date fd = c[3].toDate();
    benchmark::DoNotOptimize(id);
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(okl);
    benchmark::DoNotOptimize(fd);
  }
  state.SetItemsProcessed(state.iterations());
  tx.commit();
}

// ----------------------------------------------------------------------------- inserts

void BM_Insert_Bare(benchmark::State& state) {
  ThrowStatusWrapper s(master()->getStatus());
  Firebird::ITransaction* tr = env->bare->startTransaction(&s, sizeof kTpb, kTpb);
  IStatement* st = env->bare->prepare(&s, tr, 0, kInsertBare, SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA);
  IMessageMetadata* in = st->getInputMetadata(&s);
  const std::vector<Slot> f = slots(s, in);
  std::vector<unsigned char> inBuf(in->getMessageLength(&s));
  unsigned char* const ib = inBuf.data();
  for (const Slot& slot : f) *reinterpret_cast<short*>(ib + slot.nullOffset) = 0;
  const Names& names = env->names;

  int rows = 0;
  for (auto _ : state) {
    const int32_t id = env->nextBareId++;
    const std::string& name = names.win1251[id % names.size()];
    const uint16_t nameLength = static_cast<uint16_t>(name.size());
    const double okl = 1000.0 + id % 977;
    const ISC_DATE fd = kIscDateOf2024 + id % 365;
    std::memcpy(ib + f[0].offset, &id, sizeof id);
    std::memcpy(ib + f[1].offset, &nameLength, sizeof nameLength);
    std::memcpy(ib + f[1].offset + 2, name.data(), nameLength);
    std::memcpy(ib + f[2].offset, &okl, sizeof okl);
    std::memcpy(ib + f[3].offset, &fd, sizeof fd);
    st->execute(&s, tr, in, ib, nullptr, nullptr);
    if (++rows % kCommitEvery == 0) {
      tr->commit(&s);
      tr = env->bare->startTransaction(&s, sizeof kTpb, kTpb);
    }
  }
  state.SetItemsProcessed(state.iterations());

  tr->commit(&s);
  in->release();
  st->free(&s);
  s.dispose();
}

void BM_Insert_Layer(benchmark::State& state) {
  db::Attachment& att = *env->att;
  db::Statement& st = att.prepare(kInsertLayer);
  const Names& names = env->names;
  std::optional<db::Transaction> tx(std::in_place, att);
  int rows = 0;
  for (auto _ : state) {
    const int32_t id = env->nextLayerId++;
    st.set("ID", id)
        .set("NAME", names.utf8[id % names.size()])
        .set("OKL", 1000.0 + id % 977)
        .set("FD", db::Date{kTDateTimeOf2024 + id % 365})
        .execute(*tx);
    if (++rows % kCommitEvery == 0) {
      tx->commit();
      tx.emplace(att);
    }
  }
  state.SetItemsProcessed(state.iterations());
  tx->commit();
}

}  // namespace

// Real time: a commit waits on the disk and the engine works in threads of its own too.
static void configure(benchmark::internal::Benchmark* b, int iterations) {
  b->Iterations(iterations)->Repetitions(kRepetitions)->UseRealTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_Select_Bare_Cursor)->Apply([](auto* b) { configure(b, kSelectIterations); });
BENCHMARK(BM_Select_Bare_Execute)->Apply([](auto* b) { configure(b, kSelectIterations); });
BENCHMARK(BM_Select_Layer_FetchOne)->Apply([](auto* b) { configure(b, kSelectIterations); });
BENCHMARK(BM_Select_Layer_Cursor)->Apply([](auto* b) { configure(b, kSelectIterations); });
BENCHMARK(BM_Insert_Bare)->Apply([](auto* b) { configure(b, kInsertIterations); });
BENCHMARK(BM_Insert_Layer)->Apply([](auto* b) { configure(b, kInsertIterations); });

int main(int argc, char** argv) {
  // Repetitions of all benchmarks run shuffled by default: this machine's speed drifts over a
  // run, and the ratios of the layer to the bare API must not take that drift with them.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  std::string failure;
  try {
    setUp();
  } catch (const std::exception& e) { failure = e.what(); } catch (const Firebird::FbException& e) {
    char text[1024];
    master()->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
    failure = text;
  }
  if (!failure.empty()) {
    std::fprintf(stderr, "floor_bench: cannot set up the database: %s\n", failure.c_str());
    if (env) {
      env->att.reset();
      fs::remove_all(env->dir);
    }
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  tearDown();
  benchmark::Shutdown();
  return 0;
}
