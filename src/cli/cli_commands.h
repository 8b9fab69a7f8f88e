/*
 * Declares one entry point per vistrel-cli subcommand, each called with the words that follow the
 * command name and returning the process exit status. Each command parses its own arguments,
 * prints its own usage on error, and picks its own status codes. This header is how a dispatcher
 * reaches the commands; no state is shared between them here.
 */
#pragma once

#include <string>
#include <vector>

namespace vistrel::cli {

// Each command takes the arguments after its name and returns the exit status.
int RunSearchCommand(const std::vector<std::string>& args);
int RunSetNetworkCommand(const std::vector<std::string>& args);
int RunSetNetworkBatchCommand(const std::vector<std::string>& args);
int RunGetCommand(const std::vector<std::string>& args);
int RunChangePasswordCommand(const std::vector<std::string>& args);
int RunSetWebPortsCommand(const std::vector<std::string>& args);
int RunConfigExtractCommand(const std::vector<std::string>& args);
int RunConfigApplyCommand(const std::vector<std::string>& args);
int RunConfigSetsCommand(const std::vector<std::string>& args);
int RunSendCgiCommand(const std::vector<std::string>& args);
int RunDiagnoseCommand(const std::vector<std::string>& args);
int RunReadInfoCommand(const std::vector<std::string>& args);
int RunFirmwareVersionCommand(const std::vector<std::string>& args);
int RunUpgradeCommand(const std::vector<std::string>& args);
int RunScanApCommand(const std::vector<std::string>& args);
int RunAutoAssignCommand(const std::vector<std::string>& args);
int RunHistoryCommand(const std::vector<std::string>& args);
int RunReportCommand(const std::vector<std::string>& args);

}  // namespace vistrel::cli
