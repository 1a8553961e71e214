// The command line of a program behind one of ./run.sh's jobs. Every argument is checked before
// the program does any work: an unknown option, a value of the wrong type or out of range, a path
// that is missing or of the wrong kind, or an operand too many ends the program with one line
// naming the problem, then the usage line, on standard error, and exit code 2. -h and --help print
// the program's help and end it with 0.
//
//   qev::jobargs::CommandLine cl("jixparent", kHelp);
//   cl.number("--seconds", &seconds, 1, 3600, "seconds of sharing");
//   if (auto code = cl.parse(argc, argv)) return *code;
//
// Threading: distinct objects safe, shared objects unsafe.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qev::jobargs {

// What a path given on the command line must be.
enum class PathKind {
  kFile,          // an existing file (not a folder)
  kFolder,        // an existing folder, or a place where one can be made (nothing else is there)
  kFileOrFolder,  // an existing file or folder
};

class CommandLine {
 public:
  // `help` is the whole --help text; its first line is the usage line ("usage: NAME ...").
  CommandLine(std::string program, std::string help);

  // --name N (or --name=N): a whole number from `min` to `max`; `what` says what it counts.
  CommandLine& number(const std::string& name, int* value, int min, int max, const std::string& what);
  // --name: a switch; *value becomes true when it is given.
  CommandLine& flag(const std::string& name, bool* value);
  // --name PATH: a path of the kind asked.
  CommandLine& path(const std::string& name, std::string* value, PathKind kind);
  // An operand of the program (a word that does not begin with "-"), named as the usage line names
  // it; with `kind`, a path of that kind, else any text. Operands are taken in the order they are
  // declared here, each optional unless required() follows it.
  CommandLine& operand(const std::string& placeholder, std::string* value, std::optional<PathKind> kind = {});
  // An operand that is one of `words`.
  CommandLine& choice(const std::string& placeholder, std::string* value, std::vector<std::string> words);
  // The operand declared last must be given.
  CommandLine& required();

  // Reads the arguments after the program's name. Returns the exit code when the program ends
  // here: 0 after the help went to `out`, 2 after a wrong argument (its problem and the usage line
  // went to `err`); nothing when every argument was right and the values are set.
  [[nodiscard]] std::optional<int> parse(int argc, const char* const* argv, std::FILE* out = stdout,
                                         std::FILE* err = stderr);
  [[nodiscard]] std::optional<int> parse(int argc, char** argv, std::FILE* out = stdout, std::FILE* err = stderr) {
    return parse(argc, const_cast<const char* const*>(argv), out, err);
  }

 private:
  enum class Type { kNumber, kFlag, kPath, kText, kChoice };
  struct Option {
    Option(std::string n, Type t) : name(std::move(n)), type(t) {}
    std::string name;
    Type type;
    int* number = nullptr;
    int min = 0, max = 0;
    std::string what;
    bool* flag = nullptr;
    std::string* text = nullptr;
    PathKind kind = PathKind::kFile;
    std::vector<std::string> words;  // kChoice
    bool required = false;
  };
  // The problem with one value of an option or the operand; empty when there is none.
  std::string problem(const Option& o, const std::string& value) const;
  const Option* find(const std::string& name) const;

  std::string program_;
  std::string help_;
  std::vector<Option> options_;
  std::vector<Option> operands_;
};

// Keeps standard output for the program's results: returns a line-buffered stream on it, and
// points the process's own standard output at standard error, so that what the libraries and
// child processes print there joins their other log lines. Call once, first thing in main, before
// any thread starts.
std::FILE* TakeStdoutForResults();

// The problem with `path` as a path of the given kind ("\"x\" does not exist"); empty when it fits.
std::string PathProblem(const std::string& path, PathKind kind);

}  // namespace qev::jobargs
