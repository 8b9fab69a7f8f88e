#include "app/diagnose/cdiagnostics_dlg.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/common/qt_text.h"
#include "app/common/ui_mailbox.h"
#include "diagnose/report_output.h"

namespace vistrel {

namespace {

constexpr const char* kSection = "DiagnosticsDlg";

}  // namespace

CDiagnosticsDlg::CDiagnosticsDlg(const CLangIni& lang, const SearchTimings& timings, Run run,
                                 QWidget* parent)
    : CConsistenceDlg(parent),
      lang_(lang),
      diagnosis_(timings),
      report_(new QPlainTextEdit(this)),
      mailbox_(new UiMailbox(this)) {
    setObjectName("diagnosticsDlg");
    setWindowTitle(Q(lang.GetText(kSection, "Title")));
    report_->setObjectName("report");
    report_->setReadOnly(true);
    report_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    report_->setMinimumSize(640, 360);
    report_->setPlainText(Q(lang.GetText(kSection, "Running")));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(Q(lang.GetText(kSection, "Close")), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDiagnosticsDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(report_);
    layout->addWidget(buttons);

    worker_ = std::thread([this, run = std::move(run)]() mutable {
        const DiscoveryReport report = run(diagnosis_);
        std::string text = DiagnosisText(report, DiagnosisHints(report));
        mailbox_->Post([this, text = std::move(text)] { ShowReport(text); });
    });
}

CDiagnosticsDlg::~CDiagnosticsDlg() {
    diagnosis_.Cancel();
    worker_.join();
}

QString CDiagnosticsDlg::ReportText() const {
    return report_->toPlainText();
}

void CDiagnosticsDlg::reject() {
    Stop();
    if (!running_) {
        CConsistenceDlg::reject();
    }
}

void CDiagnosticsDlg::Stop() {
    if (running_ && !closeAsked_) {
        closeAsked_ = true;
        diagnosis_.Cancel();
        report_->setPlainText(Q(lang_.GetText(kSection, "Stopping")));
    }
}

void CDiagnosticsDlg::ShowReport(const std::string& text) {
    running_ = false;
    if (closeAsked_) {
        CConsistenceDlg::reject();
        return;
    }
    report_->setPlainText(Q(text));
    emit reportShown();
}

}  // namespace vistrel
