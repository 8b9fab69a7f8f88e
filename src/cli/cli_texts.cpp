#include "cli/cli_texts.h"

#include <cstdio>

#include "app/core/data_dir.h"

namespace vistrel::cli {

void LoadCliLanguage(CLangIni& lang) {
    const auto path = DataDir(ProgramDir(), "Langs") / "english.ini";
    lang.SetPath(path.string());
    if (!lang.Load()) {
        std::fprintf(stderr, "vistrel-cli: warning: cannot read %s; messages show their keys\n",
                     path.c_str());
    }
}

}  // namespace vistrel::cli
