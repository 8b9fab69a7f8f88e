#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vistrel::cli {

// Options of the form --name value, repeatable, and --flag.
class CliArgs {
  public:
    // flags: options without a value. Unknown options and missing values fail.
    static std::optional<CliArgs> Parse(const std::vector<std::string>& args,
                                        const std::set<std::string>& flags,
                                        const std::set<std::string>& valued, std::string& error);

    bool Has(const std::string& name) const { return values_.count(name) != 0; }
    std::optional<std::string> Value(const std::string& name) const;
    std::vector<std::string> Values(const std::string& name) const;

  private:
    std::map<std::string, std::vector<std::string>> values_;
};

}  // namespace vistrel::cli
