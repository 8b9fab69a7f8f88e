/*
 * Runs the application. It refuses a second instance through a lock file, then shows the main
 * window and starts it up, and it enters Qt's event loop only when start-up leaves the window
 * usable.
 */
#include "app/main/cnodaris_app.h"

#include <QApplication>
#include <QLockFile>

#include "app/main/cnodaris_dlg.h"
#include "frontend/app_texts.h"

namespace vistrel {

int CNodarisApp::Run() {
    QLockFile instance(lockPath_);
    instance.setStaleLockTime(0);
    // A wait time of zero makes tryLock return at once when another process holds the lock.
    if (!instance.tryLock(0)) {
        prompter_.Show(FormatText(kSecondInstanceMessage, kAppName), kAppName,
                       IPrompter::Icon::None);
        return 1;
    }
    CNodarisDlg window(env_, prompter_, session_);
    window.show();
    // NotReady (no toolbar pictures) still runs the loop. NoLanguage shows an untranslated message
    // because no texts are loaded. PortBusy returns 1, since the window has already reported the
    // busy port.
    switch (window.Initialize()) {
        case CNodarisDlg::InitResult::NoLanguage:
            prompter_.Show(kNoLanguageMessage, kAppName, IPrompter::Icon::Error);
            return 1;
        case CNodarisDlg::InitResult::PortBusy:
            return 1;
        case CNodarisDlg::InitResult::Ready:
        case CNodarisDlg::InitResult::NotReady:
            break;
    }
    return QApplication::exec();
}

}  // namespace vistrel
