// vistrel: the desktop program.

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <cstdio>
#include <cstring>

#include "app/common/qt_prompter.h"
#include "app/main/cnodaris_app.h"
#include "app/main/ctrue_color_toolbar.h"
#include "frontend/app_texts.h"
#include "frontend/lang_ini.h"
#include "platform/open_file_limit.h"

namespace {

// The manual page is made from this text.
constexpr const char* kUsage =
    "usage: vistrel [IPV4]\n"
    "       vistrel --version\n"
    "       vistrel --help\n"
    "Opens the window that lists the cameras on the local networks (a search runs\n"
    "at start) and changes their addresses, names, passwords and web ports.\n"
    "IPV4 (in any case) reaches every camera by its IPv4 address.\n"
    "--version loads the language file and the toolbar images as the window does\n"
    "and prints the version and where it found them.\n"
    "The language files are read from Langs beside the program, else from\n"
    "../share/vistrel/Langs; the toolbar images likewise from Images.\n"
    "Exit status: 0 the window was closed, 1 another instance is running, the\n"
    "language file is missing or the KDSP port is in use; for --version 0 found,\n"
    "1 the language file or the toolbar images are missing.\n";

bool Given(int argc, char** argv, const char* option) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) {
            return true;
        }
    }
    return false;
}

// What the window needs before it can show anything, looked up as the window
// does it, so an installation can be checked without opening a window.
int PrintVersion(const vistrel::AppEnvironment& env) {
    std::filesystem::path language;
    // Tries the configured language file first, then english.ini, each with a fresh reader and
    // that file name's legacy code page. The first that loads is reported.
    for (const std::string& file : {env.languageFile, std::string("english.ini")}) {
        vistrel::CLangIni lang;
        lang.SetPath((env.langDir / file).string());
        lang.SetLegacyCodePage(vistrel::LegacyCodePageFor(file));
        if (lang.Load()) {
            language = env.langDir / file;
            break;
        }
    }
    // Neither file loaded: exit status 1, as the usage text states.
    if (language.empty()) {
        std::fprintf(stderr, "vistrel: %s (%s)\n", vistrel::kNoLanguageMessage,
                     env.langDir.c_str());
        return 1;
    }
    // Each of the two files must give at least two images; the first that does not ends the check
    // with status 1.
    for (const char* name : {"MainToolbarImage.bmp", "MainToolbarImage_B.bmp"}) {
        const auto path = env.imagesDir / name;
        if (vistrel::LoadTrueColorImages(QString::fromStdString(path.string())).size() < 2) {
            std::fprintf(stderr, "vistrel: cannot read the toolbar images %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("%s %s\nlanguage file: %s\nimages: %s\n", vistrel::kAppName, vistrel::kAppVersion,
                language.c_str(), env.imagesDir.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Before Qt starts: the build makes the manual page from it without a display.
    if (Given(argc, argv, "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    vistrel::RaiseOpenFileLimit();
    QApplication app(argc, argv);
    QApplication::setApplicationName("vistrel");
    // Needs the QApplication object above; the program directory is where Langs and Images are
    // looked for first.
    const std::filesystem::path programDir = QApplication::applicationDirPath().toStdString();
    const std::filesystem::path configDir =
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation).toStdString();
    auto env = vistrel::DefaultEnvironment(programDir, configDir,
                                           std::vector<std::string>(argv + 1, argv + argc));
    // Checked after the environment is built, so it reports the same paths the window would use.
    if (Given(argc, argv, "--version")) {
        return PrintVersion(env);
    }
    // An empty runtime location falls back to the temporary folder, so the single-instance lock
    // always has a folder.
    QString runtimeDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtimeDir.isEmpty()) {
        runtimeDir = QDir::tempPath();
    }
    vistrel::QtPrompter prompter;
    vistrel::CNodarisApp program(std::move(env), prompter, runtimeDir + "/Vistrel.lock");
    // The status Run returns becomes the exit status.
    return program.Run();
}
