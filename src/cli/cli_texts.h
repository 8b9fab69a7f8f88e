#pragma once

#include <string_view>

#include "batch/batch_runner.h"
#include "cli/batch_selection.h"
#include "frontend/lang_ini.h"
#include "security/text_key.h"

namespace vistrel::cli {

// The English language file, found as the window finds its files: in Langs
// beside the program, else in ../share/vistrel/Langs. Warns on stderr when it
// is missing (messages then show their keys).
void LoadCliLanguage(CLangIni& lang);

// A finished row's status as its dialog shows it: the language text of its
// key in section (the key itself when the file lacks it), or "Error" for a
// row that ended without a key (its job could not run).
std::string DialogStatusText(std::string_view section, const RowResult& result,
                             const CLangIni& lang);

// The first refused camera's message on stderr, its "%s" filled with the
// camera's server name as the backup and restore dialogs fill it.
void PrintNamedRefusal(const char* command, const SelectedCamera& camera, TextKey refusal,
                       const CLangIni& lang);

}  // namespace vistrel::cli
