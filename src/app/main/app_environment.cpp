/*
 * Builds the program's environment: the language and image folders under the program directory, a
 * settings path chosen from the program and config directories, a language file picked by the
 * system locale, and the command-line arguments.
 */
#include "app/main/app_environment.h"

#include "frontend/app_texts.h"
#include "frontend/data_dir.h"
#include "frontend/settings_file.h"

namespace vistrel {

AppEnvironment DefaultEnvironment(const std::filesystem::path& programDir,
                                  const std::filesystem::path& configDir,
                                  std::vector<std::string> args) {
    AppEnvironment env;
    env.langDir = DataDir(programDir, "Langs");
    env.imagesDir = DataDir(programDir, "Images");
    env.settingsPath = ChooseSettingsPath(programDir, configDir);
    env.languageFile = LanguageFileForLocale(SystemLocale());
    env.args = std::move(args);
    return env;
}

}  // namespace vistrel
