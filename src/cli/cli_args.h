#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel::cli {

// Options of the form --name value, repeatable, and --flag.
class CliArgs {
  public:
    // flags: options without a value ("-h" stands for "--help"). Unknown
    // options and missing values fail.
    static std::optional<CliArgs> Parse(const std::vector<std::string>& args,
                                        const std::set<std::string>& flags,
                                        const std::set<std::string>& valued, std::string& error);
    // As Parse, but words that are no option are kept as operands (after
    // "--" every word is one).
    static std::optional<CliArgs> ParseWithOperands(const std::vector<std::string>& args,
                                                    const std::set<std::string>& flags,
                                                    const std::set<std::string>& valued,
                                                    std::string& error);

    bool Has(const std::string& name) const { return values_.count(name) != 0; }
    std::optional<std::string> Value(const std::string& name) const;
    std::vector<std::string> Values(const std::string& name) const;
    const std::vector<std::string>& Operands() const { return operands_; }

  private:
    static std::optional<CliArgs> ParseWords(const std::vector<std::string>& args,
                                             const std::set<std::string>& flags,
                                             const std::set<std::string>& valued, bool operands,
                                             std::string& error);

    std::map<std::string, std::vector<std::string>> values_;
    std::vector<std::string> operands_;
};

// Help asked for: usage on stdout, 0. Otherwise what is wrong and the usage
// on stderr, 2.
int UsageExit(const char* command, const char* usage, bool help, const std::string& error);

// A MAC as listed ("0A1B2C000001") from that form or as printed on labels:
// either case, pairs separated by ":" or "-". None for anything else.
std::optional<std::string> NormalizeMac(std::string_view text);

}  // namespace vistrel::cli
