/*
 * Turns a command's argument words into a map from option name to the values given for it, plus
 * operands when asked, and offers helpers for usage exits and MAC text. Parse and
 * ParseWithOperands both delegate to ParseWords and differ only in whether bare words are kept or
 * rejected as unknown options. Value gives the last value stored for an option and Values gives
 * all of them in order. A flag stores an empty string on each use, so Has sees it.
 */
#include "cli/cli_args.h"

#include <cctype>
#include <cstdio>

namespace vistrel::cli {

std::optional<CliArgs> CliArgs::Parse(const std::vector<std::string>& args,
                                      const std::set<std::string>& flags,
                                      const std::set<std::string>& valued, std::string& error) {
    return ParseWords(args, flags, valued, false, error);
}

std::optional<CliArgs> CliArgs::ParseWithOperands(const std::vector<std::string>& args,
                                                  const std::set<std::string>& flags,
                                                  const std::set<std::string>& valued,
                                                  std::string& error) {
    return ParseWords(args, flags, valued, true, error);
}

std::optional<CliArgs> CliArgs::ParseWords(const std::vector<std::string>& args,
                                           const std::set<std::string>& flags,
                                           const std::set<std::string>& valued, bool operands,
                                           std::string& error) {
    CliArgs parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        // "-h" becomes "--help" only when the caller's flag set holds "--help"; otherwise "-h"
        // stays as it is and fails below as an unknown option.
        const std::string arg = args[i] == "-h" && flags.count("--help") ? "--help" : args[i];
        if (operands && arg == "--") {
            // Every word after "--" becomes an operand, even one starting with "-", and "--"
            // itself is not kept.
            parsed.operands_.insert(parsed.operands_.end(), args.begin() + i + 1, args.end());
            break;
        }
        // Without operands, a bare or empty word falls through to the last branch and fails as
        // "unknown option".
        if (operands && (arg.empty() || arg[0] != '-')) {
            parsed.operands_.push_back(arg);
        } else if (flags.count(arg) != 0) {
            parsed.values_[arg].push_back("");
        } else if (valued.count(arg) != 0) {
            if (i + 1 >= args.size()) {
                error = "option " + arg + " needs a value";
                return std::nullopt;
            }
            // The next word is always taken as the value, even if it starts with "-", so "--folder
            // --json" stores "--json" as the folder.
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
    // A repeated option yields its last value: "--passes 2 --passes 3" gives "3". A flag yields
    // "", which still counts as a value.
    if (it == values_.end() || it->second.empty()) {
        return std::nullopt;
    }
    return it->second.back();
}

std::vector<std::string> CliArgs::Values(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

int UsageExit(const char* command, const char* usage, bool help, const std::string& error) {
    if (help) {
        std::fputs(usage, stdout);
        return 0;
    }
    // The error line comes first, then the whole usage text, and the exit status is 2.
    std::fprintf(stderr, "vistrel-cli %s: %s\n%s", command, error.c_str(), usage);
    return 2;
}

std::optional<std::string> NormalizeMac(std::string_view text) {
    constexpr size_t kDigits = 12;
    // 17 characters means 12 hex digits plus 5 separators, as in "0a:1b:2c:00:00:01".
    const bool separated = text.size() == kDigits + 5;
    if (text.size() != kDigits && !separated) {
        return std::nullopt;
    }
    std::string mac;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Separators sit at indices 2, 5, 8, 11 and 14, and each must equal the one at index 2, so
        // mixing ":" and "-" fails. Digits are upper-cased, so "0a-1b-2c-00-00-01" gives
        // "0A1B2C000001".
        if (separated && i % 3 == 2) {
            if (c != text[2] || (c != ':' && c != '-')) {
                return std::nullopt;
            }
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        mac += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return mac;
}

}  // namespace vistrel::cli
