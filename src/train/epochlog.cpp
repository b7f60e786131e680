#include "train/epochlog.h"

#include <cerrno>
#include <cstring>

namespace train {

std::string epochLogPath(const std::string& out) { return out + ".csv"; }

bool epochLog::open(const std::string& where, bool append, std::string& error) {
  close();
  path = where;
  errno = 0;
  file = std::fopen(path.c_str(), append ? "a" : "w");
  if (!file) {
    error = "cannot write the epoch log " + path + ": " + std::strerror(errno ? errno : EIO);
    return false;
  }
  // In append mode the position starts at the end: zero means an empty file.
  std::fseek(file, 0, SEEK_END);
  if (std::ftell(file) == 0 && (std::fprintf(file, "%s\n", EPOCH_LOG_HEADER) < 0 || std::fflush(file) != 0)) {
    error = "cannot write the epoch log " + path + ": " + std::strerror(errno ? errno : EIO);
    close();
    return false;
  }
  return true;
}

bool epochLog::write(const epochReport& r, bool validated, std::string& error) {
  if (!file) return true;
  char validation[32] = "";
  if (validated) std::snprintf(validation, sizeof validation, "%.9g", r.validationLoss);
  errno = 0;
  // A full disk may show only when the line is flushed.
  if (std::fprintf(file, "%d,%.9g,%s,%.6g,%.3f\n", r.epoch, r.trainLoss, validation, double(r.lr), r.wallSeconds) < 0 ||
      std::fflush(file) != 0) {
    error = "cannot write the epoch log " + path + ": " + std::strerror(errno ? errno : EIO);
    return false;
  }
  return true;
}

void epochLog::close() {
  if (file) std::fclose(file);
  file = nullptr;
}

}  // namespace train
