#pragma once

#include <QString>

#include "app/main/app_environment.h"
#include "frontend/app_session.h"
#include "frontend/prompter.h"

namespace vistrel {

inline constexpr const char* kNoLanguageMessage =
    "Language file not exist. please re-install Nodaris.";
inline constexpr const char* kSecondInstanceMessage = "Another %s is already working.";

// The application: one instance per user, one main window, and the KDSP
// session that the window finds and changes cameras with.
class CNodarisApp {
  public:
    CNodarisApp(AppEnvironment env, IPrompter& prompter, QString lockPath)
        : env_(std::move(env)),
          prompter_(prompter),
          lockPath_(std::move(lockPath)),
          session_(env_.timings) {}

    // Runs the program to its end; the exit status.
    int Run();

  private:
    AppEnvironment env_;
    IPrompter& prompter_;
    QString lockPath_;
    AppSession session_;  // outlives the window, which stops using it when it goes
};

}  // namespace vistrel
