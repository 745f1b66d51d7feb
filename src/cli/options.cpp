/*
 * Matches arguments against the registered names and writes each value straight through the
 * pointer given at registration. The targets must therefore outlive the parse, a repeated option
 * keeps its last value, and values stored before an error or a help request stay stored.
 */
#include "cli/options.h"

#include <algorithm>

namespace ks {

void OptionSet::add(std::string name, std::string help, std::string* target) {
  options_.push_back({std::move(name), std::move(help), target});
}

OptionSet::Outcome OptionSet::parse(std::span<const std::string> args, std::string& message) {
  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') return Outcome::parsed;  // positional: the rest is ignored
    size_t hyphens = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) return Outcome::parsed;  // "--" ends the options
      hyphens = 2;
    }
    ++i;
    std::string name = arg.substr(hyphens);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      message = "bad flag syntax: " + arg;
      return Outcome::error;
    }
    bool hasValue = false;
    std::string value;
    // Splits at the first equals sign, so -a=b=c gives name a and value b=c. With -a= the value is
    // empty but counts as given, so the next argument is not consumed.
    if (size_t eq = name.find('=', 1); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    auto it = std::find_if(options_.begin(), options_.end(), [&](const Option& o) { return o.name == name; });
    if (it == options_.end()) {
      if (name == "help" || name == "h") return Outcome::help;
      if (name == "version") return Outcome::version;
      message = "flag provided but not defined: -" + name;
      return Outcome::error;
    }
    if (!hasValue) {
      if (i == args.size()) {
        message = "flag needs an argument: -" + name;
        return Outcome::error;
      }
      // The next argument is taken whatever it looks like, even when it begins with a hyphen.
      value = args[i++];
    }
    *it->target = std::move(value);
  }
  return Outcome::parsed;
}

std::string OptionSet::usage(std::string_view programName) const {
  std::vector<const Option*> sorted;
  // Pointers are sorted so that options_ keeps its registration order.
  for (const Option& o : options_) sorted.push_back(&o);
  std::sort(sorted.begin(), sorted.end(), [](const Option* a, const Option* b) { return a->name < b->name; });
  std::string out = "Usage of " + std::string(programName) + ":\n";
  for (const Option* o : sorted) out += "  -" + o->name + " string\n    \t" + o->help + "\n";
  return out;
}

}  // namespace ks
