// The epoch log as a user meets it: the real trainer on a tiny data file.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "textmatch.h"
#include "train/epochlog.h"
#include "train/positions.h"

namespace {

struct trainRun {
  int status = -1;
  std::string err;
};

trainRun runTrainer(const std::string& dir, const std::string& args) {
  const std::string errPath = dir + "/err";
  const int raw = std::system((DRAVLIN_TRAIN_BINARY " " + args + " >/dev/null 2>" + errPath).c_str());
  std::stringstream err;
  err << std::ifstream(errPath).rdbuf();
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, err.str()};
}

std::vector<std::string> linesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream s(line);
  for (std::string f; std::getline(s, f, ',');) fields.push_back(f);
  if (!line.empty() && line.back() == ',') fields.push_back("");
  return fields;
}

// Every CSV line from `first` on against the epoch lines on standard error:
// the same epoch, losses and rate, in the header's columns.
void expectTheProgressLines(const std::vector<std::string>& csv, std::size_t first, const std::string& err) {
  std::size_t at = first;
  std::stringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    rx::groups m;
    if (!rx::search(line, m, R"(^epoch (\d+)/\d+  train (\S+)  validation (\S+)  lr (\S+) )")) continue;
    ASSERT_LT(at, csv.size()) << err;
    const std::vector<std::string> f = fieldsOf(csv[at++]);
    ASSERT_EQ(f.size(), 5u) << csv[at - 1];
    EXPECT_EQ(f[0], m[1]);
    EXPECT_NEAR(std::stod(f[1]), std::stod(m[2]), 1e-6) << line;
    if (m[3] == "-")  // no validation set: an empty field
      EXPECT_EQ(f[2], "") << line;
    else
      EXPECT_NEAR(std::stod(f[2]), std::stod(m[3]), 1e-6) << line;
    EXPECT_NEAR(std::stod(f[3]), std::stod(m[4]), 0.05 * std::stod(m[4])) << line;
    EXPECT_GE(std::stod(f[4]), 0.0) << line;
  }
  EXPECT_EQ(at, csv.size()) << "CSV lines without an epoch line";
}

}  // namespace

// Two epochs, then a resume for one more: the header once and one line per
// epoch, 1 to 3. A log that cannot be written (a directory in its place) is
// reported, and the run still writes its net.
TEST(TrainLog, OneCsvLinePerEpochAcrossAResume) {
  char name[] = "/tmp/dravlin-trainlog-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  struct removed {
    std::string dir;
    ~removed() { std::filesystem::remove_all(dir); }
  } scratch{name};
  const std::string dir = name, data = dir + "/games.bin", net = dir + "/t.nnue";
  writeRandomGameFile(data, 40, 3, [](int) { return false; });
  // K 20 on these scores (1 to 40 cp) keeps the losses far from zero, so that
  // the training and validation columns differ; the rate drops at epoch 2.
  const std::string flags = " --hidden 32 --batch 512 --threads 1 --val-fraction 0.2 --k 20 --lr-drop 2"
                            " --gap-positions 0 --bias-positions 0 --out " + net + " " + data;
  const std::string csvPath = net + ".csv";

  trainRun r = runTrainer(dir, "--epochs 2" + flags);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> csv = linesOf(csvPath);
  ASSERT_EQ(csv.size(), 3u);
  EXPECT_EQ(csv[0], train::EPOCH_LOG_HEADER);
  expectTheProgressLines(csv, 1, r.err);

  r = runTrainer(dir, "--resume --more-epochs 1" + flags);
  ASSERT_EQ(r.status, 0) << r.err;
  csv = linesOf(csvPath);
  ASSERT_EQ(csv.size(), 4u);
  EXPECT_EQ(csv[0], train::EPOCH_LOG_HEADER);
  for (int e = 1; e <= 3; ++e) EXPECT_EQ(fieldsOf(csv[e])[0], std::to_string(e));
  expectTheProgressLines(csv, 3, r.err);

  std::filesystem::remove(csvPath);
  std::filesystem::create_directory(csvPath);
  std::filesystem::remove(net);
  r = runTrainer(dir, "--epochs 1" + flags);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("cannot write the epoch log " + csvPath + ": "), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(net));
}
