#pragma once
// One run of the host: the connected data modules, the context block, the record-file
// environment, the session row and the loaded module.
#include <memory>
#include <string>

#include "common/calculator.h"
#include "common/compark.h"
#include "common/handle_registry.h"
#include "data/tdm.h"
#include "data/tdmk.h"
#include "host/host_config.h"

namespace qz::hostapp {

// The module's command words that the host offers, with their descriptions.
struct CommandWord {
  const char* word;
  const char* description;
};
extern const CommandWord kCommandWords[];
extern const std::size_t kCommandWordCount;

class HostSession {
 public:
  // Connects the databases, fills the context block and loads the module. Throws HostError
  // with one Russian message when a database or the module cannot be opened; nothing stays open.
  explicit HostSession(const HostConfig& config);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // Calls the module's entry with the command word and returns its result.
  int runCommand(const std::string& word);

  compark& block() { return block_; }
  Tdm& dm() { return dm_; }
  TDMK* dmk() { return dmk_.get(); }

 private:
  void connect();
  void fillBlock();
  void registerSession();
  void unregisterSession();
  void loadModule();

  HostConfig config_;
  HandleRegistry registry_;
  Tdm dm_;
  std::unique_ptr<TDMK> dmk_;
  compark block_{};
  std::unique_ptr<CalcMapping> calcMapping_;  // the calculator's shared memory
  void* module_ = nullptr;
  int (*mainDll_)(compark*, int32_t, intptr_t*) = nullptr;
};

}  // namespace qz::hostapp
