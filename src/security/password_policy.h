#pragma once

// The password rules every dialog that takes a camera password applies.

#include <string_view>

#include "discovery/kdsp_packet.h"
#include "security/text_key.h"

namespace vistrel {

inline constexpr std::string_view kPasswordLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline constexpr std::string_view kPasswordDigits = "0123456789";
inline constexpr std::string_view kPasswordSpecials = "-_.!@#$~%^&*+=|";

// Admin IDs and passwords in the grids: empty, or 4 to 24 characters.
inline constexpr size_t kMinCredentialLength = 4;
inline constexpr size_t kMaxCredentialLength = 24;
bool FitsCredentialCell(std::string_view text);

// Every character is a letter, a digit or one of the specials; empty passes.
bool CheckAllowedCharacters(std::string_view text);

// A camera that holds its password to the policy: some model types, once
// they have reported a set with their reply mark.
bool IsSecuredCamera(char modelType, char replyMark);
bool IsSecuredCamera(const ServerInfo& info);

// The first broken rule of the policy ("Message" keys), in order: length of
// both texts, combination, identical characters, consecutive digits.
TextKey CheckPasswordPolicy(std::string_view password, std::string_view confirmation);

// The checks of one camera's password change, in order.
TextKey ValidatePasswordChange(std::string_view oldPassword, std::string_view newPassword,
                               std::string_view confirmation, const ServerInfo& camera);

}  // namespace vistrel
