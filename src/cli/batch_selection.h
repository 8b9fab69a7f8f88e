#pragma once

// What every batch command shares before it sends anything: the options that
// select cameras and give their credentials, the search, and the selection.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_args.h"
#include "cli/credentials_file.h"
#include "cli/device_table_output.h"
#include "discovery/device_list.h"
#include "frontend/lang_ini.h"
#include "security/text_key.h"

namespace vistrel::cli {

// As many as the window lets one select.
inline constexpr size_t kMaxBatchCameras = 1024;

// Help lines of the shared options, and of the exit statuses up to 7 (a
// command ends the sentence).
extern const char* const kBatchSelectionHelp;
extern const char* const kBatchExitHelp;

// The option a command takes the password of each camera from; the
// credentials file's password column stands for it.
struct PasswordOption {
    const char* name;                // "--password", "--old"
    const char* variable = nullptr;  // environment variable taken when the option is missing
};

struct BatchOptions {
    std::vector<std::string> macs;  // as listed, each once, in the order given
    bool all = false;
    std::vector<std::string> interfaces;
    bool ipv4Only = false;  // reach every camera by its IPv4 address
    int passes = 0;
    OutputFormat format = OutputFormat::Table;
    std::optional<Credential> shared;  // --admin and the password, for every camera
    CredentialTable perCamera;         // --credentials FILE
};

// The shared flags and valued options added to a command's own.
std::set<std::string> BatchFlags(std::set<std::string> own);
std::set<std::string> BatchValuedOptions(std::set<std::string> own);

// The selection and search options alone (--mac or --all, --interface,
// --passes, --ipv4), for a command that sends the cameras nothing.
std::optional<BatchOptions> ParseSelectionOptions(const CliArgs& args, std::string& error);

// The shared options, checked (and the credentials file read) before any search.
std::optional<BatchOptions> ParseBatchOptions(const CliArgs& args, const PasswordOption& password,
                                              std::string& error);

struct SelectedCamera {
    DeviceRow row;
    Credential credential;
};

struct Selection {
    std::vector<SelectedCamera> cameras;  // in list order
    int refusal = 0;                      // exit status when nothing may be sent
    std::string error;
};

// The listed rows the options select, each with its credentials. Refused
// when a MAC did not answer or --all found nothing (5), when more than
// kMaxBatchCameras are selected or the credentials file lacks a camera (2).
Selection SelectCameras(const std::vector<DeviceRow>& rows, const BatchOptions& options,
                        const CLangIni& lang);

// A full search, then the selection. Prints why and sets exitStatus when
// nothing may be sent.
std::optional<std::vector<SelectedCamera>> SearchAndSelect(const BatchOptions& options,
                                                           const CLangIni& lang,
                                                           const char* command, int& exitStatus);

// The grid's cell rule (empty, or 4 to 24 characters) with the dialogs'
// message keys: ShortId for an admin ID, ShortPassword for a password.
TextKey CheckIdCell(std::string_view adminId);
TextKey CheckPasswordCells(std::initializer_list<std::string_view> passwords);

// A camera as the messages name it: "0A1B2C000001 (10.20.0.12)".
std::string CameraName(const DeviceRow& row);

// A language text with its line breaks; the key when the file lacks it.
std::string LanguageText(TextKey key, const CLangIni& lang);

// The first refused camera's message on stderr.
void PrintRefusal(const char* command, const SelectedCamera& camera, TextKey refusal,
                  const CLangIni& lang);

}  // namespace vistrel::cli
