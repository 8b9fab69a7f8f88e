/*
 * Reads values out of camera page text by finding a key, then '=', ';' or quotes from fixed
 * offsets, and cutting the value out with Span, which gives an empty string rather than reading
 * out of order or past the end. Server information, quoted update and state pages each get their
 * own offsets. Product codes and component texts are turned into family letters and component
 * names, and the upload answer's size is compared with the bytes sent. None of the functions keeps
 * state.
 */
#include "upgrade/upgrade_pages.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace vistrel {
namespace {

constexpr auto npos = std::string_view::npos;

// The text from first up to (not including) last; empty when last is not after first.
std::string Span(std::string_view text, size_t first, size_t last) {
    if (first >= last || first >= text.size()) {
        return {};
    }
    return std::string(text.substr(first, last - first));
}

// KEY='value'; where the value starts valueOffset characters after the '='
// and ends at the closing quote in front of the ';'. The key must not open
// the page.
std::optional<std::string> ReadAssignedValue(std::string_view answer, std::string_view key,
                                             size_t valueOffset) {
    const size_t key_pos = answer.find(key);
    if (key_pos == npos || key_pos == 0) {
        return std::nullopt;
    }
    const size_t equals = answer.find('=', key_pos + key.size());
    if (equals == npos) {
        return std::nullopt;
    }
    const size_t semicolon = answer.find(';', equals + 1);
    if (semicolon == npos) {
        return std::nullopt;
    }
    // The value ends one before the ';', dropping the closing quote: with offset 2,
    // "SYF_STR1='abc';" gives "abc", and "SYF_STR1='';" gives an empty value because first is no
    // longer before last.
    return Span(answer, equals + valueOffset, semicolon - 1);
}

// Only the one character right after the first '=' following REVG_TYPE counts: "REVG_TYPE=3" gives
// 3, while a quote, a blank or a missing key gives 0.
int ReadRevisionType(std::string_view answer) {
    constexpr std::string_view kKey = "REVG_TYPE";
    const size_t key_pos = answer.find(kKey);
    if (key_pos == npos) {
        return 0;
    }
    const size_t equals = answer.find('=', key_pos + kKey.size());
    if (equals == npos || equals + 1 >= answer.size()) {
        return 0;
    }
    const char digit = answer[equals + 1];
    return digit >= '0' && digit <= '9' ? digit - '0' : 0;
}

// Where the quote search starts, counted from the start of the key.
size_t QuotedSearchOffset(std::string_view key) {
    // Counted from the key's first character: 8 is one past the end of SYS_VER but exactly the end
    // of SYS_DATE; 9 is one past SYF_STR1 and SYF_STR2 and exactly the end of SYS_MODEL; other
    // keys search from their end.
    if (key == "SYS_VER" || key == "SYS_DATE") {
        return 8;
    }
    if (key == "SYF_STR1" || key == "SYF_STR2" || key == "SYS_MODEL") {
        return 9;
    }
    return key.size();
}

// Each state page's firmware places its '=' and value differently; the
// offsets below are what the camera pages are read with.
struct StateKeyRule {
    std::string_view name;
    size_t equalsFromKey;  // counted from the start of the key
    size_t semicolonFromEquals;
    size_t valueFromEquals;
};

StateKeyRule RuleOf(StateKey key) {
    constexpr std::string_view kRecoverState = "RECOVER_STATE";
    constexpr std::string_view kUpdateStatus = "UPDATE_STATUS";
    switch (key) {
        case StateKey::kRecoverState:
            // RECOVER_STATE: '=' is searched from the key's end, ';' from two past '=' (so a ';'
            // right after '=' is passed over), and the value starts just after '=';
            // "RECOVER_STATE=5;" gives "5".
            return {kRecoverState, kRecoverState.size(), 2, 1};
        case StateKey::kUpdateStatus:
            // UPDATE_STATUS: '=' is searched from one past the key's end and the value starts two
            // past '=', so the character right after '=' is dropped whatever it is;
            // "UPDATE_STATUS=x7;" gives "7".
            return {kUpdateStatus, kUpdateStatus.size() + 1, 2, 2};
        case StateKey::kProgress:
            break;
    }
    // PROGRESS, also reached for any value outside the enum: '=' is searched from the key's start
    // and the value runs from just after '=' to the first ';' found one past it.
    return {"PROGRESS", 0, 1, 1};
}

// A positive decimal count; none for anything else.
std::optional<int64_t> PositiveCount(std::string_view text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars must consume the whole text: "12a", "0", "-5", an empty text and an out-of-range
    // number all give none.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

ServerInfoFields ReadServerInfoPage(std::string_view answer, bool recoveryForm) {
    ServerInfoFields fields;
    if (recoveryForm) {
        fields.productCode = ReadAssignedValue(answer, "SYF_STR1", 2);
        fields.componentText = ReadAssignedValue(answer, "SYF_STR2", 2);
    }
    // The version's first character (a 'V') is dropped with the quote.
    fields.firmwareVersion = ReadAssignedValue(answer, "SYS_VER", 3);
    fields.revisionType = ReadRevisionType(answer);
    return fields;
}

std::optional<std::string> ReadQuotedValue(std::string_view answer, std::string_view key) {
    const size_t key_pos = answer.find(key);
    if (key_pos == npos) {
        return std::nullopt;
    }
    const size_t open = answer.find('"', key_pos + QuotedSearchOffset(key));
    if (open == npos) {
        return std::nullopt;
    }
    const size_t close = answer.find('"', open + 1);
    if (close == npos) {
        return std::nullopt;
    }
    // The value runs from after the first quote to the next one: "SYS_MODEL="X1"" gives "X1".
    return Span(answer, open + 1, close);
}

std::string WithoutBlanks(std::string_view text) {
    std::string result;
    std::copy_if(text.begin(), text.end(), std::back_inserter(result),
                 [](char c) { return c != ' '; });
    return result;
}

std::optional<char> FamilyLetter(std::string_view productCode) {
    // Index 8 is the ninth character, so codes shorter than nine characters give none.
    if (productCode.size() < 9) {
        return std::nullopt;
    }
    return productCode[8];
}

bool ProductCodeTakesDigest(std::string_view productCode) {
    // An empty or short code counts as taking Digest; only a '0' at index 38 declines it.
    return productCode.size() < 39 || productCode[38] != '0';
}

// Letters match case by case: only P/p and V/v share keys, and a letter with no case here gives no
// keys, which ComponentList answers by splitting into 8-character pieces.
std::vector<std::string_view> ComponentKeys(char family) {
    switch (family) {
        case 'P':
        case 'p':
            return {"rf_af"};
        case 'U':
            return {"rf_eb"};
        case 'V':
        case 'v':
            return {"rf_ec"};
        case 'a':
            return {"rf_ab", "rf_ad"};
        case 'c':
            return {"rf_b"};
        case 'f':
            return {"rf_he"};
        case 'g':
            return {"rf_tg"};
        case 'h':
            return {"rf_ga"};
        case 'j':
            return {"rf_ha"};
        case 'm':
            return {"rf_hc"};
        case 'o':
            return {"rf_hd"};
        case 't':
            return {"rf_na"};
        case 'T':
            return {"rf_nb"};
        case 'u':
            return {"rf_ea"};
        default:
            return {};
    }
}

std::vector<std::string> SplitIntoPiecesOf8(std::string_view componentText) {
    std::vector<std::string> pieces;
    for (size_t at = 0; at < componentText.size(); at += 8) {
        pieces.emplace_back(componentText.substr(at, 8));
    }
    return pieces;
}

std::vector<std::string> ComponentList(char family, std::string_view componentText,
                                       int revisionType) {
    // Family 'c' cameras take their one component whatever the text says.
    if (family == 'c') {
        return {"rf_b"};
    }
    const auto keys = ComponentKeys(family);
    if (keys.empty()) {
        return SplitIntoPiecesOf8(componentText);
    }
    std::vector<std::string> components;
    // The text is read in steps of five; pieces that are not keys of the family are skipped, and a
    // shorter last piece never matches. For 'a', "rf_abXXXXXrf_ad" gives rf_ab and rf_ad.
    for (size_t at = 0; at < componentText.size(); at += 5) {
        const std::string_view piece = componentText.substr(at, 5);
        if (std::find(keys.begin(), keys.end(), piece) == keys.end()) {
            continue;
        }
        components.emplace_back(piece);
        if (family == 'g') {
            // Family 'g' gets the revision digit appended, so rf_tg with revision 2 becomes
            // "rf_tg2"; a key that appears twice is listed twice.
            components.back() += std::to_string(revisionType);
        }
    }
    return components;
}

std::optional<std::string> WebVersionFromVersionJs(std::string_view answer) {
    // Positions are taken in the stripped text: "version( '1.0' )" becomes "version('1.0')" and
    // gives 1.0.
    const std::string text = WithoutBlanks(answer);
    const size_t open = text.find('(');
    if (open == npos) {
        return std::nullopt;
    }
    const size_t close = text.find(')', open + 1);
    // Two characters (the quotes) are dropped from the bracketed text.
    if (close == npos || close - open - 1 < 2) {
        return std::nullopt;
    }
    return Span(text, open + 2, close - 1);
}

std::optional<std::string> ReadStateValue(std::string_view answer, StateKey key) {
    const StateKeyRule rule = RuleOf(key);
    const size_t key_pos = answer.find(rule.name);
    if (key_pos == npos) {
        return std::nullopt;
    }
    const size_t equals = answer.find('=', key_pos + rule.equalsFromKey);
    if (equals == npos) {
        return std::nullopt;
    }
    const size_t semicolon = answer.find(';', equals + rule.semicolonFromEquals);
    if (semicolon == npos) {
        return std::nullopt;
    }
    return Span(answer, equals + rule.valueFromEquals, semicolon);
}

UploadSizeCheck CheckUploadedSize(std::string_view answer, uint64_t sentBytes) {
    const std::string text = WithoutBlanks(answer);
    constexpr std::string_view kByteKey = "UPLD_FILEBYTESIZE";
    constexpr std::string_view kKiBKey = "UPLD_FILESIZE";
    // The byte key wins whenever it appears anywhere in the answer; only otherwise is the KiB key
    // read.
    const bool in_bytes = text.find(kByteKey) != npos;
    const std::string_view key = in_bytes ? kByteKey : kKiBKey;
    const size_t key_pos = text.find(key);
    if (key_pos == npos) {
        return {};
    }
    const size_t equals = text.find('=', key_pos + key.size());
    if (equals == npos) {
        return {};
    }
    const size_t semicolon = text.find(';', equals + 1);
    if (semicolon == npos) {
        return {};
    }
    const auto reported =
        PositiveCount(std::string_view(text).substr(equals + 1, semicolon - equals - 1));
    if (!reported) {
        return {};
    }
    const auto value = static_cast<uint64_t>(*reported);
    // The KiB comparison uses integer division: 2,048,500 bytes sent make 2000, so
    // UPLD_FILESIZE=2000 passes, while UPLD_FILEBYTESIZE must give 2048500 exactly.
    const bool good = value == sentBytes || (!in_bytes && value == sentBytes / 1024);
    // reported is returned even when the check fails, so the log line shows the camera's number.
    return {good, *reported};
}

}  // namespace vistrel
