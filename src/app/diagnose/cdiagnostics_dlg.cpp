/*
 * Runs a diagnosis on a worker thread started in the constructor and shows its progress and final
 * report. Progress and the report both reach the UI thread through the mailbox, so ShowProgress
 * and ShowReport run there. running_ stays true until ShowReport; Cancel, and Close while running,
 * only ask the diagnosis to stop, and a Close asked then finishes the dialog once the report
 * arrives. The destructor cancels and joins the worker.
 */
#include "app/diagnose/cdiagnostics_dlg.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/qt_text.h"
#include "app/common/ui_mailbox.h"
#include "frontend/app_texts.h"
#include "diagnose/report_output.h"

namespace vistrel {

namespace {

constexpr const char* kSection = "DiagnosticsDlg";

}  // namespace

CDiagnosticsDlg::CDiagnosticsDlg(const CLangIni& lang, const SearchTimings& timings, Run run,
                                 QWidget* parent)
    : CConsistenceDlg(parent),
      lang_(lang),
      diagnosis_(timings,
                 [this](const DiagnosisProgress& progress) {
                     // Called from the diagnosis; the progress is copied into the posted work and
                     // shown later on the UI thread.
                     mailbox_->Post([this, progress] { ShowProgress(progress); });
                 }),
      report_(new QPlainTextEdit(this)),
      progress_(new QProgressBar(this)),
      progressText_(new QLabel(this)),
      cancel_(new QPushButton(Q(lang.GetText(kSection, "Cancel")), this)),
      mailbox_(new UiMailbox(this)) {
    setObjectName("diagnosticsDlg");
    setWindowTitle(Q(lang.GetText(kSection, "Title")));
    report_->setObjectName("report");
    report_->setReadOnly(true);
    report_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    report_->setMinimumSize(640, 360);
    report_->setPlainText(Q(lang.GetText(kSection, "Running")));
    progress_->setObjectName("progress");
    // Busy until the search reports its first pass.
    progress_->setRange(0, 0);
    progressText_->setObjectName("progressText");
    cancel_->setObjectName("cancelButton");
    connect(cancel_, &QPushButton::clicked, this, &CDiagnosticsDlg::CancelSearch);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(cancel_, QDialogButtonBox::ActionRole);
    buttons->addButton(Q(lang.GetText(kSection, "Close")), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDiagnosticsDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(report_);
    layout->addWidget(progressText_);
    layout->addWidget(progress_);
    layout->addWidget(buttons);

    // The thread starts last, after every widget exists, because the work it posts uses them.
    worker_ = std::thread([this, run = std::move(run)]() mutable {
        const DiscoveryReport report = run(diagnosis_);
        // The report text is built on the worker, so the UI thread only has to set it.
        std::string text = DiagnosisText(report, DiagnosisHints(report));
        mailbox_->Post([this, text = std::move(text)] { ShowReport(text); });
    });
}

// Cancelling first keeps join from waiting for a whole diagnosis to finish.
CDiagnosticsDlg::~CDiagnosticsDlg() {
    diagnosis_.Cancel();
    worker_.join();
}

QString CDiagnosticsDlg::ReportText() const {
    return report_->toPlainText();
}

// While the diagnosis runs, Close or Escape only cancels and remembers the request; ShowReport
// closes the dialog later.
void CDiagnosticsDlg::reject() {
    if (!running_) {
        CConsistenceDlg::reject();
        return;
    }
    closeAsked_ = true;
    CancelSearch();
}

void CDiagnosticsDlg::CancelSearch() {
    // A disabled Cancel button marks a stop already asked for, so a second call does nothing.
    if (running_ && cancel_->isEnabled()) {
        cancel_->setEnabled(false);
        diagnosis_.Cancel();
        const QString stopping = Q(lang_.GetText(kSection, "Stopping"));
        progressText_->setText(stopping);
        report_->setPlainText(stopping);
    }
}

void CDiagnosticsDlg::ShowProgress(const DiagnosisProgress& progress) {
    // A late report of the search must not hide that it is stopping.
    if (!running_ || !cancel_->isEnabled()) {
        return;
    }
    progress_->setRange(0, 100);
    progress_->setValue(progress.percent);
    progressText_->setText(
        Q(FormatText(lang_.GetText(kSection, "Progress"),
                     {std::to_string(progress.pass), std::to_string(progress.passes),
                      std::to_string(progress.cameras)})));
}

void CDiagnosticsDlg::ShowReport(const std::string& text) {
    // The report marks the end of the worker's run, whether it finished or was cancelled.
    running_ = false;
    // A Close asked during the run closes the dialog now instead of showing the report, and
    // reportShown is not emitted.
    if (closeAsked_) {
        CConsistenceDlg::reject();
        return;
    }
    progress_->hide();
    progressText_->hide();
    cancel_->hide();
    report_->setPlainText(Q(text));
    emit reportShown();
}

}  // namespace vistrel
