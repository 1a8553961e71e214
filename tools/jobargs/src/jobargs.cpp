#include "qev/jobargs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

namespace qev::jobargs {

namespace {

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

std::string PathProblem(const std::string& path, PathKind kind) {
  if (path.empty()) return "an empty path";
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  const bool folder = exists && S_ISDIR(st.st_mode);
  switch (kind) {
    case PathKind::kFile:
      if (!exists) return Quoted(path) + " does not exist";
      if (folder) return Quoted(path) + " is a folder, not a file";
      return {};
    case PathKind::kFolder:
      if (exists && !folder) return Quoted(path) + " is a file, not a folder";
      if (!exists) {
        // Whatever is there above it must be a folder too, or the folder cannot be made.
        std::string up = path;
        while (!up.empty() && up.back() == '/') up.pop_back();
        for (auto slash = up.rfind('/'); slash != std::string::npos && slash > 0; slash = up.rfind('/')) {
          up.resize(slash);
          if (::stat(up.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return Quoted(path) + " lies under " + Quoted(up) + ", which is a file";
            break;
          }
        }
      }
      return {};
    case PathKind::kFileOrFolder:
      if (!exists) return Quoted(path) + " does not exist";
      return {};
  }
  return {};
}

std::FILE* TakeStdoutForResults() {
  std::fflush(stdout);
  const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  std::FILE* results = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (results == nullptr || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    if (results != nullptr) std::fclose(results);
    return stdout;
  }
  std::setvbuf(results, nullptr, _IOLBF, 0);
  return results;
}

CommandLine::CommandLine(std::string program, std::string help) : program_(std::move(program)), help_(std::move(help)) {}

CommandLine& CommandLine::number(const std::string& name, int* value, int min, int max, const std::string& what) {
  Option o(name, Type::kNumber);
  o.number = value;
  o.min = min;
  o.max = max;
  o.what = what;
  options_.push_back(o);
  return *this;
}

CommandLine& CommandLine::flag(const std::string& name, bool* value) {
  Option o(name, Type::kFlag);
  o.flag = value;
  options_.push_back(o);
  return *this;
}

CommandLine& CommandLine::path(const std::string& name, std::string* value, PathKind kind) {
  Option o(name, Type::kPath);
  o.text = value;
  o.kind = kind;
  options_.push_back(o);
  return *this;
}

CommandLine& CommandLine::operand(const std::string& placeholder, std::string* value, std::optional<PathKind> kind) {
  Option o(placeholder, kind ? Type::kPath : Type::kText);
  o.text = value;
  if (kind) o.kind = *kind;
  operands_.push_back(o);
  return *this;
}

CommandLine& CommandLine::choice(const std::string& placeholder, std::string* value, std::vector<std::string> words) {
  Option o(placeholder, Type::kChoice);
  o.text = value;
  o.words = std::move(words);
  operands_.push_back(o);
  return *this;
}

CommandLine& CommandLine::required() {
  if (!operands_.empty()) operands_.back().required = true;
  return *this;
}

const CommandLine::Option* CommandLine::find(const std::string& name) const {
  for (const auto& o : options_)
    if (o.name == name) return &o;
  return nullptr;
}

std::string CommandLine::problem(const Option& o, const std::string& value) const {
  if (o.type == Type::kNumber) {
    int n = 0;
    const char* end = value.data() + value.size();
    const auto [at, ec] = std::from_chars(value.data(), end, n);
    if (value.empty() || ec != std::errc() || at != end || n < o.min || n > o.max)
      return o.name + " takes a whole number from " + std::to_string(o.min) + " to " + std::to_string(o.max) + " (" +
             o.what + "), not " + Quoted(value);
    return {};
  }
  if (o.type == Type::kChoice) {
    for (const auto& w : o.words)
      if (w == value) return {};
    std::string words;
    for (size_t i = 0; i < o.words.size(); ++i) words += (i ? ", " : "") + o.words[i];
    return o.name + " takes one of " + words + ", not " + Quoted(value);
  }
  if (o.type == Type::kText) return {};
  std::string why = PathProblem(value, o.kind);
  return why.empty() ? why : o.name + ": " + why;
}

std::optional<int> CommandLine::parse(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  const std::string usage = help_.substr(0, help_.find('\n'));
  auto wrong = [&](const std::string& what) {
    std::fprintf(err, "%s: %s\n%s\n", program_.c_str(), what.c_str(), usage.c_str());
    return std::optional<int>(2);
  };
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(help_.c_str(), out);
      if (!help_.empty() && help_.back() != '\n') std::fputc('\n', out);
      return 0;
    }
  size_t operandsSeen = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() > 1 && arg[0] == '-') {
      const auto eq = arg.find('=');
      const std::string name = arg.substr(0, eq);
      const Option* o = find(name);
      if (o == nullptr) return wrong("unknown option " + Quoted(name));
      if (o->type == Type::kFlag) {
        if (eq != std::string::npos) return wrong(name + " takes no value, not " + Quoted(arg.substr(eq + 1)));
        *o->flag = true;
        continue;
      }
      std::string value;
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return wrong(name + " needs a value" +
                     (o->type == Type::kNumber ? " (" + o->what + ", from " + std::to_string(o->min) + " to " +
                                                     std::to_string(o->max) + ")"
                                               : std::string()));
      }
      if (std::string why = problem(*o, value); !why.empty()) return wrong(why);
      if (o->type == Type::kNumber)
        std::from_chars(value.data(), value.data() + value.size(), *o->number);
      else
        *o->text = value;
      continue;
    }
    if (operands_.empty()) return wrong("takes no operand, not " + Quoted(arg));
    if (operandsSeen == operands_.size()) {
      if (operands_.size() == 1) return wrong("takes one " + operands_[0].name + " at most, not also " + Quoted(arg));
      std::string names;
      for (size_t k = 0; k < operands_.size(); ++k)
        names += (k == 0 ? "" : k + 1 == operands_.size() ? " and " : ", ") + operands_[k].name;
      return wrong("takes " + names + " at most, not also " + Quoted(arg));
    }
    const Option& o = operands_[operandsSeen++];
    if (std::string why = problem(o, arg); !why.empty()) return wrong(why);
    *o.text = arg;
  }
  for (size_t k = operandsSeen; k < operands_.size(); ++k)
    if (operands_[k].required) return wrong("needs " + operands_[k].name);
  return std::nullopt;
}

}  // namespace qev::jobargs
