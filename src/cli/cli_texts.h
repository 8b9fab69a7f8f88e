#pragma once

#include "app/core/lang_ini.h"

namespace vistrel::cli {

// The English language file, found as the window finds its files: in Langs
// beside the program, else in ../share/vistrel/Langs. Warns on stderr when it
// is missing (messages then show their keys).
void LoadCliLanguage(CLangIni& lang);

}  // namespace vistrel::cli
