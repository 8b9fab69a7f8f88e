#include "cli/cli_args.h"

namespace vistrel::cli {

std::optional<CliArgs> CliArgs::Parse(const std::vector<std::string>& args,
                                      const std::set<std::string>& flags,
                                      const std::set<std::string>& valued, std::string& error) {
    CliArgs parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (flags.count(arg) != 0) {
            parsed.values_[arg].push_back("");
        } else if (valued.count(arg) != 0) {
            if (i + 1 >= args.size()) {
                error = "option " + arg + " needs a value";
                return std::nullopt;
            }
            parsed.values_[arg].push_back(args[++i]);
        } else {
            error = "unknown option: " + arg;
            return std::nullopt;
        }
    }
    return parsed;
}

std::optional<std::string> CliArgs::Value(const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end() || it->second.empty()) {
        return std::nullopt;
    }
    return it->second.back();
}

std::vector<std::string> CliArgs::Values(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace vistrel::cli
