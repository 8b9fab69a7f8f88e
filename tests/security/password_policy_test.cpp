// The password rules: characters, the policy's four rules in order, and the
// order of the password change checks.
#include <gtest/gtest.h>

#include "security/password_change.h"
#include "security/password_policy.h"
#include "security/query_value.h"

namespace vistrel {
namespace {

// Value-initializes every field, so cameras built here differ only in model type and reply mark.
ServerInfo Camera(char modelType, char replyMark) {
    ServerInfo info{};
    info.modelType = modelType;
    info.replyMark = replyMark;
    return info;
}

// Space, slash, double quote, a non-ASCII letter, tab and comma are refused, while every symbol in
// the second string passes, and so does the empty string.
TEST(PasswordCharacters, AllowedSetAndCells) {
    EXPECT_TRUE(CheckAllowedCharacters(""));
    EXPECT_TRUE(CheckAllowedCharacters("Az09-_.!@#$~%^&*+=|"));
    for (const char* text : {"pass word", "pass/word", "pass\"word", "naïve", "tab\there", "a,b"}) {
        EXPECT_FALSE(CheckAllowedCharacters(text)) << text;
    }
    // An empty cell fits, otherwise 4 to 24 characters do; the cases at 3, 4, 24 and 25 pin both
    // edges.
    EXPECT_TRUE(FitsCredentialCell(""));
    EXPECT_FALSE(FitsCredentialCell("abc"));
    EXPECT_TRUE(FitsCredentialCell("abcd"));
    EXPECT_TRUE(FitsCredentialCell(std::string(24, 'a')));
    EXPECT_FALSE(FitsCredentialCell(std::string(25, 'a')));
}

TEST(SecuredCamera, ModelTypeAndReplyMark) {
    for (const char type : {'P', 'U', 'V', 'a', 'f', 'p', 'u', 'v'}) {
        EXPECT_TRUE(IsSecuredCamera(type, '1')) << type;
        EXPECT_TRUE(IsSecuredCamera(type, '2')) << type;
        // A listed camera always carries mark 3.
        EXPECT_FALSE(IsSecuredCamera(type, '3')) << type;
    }
    // Upper A and F, lower j and a zero type are not secured even with mark 1; the type is
    // streamed as a number because a zero char would print nothing.
    for (const char type : {'A', 'j', 'F', '\0'}) {
        EXPECT_FALSE(IsSecuredCamera(type, '1')) << static_cast<int>(type);
    }
}

// Each case expects the key of the first rule it breaks, in the order length, combination,
// identical, consecutive. Lengths 10 to 23 pass, while 9 and 24 fail. Four equal characters in a
// row fail but three pass. An ascending digit run fails at 12345 and 7890 but not at 8901 or
// 13579, and letter runs such as abcdefgh are let through.
TEST(PasswordPolicy, RulesInOrder) {
    const struct {
        const char* password;
        const char* confirmation;
        const char* key;  // "" passes
    } cases[] = {
        {"abcdefghij", "abcdefghij", "SecurityPwdCombinationInvalid"},  // letters only
        {"abcdefgh12", "abcdefgh12", ""},
        {"abcdefgh1", "abcdefgh1", "SecurityPwdLengthInvalid"},                                // 9
        {"abcdefghijklmnopqrstuv12", "abcdefghijklmnopqrstuv12", "SecurityPwdLengthInvalid"},  // 24
        {"abcdefghijklmnopqrstu12", "abcdefghijklmnopqrstu12", ""},                            // 23
        // The confirmation's length counts too; the rest looks at the password.
        {"abcdefgh12", "abc", "SecurityPwdLengthInvalid"},
        {"abcdefgh12", "zzzzzzzzzz", ""},
        {"1234567890", "1234567890", "SecurityPwdCombinationInvalid"},  // combination before runs
        {"!!!???....", "!!!???....", "SecurityPwdCombinationInvalid"},  // "?" counts for no class
        {"abcdaaaa12", "abcdaaaa12", "SecurityPwdIdenticalInvalid"},
        {"abcaaa12bb", "abcaaa12bb", ""},
        {"aaaa123456", "aaaa123456", "SecurityPwdIdenticalInvalid"},  // identical before runs
        {"abcde12345", "abcde12345", "SecurityPwdConsecutiveInvalid"},
        {"abcde13579", "abcde13579", ""},
        {"abcdef7890", "abcdef7890", "SecurityPwdConsecutiveInvalid"},
        {"abcdef8901", "abcdef8901", ""},
        {"abcdef4321", "abcdef4321", ""},  // descending runs are not checked
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckPasswordPolicy(c.password, c.confirmation).key, c.key) << c.password;
    }
}

// The cases follow the check order: an empty old password, new password or confirmation; then
// characters; then the policy on a secured camera only; then a case-sensitive match; then refusal
// of an unchanged password.
TEST(PasswordChangeValidation, ChecksInOrder) {
    const ServerInfo secured = Camera('p', '1');
    const ServerInfo plain = Camera('p', '3');
    const struct {
        const char *oldPassword, *newPassword, *confirmation;
        const ServerInfo& camera;
        const char* key;
    } cases[] = {
        {"", "abcdefgh12", "abcdefgh12", secured, "AuthKeyInvalid"},
        {"old1", "", "", secured, "AuthKeyInvalid"},
        {"old1", "abc def 12", "", plain, "AuthKeyInvalid"},
        {"old1", "abc def 12", "abc def 12", secured, "WrongPasswordCharacter"},
        // The policy before the match: a short pair on a secured camera.
        {"old1", "abcd", "abce", secured, "SecurityPwdLengthInvalid"},
        {"old1", "abcd", "abce", plain, "NotMatchPassword"},
        {"old1", "Abcdefgh12", "abcdefgh12", secured, "NotMatchPassword"},  // case differs
        {"abcd", "abcd", "abcd", plain, "NotChangePassword"},
        {"old1", "abcd", "abcd", plain, ""},  // not secured: four characters pass
        {"old1", "abcdefgh12", "abcdefgh12", secured, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            ValidatePasswordChange(c.oldPassword, c.newPassword, c.confirmation, c.camera).key,
            c.key)
            << c.oldPassword << " / " << c.newPassword << " / " << c.confirmation;
    }
    // The admin ID comes first; an empty one is a valid (empty) user name.
    PasswordChangeEntry entry{"ad min", "", "", ""};
    // The ID's character check wins even though the empty old password would also be refused.
    EXPECT_EQ(CheckPasswordChangeRow(entry, plain).key, "WrongIdCharacter");
    entry = {"", "old1", "new1", "new1"};
    // With no refusal the result converts to false, and an empty ID passes.
    EXPECT_FALSE(CheckPasswordChangeRow(entry, plain));
}

// Of the printable symbols, only +, &, %, # and = are escaped, because in a query each of them
// changes how it splits or decodes.
TEST(PasswordQuery, EncodesOnlyWhatChangesTheQuery) {
    EXPECT_EQ(EncodeQueryValue("Ab+c&d%e#f=1"), "Ab%2Bc%26d%25e%23f%3D1");
    EXPECT_EQ(EncodeQueryValue("Abcdefgh12"), "Abcdefgh12");
    EXPECT_EQ(EncodeQueryValue("-_.!@$~^*|"), "-_.!@$~^*|");
    // Space, CR, LF, DEL and every byte above 0x7F become uppercase %XX per byte; the explicit
    // length keeps all eight bytes.
    EXPECT_EQ(EncodeQueryValue(std::string("a b\r\n\x7F\xC3\xA9", 8)), "a%20b%0D%0A%7F%C3%A9");

    const PasswordChangeEntry entry{"root", "old pw", "Xy+&%#=12345", "Xy+&%#=12345"};
    // The admin ID stays out of the query. The new password and its confirmation go out as
    // Password1 and Password2, and CgiVer comes last.
    EXPECT_EQ(PasswordChangePath(PasswordPage::kRoot, entry),
              "/goform/admin/NssChangeRootPassword?OldPassword=old%20pw"
              "&Password1=Xy%2B%26%25%23%3D12345&Password2=Xy%2B%26%25%23%3D12345&CgiVer=0x0001");
    // The default-root page drops the admin path segment but takes the same parameters.
    EXPECT_EQ(PasswordChangePath(PasswordPage::kDefaultRoot, {"", "a", "b", "c"}),
              "/goform/NssChangeDefaultRootPassword?OldPassword=a&Password1=b&Password2=c"
              "&CgiVer=0x0001");
}

}  // namespace
}  // namespace vistrel
