#pragma once

#include <functional>
#include <thread>

#include "app/common/cconsistence_dlg.h"
#include "diagnose/discovery_diagnosis.h"
#include "frontend/lang_ini.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace vistrel {

class UiMailbox;

// "Network diagnostics": the discovery diagnosis as the command line prints
// it, collected on a worker thread while the dialog shows how far its search
// has come. Cancel stops the search and shows what was found. A close while
// it runs cancels the search and waits for it in the background: the dialog
// goes only once the worker has let go of the client.
class CDiagnosticsDlg : public CConsistenceDlg {
    Q_OBJECT
  public:
    // run collects the report through the diagnosis it is given; it runs on
    // the worker thread.
    using Run = std::function<DiscoveryReport(DiscoveryDiagnosis&)>;

    CDiagnosticsDlg(const CLangIni& lang, const SearchTimings& timings, Run run,
                    QWidget* parent = nullptr);
    // Cancels a running diagnosis and joins its worker.
    ~CDiagnosticsDlg() override;

    QString ReportText() const;
    bool Running() const { return running_; }

  public slots:
    // Close, Escape and the window's close button: once the worker is done.
    void reject() override;
    // Stops the search; the report shows what it found.
    void CancelSearch();

  signals:
    void reportShown();

  private:
    void ShowProgress(const DiagnosisProgress& progress);
    void ShowReport(const std::string& text);

    const CLangIni& lang_;
    DiscoveryDiagnosis diagnosis_;
    QPlainTextEdit* report_;
    QProgressBar* progress_;
    QLabel* progressText_;
    QPushButton* cancel_;
    UiMailbox* mailbox_;
    bool running_ = true;
    bool closeAsked_ = false;
    std::thread worker_;  // last: it starts once everything it uses exists
};

}  // namespace vistrel
