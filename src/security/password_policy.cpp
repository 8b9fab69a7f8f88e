/*
 * Checks account text against the camera's allowed characters and, for secured models, a stricter
 * password policy. ValidatePasswordChange runs its checks in a fixed order and returns the first
 * refusal's message key; an empty TextKey means accepted. CheckPasswordPolicy applies only when
 * IsSecuredCamera holds for the camera's model type and reply mark.
 */
#include "security/password_policy.h"

#include <algorithm>
#include <array>

namespace vistrel {

namespace {

constexpr size_t kMinPolicyLength = 10;
constexpr size_t kMaxPolicyLength = 23;
constexpr size_t kIdenticalRun = 4;

bool Contains(std::string_view set, char c) {
    return set.find(c) != std::string_view::npos;
}

bool HasCharacterOf(std::string_view text, std::string_view set) {
    return std::any_of(text.begin(), text.end(), [set](char c) { return Contains(set, c); });
}

// Both ends inclusive: 10 through 23 characters pass.
bool PolicyLength(std::string_view text) {
    return text.size() >= kMinPolicyLength && text.size() <= kMaxPolicyLength;
}

int ClassCount(std::string_view password) {
    // Each bool adds 0 or 1, so the count is 0..3; "abcdefghij1" has letters and digits, giving 2.
    return HasCharacterOf(password, kPasswordLetters) + HasCharacterOf(password, kPasswordDigits) +
           HasCharacterOf(password, kPasswordSpecials);
}

bool HasIdenticalRun(std::string_view password) {
    size_t run = 0;
    for (size_t i = 0; i < password.size(); ++i) {
        // run is the length of the current stretch of equal characters; "aaab" peaks at 3 and
        // passes, "aaaab" reaches 4 and fails.
        run = (i > 0 && password[i] == password[i - 1]) ? run + 1 : 1;
        if (run >= kIdenticalRun) {
            return true;
        }
    }
    return false;
}

// Ascending runs only; "7890" counts, "8901" does not.
bool HasConsecutiveDigits(std::string_view password) {
    // The eight entries cover every ascending four-digit window, so a longer run such as "12345"
    // is caught too.
    static constexpr std::array<std::string_view, 8> kRuns = {"0123", "1234", "2345", "3456",
                                                              "4567", "5678", "6789", "7890"};
    return std::any_of(kRuns.begin(), kRuns.end(), [password](std::string_view run) {
        return password.find(run) != std::string_view::npos;
    });
}

}  // namespace

bool FitsCredentialCell(std::string_view text) {
    // Empty text fits, so a blank cell is allowed; otherwise the length must lie within the
    // credential bounds.
    return text.empty() ||
           (text.size() >= kMinCredentialLength && text.size() <= kMaxCredentialLength);
}

bool CheckAllowedCharacters(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return Contains(kPasswordLetters, c) || Contains(kPasswordDigits, c) ||
               Contains(kPasswordSpecials, c);
    });
}

bool IsSecuredCamera(char modelType, char replyMark) {
    // Both conditions are required: a listed model letter and a reply mark of '1' or '2'.
    return Contains("PUVafpuv", modelType) && (replyMark == '1' || replyMark == '2');
}

bool IsSecuredCamera(const ServerInfo& info) {
    return IsSecuredCamera(info.modelType, info.replyMark);
}

TextKey CheckPasswordPolicy(std::string_view password, std::string_view confirmation) {
    // The confirmation's length is checked too, so a short confirmation reports the length
    // message, not a mismatch.
    if (!PolicyLength(password) || !PolicyLength(confirmation)) {
        return MessageKey("SecurityPwdLengthInvalid");
    }
    if (ClassCount(password) < 2) {
        return MessageKey("SecurityPwdCombinationInvalid");
    }
    if (HasIdenticalRun(password)) {
        return MessageKey("SecurityPwdIdenticalInvalid");
    }
    if (HasConsecutiveDigits(password)) {
        return MessageKey("SecurityPwdConsecutiveInvalid");
    }
    return {};
}

TextKey ValidatePasswordChange(std::string_view oldPassword, std::string_view newPassword,
                               std::string_view confirmation, const ServerInfo& camera) {
    // Any empty field is refused before every other check.
    if (oldPassword.empty() || newPassword.empty() || confirmation.empty()) {
        return MessageKey("AuthKeyInvalid");
    }
    if (!CheckAllowedCharacters(newPassword)) {
        return MessageKey("WrongPasswordCharacter");
    }
    // Other cameras skip the policy and need only allowed characters, a matching confirmation and
    // a real change.
    if (IsSecuredCamera(camera)) {
        if (const TextKey refusal = CheckPasswordPolicy(newPassword, confirmation)) {
            return refusal;
        }
    }
    // The match is tested after the policy, so on a secured camera a weak password is reported
    // before a mismatch.
    if (newPassword != confirmation) {
        return MessageKey("NotMatchPassword");
    }
    // Tested last, so every other refusal takes precedence; the old password's characters are
    // never checked.
    if (oldPassword == newPassword) {
        return MessageKey("NotChangePassword");
    }
    return {};
}

}  // namespace vistrel
