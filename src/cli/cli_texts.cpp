/*
 * Holds message helpers shared by the CLI commands: loading the English language file, turning a
 * finished row into the text its dialog would show, and printing a camera's refusal. A load
 * failure only warns, so later lookups have to work with a file that was not read.
 */
#include "cli/cli_texts.h"

#include <cstdio>

#include "cli/batch_output.h"
#include "frontend/app_texts.h"
#include "frontend/data_dir.h"

namespace vistrel::cli {

void LoadCliLanguage(CLangIni& lang) {
    const auto path = DataDir(ProgramDir(), "Langs") / "english.ini";
    lang.SetPath(path.string());
    if (!lang.Load()) {
        std::fprintf(stderr, "vistrel-cli: warning: cannot read %s; messages show their keys\n",
                     path.c_str());
    }
}

std::string DialogStatusText(std::string_view section, const RowResult& result,
                             const CLangIni& lang) {
    // A row without a status key takes the general StatusText; a row with one is looked up in the
    // dialog's own section.
    if (result.statusKey.empty()) {
        return StatusText(result, lang);
    }
    return LanguageText({section, result.statusKey}, lang);
}

void PrintNamedRefusal(const char* command, const SelectedCamera& camera, TextKey refusal,
                       const CLangIni& lang) {
    // The refusal text's placeholder is filled with the camera's server name before the camera is
    // named on stderr.
    const std::string text =
        FormatText(LanguageText(refusal, lang), FieldText(camera.row.packet.info.serverName));
    std::fprintf(stderr, "vistrel-cli %s: camera %s: %s\nnothing was sent to any camera\n", command,
                 CameraName(camera.row).c_str(), text.c_str());
}

}  // namespace vistrel::cli
