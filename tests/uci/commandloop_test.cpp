/*
 * Runs the engine as a child process on given stdin text, and sometimes on command-line arguments,
 * then compares everything it prints with the expected text. Every answer follows the banner, so
 * each expectation starts with BANNER. The cases cover the board diagram, the help text, how
 * unknown or wrongly cased words are answered, perft output, "readyok", the --help and --version
 * flags, end of input, and recovery from malformed "position" commands.
 */
#include <gtest/gtest.h>


#include "textmatch.h"
#include "engine/enginedriver.h"
#include "testutil.h"

namespace {
const std::string BANNER = "Dravlin 2.210 NOP\nby Quellmark\n\nenter 'help' to see the commands\n";

// Rank 8 comes first, with Black's pieces in lower case. Nine borders surround eight rows, and the
// four middle rows are empty.
std::string startDiagram() {
  const std::string border = "+---+---+---+---+---+---+---+---+\n";
  const std::string empty = "|   |   |   |   |   |   |   |   |\n";
  return border + "| r | n | b | q | k | b | n | r |\n" + border + "| p | p | p | p | p | p | p | p |\n" + border +
         empty + border + empty + border + empty + border + empty + border + "| P | P | P | P | P | P | P | P |\n" +
         border + "| R | N | B | Q | K | B | N | R |\n" + border;
}
}  // namespace

TEST(CommandLoop, ShowboardFromStdinAndAsArgument) {
  EXPECT_EQ(runEngineWith("showboard\n"), BANNER + startDiagram());
  // One-shot: the arguments are one command line; stdin is never read.
  EXPECT_EQ(runEngineWith("showboard\nshowboard\n", "showboard"), BANNER + startDiagram());
}

TEST(CommandLoop, HelpAndUnknownWords) {
  const std::string help =
      "supported UCI commands 'uci' 'ucinewgame' 'position' 'go' 'ponderhit' 'stop 'quit' 'setoption' 'isready'\n"
      "other commands 'perft depth', default depth=6, change board with 'position'; 'showboard' shows the current "
      "board\n";
  EXPECT_EQ(runEngineWith("", "help"), BANNER + help);
  // Five lines before "quit" give four "Unknown command" answers, so one of the two blank lines is
  // passed over silently. Words are case-sensitive: "QUIT" is unknown, while "quit" ends the loop,
  // so the last "isready" gets no answer.
  EXPECT_EQ(runEngineWith("\n   \nevil\nEvil\nQUIT\nisready\nquit\nisready\n"),
            BANNER + "Unknown command\nUnknown command\nUnknown command\nUnknown command\nreadyok\n");
}

TEST(CommandLoop, PerftPrintsDiagramAndTwoLines) {
  const std::string out = runEngineWith("", "perft 3");
  // Perft prints the current board first, so the output must begin with the banner and the start
  // diagram.
  EXPECT_EQ(out.substr(0, BANNER.size() + startDiagram().size()), BANNER + startDiagram());
  // 8902 is the perft count at depth 3 from the start position. The trailing "\n$" requires the
  // nodes-per-second line to be the last output.
  EXPECT_TRUE(rx::search(out, rx::pattern("\n\\d+ ns and [0-9.e+-]+ in seconds\nPerft results for depth: 3  8902  "
                                          "Nodes per sec: \\S+\n$")))
      << out;
}

TEST(CommandLoop, ReadyokAnswersIsreadyOnly) {
  // Clients pair every "readyok" with an "isready" of their own.
  EXPECT_EQ(runEngineWith("ucinewgame\nisready\n"), BANNER + "readyok\n");
}

TEST(CommandLoop, HelpAndVersionArgumentsPrintAndExit) {
  // Each flag must exit with status 0 and print at least one line.
  for (const std::string arg : {"--help", "-h", "--version"}) {
    engineProcess e({arg});
    const auto lines = e.drain(scaledMs(5000));
    EXPECT_EQ(e.waitExit(scaledMs(5000)), 0) << arg;
    ASSERT_FALSE(lines.empty()) << arg;
    if (arg == "--version") {
      EXPECT_EQ(lines.size(), 1u);
      EXPECT_TRUE(
          rx::match(lines[0], rx::pattern(R"(Dravlin 2\.210 NOP \(commit \S+, (g|clang)\+\+ .+, simd (scalar|avx2)\))")))
          << lines[0];
    } else {
      // rfind with position 0 only tests whether the first line begins with the usage text.
      EXPECT_EQ(lines[0].rfind("Usage: dravlin", 0), 0u) << lines[0];
      // The flags must not reach the command loop as words.
      for (const auto& l : lines) EXPECT_EQ(l.find("Unknown command"), std::string::npos) << l;
    }
  }
  // The network's plain loops, forced, whatever the CPU has.
  engineProcess scalar({"--version"}, 0, {"DRAVLIN_SIMD=scalar"});
  const auto lines = scalar.drain(scaledMs(5000));
  EXPECT_EQ(scalar.waitExit(scaledMs(5000)), 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(", simd scalar)")) << lines[0];
}

TEST(CommandLoop, EndOfInputIsQuit) {
  // A last line without a newline is still run before end of input stops the loop.
  EXPECT_EQ(runEngineWith("isready"), BANNER + "readyok\n");
  EXPECT_EQ(runEngineWith(""), BANNER);
}

TEST(CommandLoop, MalformedPositionKeepsTheEngineUsable) {
  std::string out = runEngineWith(
      "position fen\nposition fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRRRRRRR9/9/// w KQkq zz 99999999999 x\n"
      "position fen 9/9/9/9/9/9/9/9/9/9/9 b\nposition startpos\nposition\nposition banana\nshowboard\nisready\n");
  // No malformed "position" produces any output, and the board ends up as the start position.
  EXPECT_EQ(out, BANNER + startDiagram() + "readyok\n");
}
