// The command-line option parser: string options after one or two hyphens.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

class OptionSet {
 public:
  // Registers an option taking one text value, stored into `*target`.
  void add(std::string name, std::string help, std::string* target);

  enum class Outcome { parsed, help, version, error };
  // Parses `args` (the arguments after the program name). On `error`,
  // `message` holds the parser's message. Parsing stops at the first
  // positional argument or at "--", and at a request: "help" or "h" gives
  // `help`, "version" gives `version` (each with or without "=" and a value,
  // unless an option of that name is registered).
  Outcome parse(std::span<const std::string> args, std::string& message);

  // The usage listing, options in byte order of their names.
  std::string usage(std::string_view programName) const;

 private:
  struct Option {
    std::string name;
    std::string help;
    std::string* target;
  };
  std::vector<Option> options_;
};

}  // namespace ks
