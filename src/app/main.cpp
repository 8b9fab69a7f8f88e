// vistrel: the desktop program.

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include "app/cnodaris_app.h"
#include "platform/open_file_limit.h"

int main(int argc, char** argv) {
    // Runs before QApplication exists, so the raised limit covers everything the program opens
    // afterwards.
    vistrel::RaiseOpenFileLimit();
    QApplication app(argc, argv);
    // The name is set before the writable locations are asked for, because AppConfigLocation
    // includes it.
    QApplication::setApplicationName("vistrel");
    const std::filesystem::path programDir = QApplication::applicationDirPath().toStdString();
    const std::filesystem::path configDir =
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation).toStdString();
    QString runtimeDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // RuntimeLocation can come back empty, so the lock file falls back to the temporary directory.
    if (runtimeDir.isEmpty()) {
        runtimeDir = QDir::tempPath();
    }
    vistrel::QtPrompter prompter;
    vistrel::CNodarisApp program(
        vistrel::DefaultEnvironment(programDir, configDir,
                                    std::vector<std::string>(argv + 1, argv + argc)),
        prompter, runtimeDir + "/Vistrel.lock");
    return program.Run();
}
