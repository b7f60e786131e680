#pragma once
// The epoch log: one CSV line per epoch beside the net file, the numbers of
// the epoch's progress line, for plotting (tools/plot-training.py).

#include <cstdio>
#include <string>

#include "train/trainer.h"

namespace train {

// The header line, without its newline.
inline constexpr const char* EPOCH_LOG_HEADER = "epoch,train_loss,validation_loss,lr,seconds";

// The log of the net file `out`: OUT.csv.
std::string epochLogPath(const std::string& out);

class epochLog {
 public:
  epochLog() = default;
  ~epochLog() { close(); }
  epochLog(const epochLog&) = delete;
  epochLog& operator=(const epochLog&) = delete;

  // A fresh run starts the file anew; a resumed one appends to it. The
  // header goes into an empty file only, so a resume does not repeat it.
  bool open(const std::string& path, bool append, std::string& error);
  // One line, flushed at once so that a stopped run keeps what it logged.
  // The validation loss is left empty for a run without validation.
  bool write(const epochReport& r, bool validated, std::string& error);
  bool isOpen() const { return file != nullptr; }
  void close();

 private:
  std::FILE* file = nullptr;
  std::string path;
};

}  // namespace train
