/*
 * Implements the main window. It loads the language texts, builds the device list, menus, toolbar
 * and status bar, starts the KDSP session and runs searches. Search progress, counts, added rows,
 * updated rows and routed replies arrive through callbacks that post closures to the UI mailbox,
 * so the list model and the widgets change only on the UI thread. Camera commands go either to the
 * IP set-up controllers or to a batch dialog that takes a copy of the selected rows. Initialize
 * must run before any command, because it creates the list, the controllers and the actions.
 */
#include "app/main/cnodaris_dlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include "app/common/cconsistence_dlg.h"
#include "app/common/qt_text.h"
#include "app/config/capply_dlg.h"
#include "app/config/cextraction_dlg.h"
#include "app/config/csend_cgi_dlg.h"
#include "app/diagnose/cdiagnostics_dlg.h"
#include "app/main/clist_server.h"
#include "app/main/csearch_dlg.h"
#include "app/main/ctrue_color_toolbar.h"
#include "app/security/cchange_password_dlg.h"
#include "app/security/cweb_port_multi_ctrl_dlg.h"
#include "app/upgrade/cupgrade_dlg.h"
#include "config/config_folders.h"
#include "discovery/kdsp_receive.h"
#include "frontend/app_texts.h"
#include "frontend/selection_rule.h"
#include "frontend/settings_file.h"

namespace vistrel {

namespace {

// Opening more home pages than this at once asks for confirmation first.
constexpr size_t kHomePagesWithoutAsking = 5;

}  // namespace

CNodarisDlg::CNodarisDlg(AppEnvironment env, IPrompter& prompter, AppSession& session)
    : env_(std::move(env)),
      prompter_(prompter),
      appSession_(session),
      session_(session.Kdsp()),
      mailbox_(new UiMailbox(this)) {
    // From here until the destructor clears it, the session reports search progress and row events
    // to this window.
    appSession_.ReportSearchesTo(this);
    // Read before any step that can end the start-up early.
    ipv4Only_ = IsSwitchGiven(env_.args, "IPV4");
    setObjectName("mainWindow");
}

CNodarisDlg::~CNodarisDlg() {
    // Ordered: a setup worker and the search thread first (they report to this
    // window), then the receive thread's hand-over; the session and its
    // sockets stay with the application.
    setup_.reset();
    diagnostics_.reset();
    session_.Search().Cancel();
    // Wait returns only once the search thread has stopped, so none of its callbacks can post to
    // this window afterwards.
    session_.Search().Wait();
    // Removes the receive-thread handler, whose closure captures this window.
    session_.Client().SetRoutedHandler(nullptr);
    appSession_.ReportSearchesTo(nullptr);
    // Qt deletes child widgets only after this class's members are gone, and
    // the list reads the language texts while it is torn down.
    delete list_;
    list_ = nullptr;
}

QString CNodarisDlg::Text(const char* section, const char* key) const {
    return Q(lang_.GetText(section, key));
}

bool CNodarisDlg::LoadLanguage() {
    // Tries the chosen language first, then English; when the chosen file is english.ini, the same
    // file is simply tried twice.
    for (const std::string& file : {env_.languageFile, std::string("english.ini")}) {
        lang_.SetPath((env_.langDir / file).string());
        lang_.SetLegacyCodePage(LegacyCodePageFor(file));
        if (lang_.Load()) {
            return true;
        }
    }
    return false;
}

CNodarisDlg::InitResult CNodarisDlg::Initialize() {
    // Placed before the language load, so the window is positioned even when start-up stops early.
    PlaceWindow();
    if (!LoadLanguage()) {
        return InitResult::NoLanguage;
    }
    // The adapters are listed here and passed to the session when it starts.
    const auto adapters = ListNetworkAdapters();

    list_ = new CListServer(lang_, this);
    setCentralWidget(list_);
    wait_ = new CSearchDlg(this);
    connect(wait_, &CSearchDlg::cancelRequested, this, [this] { session_.Search().Cancel(); });
    // Both controllers get the same parts, and autoAssign_ also takes *setup_, so setup_ has to be
    // built first.
    setup_ = std::make_unique<CSetupIpController>(
        SetupIpParts{lang_, prompter_, session_, *list_, *wait_, *this, this, ipv4Only_});
    autoAssign_ = std::make_unique<CAutoAssignController>(
        SetupIpParts{lang_, prompter_, session_, *list_, *wait_, *this, this, ipv4Only_}, *setup_);
    listFiles_ = std::make_unique<ListFileCommands>(
        ListFileParts{lang_, prompter_, session_, *list_, FolderParts(), this});
    setAcceptDrops(true);
    connect(list_, &QWidget::customContextMenuRequested, this, &CNodarisDlg::ShowContextMenu);
    connect(list_, &QAbstractItemView::doubleClicked, this, &CNodarisDlg::OnHomePage);

    setWindowTitle(QString("%1 (v%2)").arg(kAppName, kAppVersion));
    BuildStatusBar();
    // BuildMenus connects actions straight to setup_ and autoAssign_, and BuildToolbar uses the
    // actions that BuildMenus creates, so the order here matters.
    BuildMenus();
    // Missing toolbar pictures stop start-up before the session starts: the window stays open, but
    // later commands report that the client is not ready.
    if (!BuildToolbar()) {
        return InitResult::NotReady;
    }

    // The receive thread posts its copy and goes on receiving.
    session_.Client().SetRoutedHandler([this](const KdspPacket& packet, size_t n) {
        // The packet is captured by value, so the closure keeps its own copy after the receive
        // thread moves on.
        mailbox_->Post([this, packet, n] { HandleRoutedPacket(packet, n); });
    });
    // A failed start shows the start code's text, then the busy-port message.
    if (session_.Start(adapters) != SessionStart::kStarted) {
        prompter_.Show(StartupFailedText(session_.StartCode()), kAppName, IPrompter::Icon::Error);
        Show("Message", "AlreadyOpenPort", "Message", "Error", IPrompter::Icon::Error);
        return InitResult::PortBusy;
    }
    // A started session with no sockets means no usable network card, so no search is started.
    if (session_.Sockets().size() == 0) {
        Show("Message", "LanCardCheck", "Message", "Error", IPrompter::Icon::Exclamation);
    } else if (env_.searchAtStart) {
        OnSearch();
    }
    return InitResult::Ready;
}

void CNodarisDlg::PlaceWindow() {
    resize(900, 520);
    const SettingsFile settings(env_.settingsPath);
    // The stored corner is used only if both values are non-negative and the point below lies on a
    // screen; otherwise the window is centred on the primary screen.
    const int x = settings.ReadSetting("Nodaris", "X_POS");
    const int y = settings.ReadSetting("Nodaris", "Y_POS");
    QScreen* primary = QGuiApplication::primaryScreen();
    const QRect screen = primary ? primary->availableGeometry() : QRect(0, 0, 1024, 768);
    // A stored position off every screen (a monitor removed) is not used.
    const bool visible =
        x >= 0 && y >= 0 && QGuiApplication::screenAt(QPoint(x + 40, y + 20)) != nullptr;
    if (visible) {
        move(x, y);
    } else {
        move(screen.x() + (screen.width() - width()) / 2,
             screen.y() + (screen.height() - height()) / 2);
    }
}

bool CNodarisDlg::BuildToolbar() {
    const auto normal = LoadTrueColorImages(Q((env_.imagesDir / "MainToolbarImage.bmp").string()));
    const auto disabled =
        LoadTrueColorImages(Q((env_.imagesDir / "MainToolbarImage_B.bmp").string()));
    // Each strip must yield at least two pictures, or no toolbar is built.
    if (normal.size() < 2 || disabled.size() < 2) {
        return false;
    }
    toolbar_ = addToolBar("main");
    toolbar_->setObjectName("toolbar");
    toolbar_->setMovable(false);
    toolbar_->setIconSize(QSize(32, 32));
    // Only the commands that exist are shown: Search, Clear and AutoEdit, each
    // with its picture of the strip.
    const QAction* actions[] = {searchAction_, clearAction_, autoAssignAction_};
    // Buttons are added only while both strips have a picture for them: with two pictures each,
    // AutoEdit gets no button.
    for (size_t i = 0; i < std::size(actions) && i < normal.size() && i < disabled.size(); ++i) {
        QIcon icon(normal[i]);
        icon.addPixmap(disabled[i], QIcon::Disabled);
        // The array holds const pointers, but the actions themselves are this window's own
        // non-const objects.
        const_cast<QAction*>(actions[i])->setIcon(icon);
        toolbar_->addAction(const_cast<QAction*>(actions[i]));
    }
    searchAction_->setToolTip(Text("MainToolbarTooltip", "Search"));
    clearAction_->setToolTip(Text("MainToolbarTooltip", "Clear"));
    autoAssignAction_->setToolTip(Text("MainToolbarTooltip", "AutoEdit"));
    return true;
}

void CNodarisDlg::BuildMenus() {
    searchAction_ = new QAction(Text("MainToolbarTooltip", "Search"), this);
    searchAction_->setObjectName("actionSearch");
    searchAction_->setShortcut(QKeySequence(Qt::Key_F5));
    connect(searchAction_, &QAction::triggered, this, &CNodarisDlg::OnSearch);
    clearAction_ = new QAction(Text("MainToolbarTooltip", "Clear"), this);
    clearAction_->setObjectName("actionClear");
    clearAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(clearAction_, &QAction::triggered, this, &CNodarisDlg::OnClear);
    homeAction_ = new QAction(Text("Nodaris", "GoHome"), this);
    homeAction_->setObjectName("actionHomePage");
    homeAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(homeAction_, &QAction::triggered, this, &CNodarisDlg::OnHomePage);
    setupAction_ = new QAction(Text("Nodaris", "SetUpCameraIp"), this);
    setupAction_->setObjectName("actionSetupIp");
    setupAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    // Connected straight to the controller, so setup_ must exist before BuildMenus runs.
    connect(setupAction_, &QAction::triggered, setup_.get(), &CSetupIpController::OnSetupIp);
    autoAssignAction_ = new QAction(Text("MainToolbarTooltip", "AutoEdit"), this);
    autoAssignAction_->setObjectName("actionAutoAssign");
    connect(autoAssignAction_, &QAction::triggered, autoAssign_.get(),
            &CAutoAssignController::OnAutoAssign);
    extractAction_ = new QAction(Text("Nodaris", "ExtractSetting"), this);
    extractAction_->setObjectName("actionExtractSettings");
    connect(extractAction_, &QAction::triggered, this, &CNodarisDlg::OnExtractSettings);
    applyAction_ = new QAction(Text("Nodaris", "ApplySetting"), this);
    applyAction_->setObjectName("actionApplySettings");
    connect(applyAction_, &QAction::triggered, this, &CNodarisDlg::OnApplySettings);
    passwordAction_ = new QAction(Text("Nodaris", "PasswordChange"), this);
    passwordAction_->setObjectName("actionChangePassword");
    connect(passwordAction_, &QAction::triggered, this, &CNodarisDlg::OnChangePassword);
    webPortAction_ = new QAction(Text("Nodaris", "SetWebPort"), this);
    webPortAction_->setObjectName("actionSetWebPort");
    connect(webPortAction_, &QAction::triggered, this, &CNodarisDlg::OnSetWebPort);
    sendCgiAction_ = new QAction(Text("Nodaris", "SendCGI"), this);
    sendCgiAction_->setObjectName("actionSendCgi");
    connect(sendCgiAction_, &QAction::triggered, this, &CNodarisDlg::OnSendCgi);
    upgradeAction_ = new QAction(Text("MainToolbarTooltip", "Upgrade"), this);
    upgradeAction_->setObjectName("actionUpgrade");
    connect(upgradeAction_, &QAction::triggered, this, &CNodarisDlg::OnUpgrade);
    searchFilterAction_ = new QAction(Text("Nodaris", "SearchFilter"), this);
    searchFilterAction_->setObjectName("actionSearchFilter");
    connect(searchFilterAction_, &QAction::triggered, this, &CNodarisDlg::OnSearchFilter);
    exportListAction_ = new QAction(Text("Nodaris", "ExtractList"), this);
    exportListAction_->setObjectName("actionExportList");
    connect(exportListAction_, &QAction::triggered, this, &CNodarisDlg::OnExportList);
    openListAction_ = new QAction(Text("Nodaris", "InfoFile"), this);
    openListAction_->setObjectName("actionOpenList");
    connect(openListAction_, &QAction::triggered, this, &CNodarisDlg::OnOpenList);
    quitAction_ = new QAction(Text("MenuBar", "Quit"), this);
    quitAction_->setObjectName("actionQuit");
    quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Quit closes the window, which runs closeEvent and stores the window's position.
    connect(quitAction_, &QAction::triggered, this, &QWidget::close);
    aboutAction_ = new QAction(Text("MenuBar", "About"), this);
    aboutAction_->setObjectName("actionAbout");
    connect(aboutAction_, &QAction::triggered, this, &CNodarisDlg::OnAbout);
    diagnosticsAction_ = new QAction(Text("MenuBar", "NetworkDiagnostics"), this);
    diagnosticsAction_->setObjectName("actionNetworkDiagnostics");
    connect(diagnosticsAction_, &QAction::triggered, this, &CNodarisDlg::OnNetworkDiagnostics);

    QMenu* camera = menuBar()->addMenu(Text("MenuBar", "Camera"));
    camera->addAction(searchAction_);
    camera->addAction(clearAction_);
    camera->addAction(searchFilterAction_);
    camera->addSeparator();
    camera->addAction(homeAction_);
    camera->addAction(setupAction_);
    camera->addAction(autoAssignAction_);
    camera->addAction(extractAction_);
    camera->addAction(applyAction_);
    camera->addAction(passwordAction_);
    camera->addAction(webPortAction_);
    camera->addAction(sendCgiAction_);
    camera->addAction(upgradeAction_);
    camera->addSeparator();
    camera->addAction(exportListAction_);
    camera->addAction(openListAction_);
    camera->addSeparator();
    camera->addAction(quitAction_);
    QMenu* help = menuBar()->addMenu(Text("MenuBar", "Help"));
    help->addAction(diagnosticsAction_);
    help->addAction(aboutAction_);
}

void CNodarisDlg::BuildStatusBar() {
    for (int i = 0; i < 3; ++i) {
        panes_[i] = new QLabel(this);
        panes_[i]->setObjectName(QString("pane%1").arg(i));
        panes_[i]->setMinimumWidth(200);
        statusBar()->addWidget(panes_[i], 1);
    }
    // Start-up texts stay until the first search or recount.
    SetPanes("InitTotal", "InitFound", "InitTimeout");
}

void CNodarisDlg::SetPanes(const char* total, const char* found, const char* timedOut) {
    panes_[0]->setText(Text("Nodaris", total));
    panes_[1]->setText(Text("Nodaris", found));
    panes_[2]->setText(Text("Nodaris", timedOut));
}

QString CNodarisDlg::PaneText(int pane) const {
    return panes_[pane]->text();
}

void CNodarisDlg::Recount() {
    // From the rows listed, so a row marked by a set reply is counted too.
    const StatusCounts counts = list_->Model()->Counts();
    // FormatText puts each count into its language text.
    panes_[0]->setText(
        Q(FormatText(lang_.GetText("Nodaris", "Total"), std::to_string(counts.total))));
    panes_[1]->setText(
        Q(FormatText(lang_.GetText("Nodaris", "Found"), std::to_string(counts.found))));
    panes_[2]->setText(
        Q(FormatText(lang_.GetText("Nodaris", "Timeout"), std::to_string(counts.timedOut))));
}

// Home page, About and Network Diagnostics are not listed, so they stay enabled during a search;
// Quit is disabled.
void CNodarisDlg::EnableCommands(bool on) {
    searchAction_->setEnabled(on);
    clearAction_->setEnabled(on);
    setupAction_->setEnabled(on);
    autoAssignAction_->setEnabled(on);
    extractAction_->setEnabled(on);
    applyAction_->setEnabled(on);
    passwordAction_->setEnabled(on);
    webPortAction_->setEnabled(on);
    sendCgiAction_->setEnabled(on);
    upgradeAction_->setEnabled(on);
    searchFilterAction_->setEnabled(on);
    exportListAction_->setEnabled(on);
    openListAction_->setEnabled(on);
    quitAction_->setEnabled(on);
}

bool CNodarisDlg::CommandsEnabled() const {
    // Read from the search action alone, since EnableCommands switches all of its actions
    // together.
    return searchAction_->isEnabled();
}

void CNodarisDlg::Show(const char* section, const char* key, const char* captionSection,
                       const char* captionKey, IPrompter::Icon icon) {
    prompter_.Show(lang_.GetText(section, key), lang_.GetText(captionSection, captionKey), icon);
}

bool CNodarisDlg::ClientReady() {
    if (!session_.Started()) {
        Show("Message", "NotReady", "Message", "Error", IPrompter::Icon::Error);
        return false;
    }
    return true;
}

void CNodarisDlg::OnSearch() {
    // Before the session starts this only shows a message; while a search runs it does nothing.
    if (!ClientReady() || session_.Search().Searching()) {
        return;
    }
    // Applied before the search starts, which also takes up a filter confirmed during the previous
    // search.
    ApplySearchFilter();
    EnableCommands(false);
    wait_->SetMessage(Q(ExpandLineBreaks(lang_.GetText("Nodaris", "WaitMsg"))));
    wait_->SetCancelText(Text("Message", "Cancel"));
    wait_->SetCount(Q(FormatText(lang_.GetText("Nodaris", "SearchResult"), "0")));
    wait_->SetProgress(0);
    wait_->ShowCentredOn(this);
    // When the search cannot start, the wait dialog and the commands are restored at once.
    if (!session_.Search().StartFullSearch()) {
        wait_->hide();
        EnableCommands(true);
        return;
    }
    ShowSearchStarted();
}

void CNodarisDlg::ShowSearchStarted() {
    SetPanes("TotalSearch", "FoundSearch", "TimeoutSearch");
    // Existing rows take the session's current data and new ones are added, so a repeated search
    // refreshes the list in place.
    list_->Model()->SetRows(session_.Rows().Snapshot());
}

void CNodarisDlg::OnSearchProgress(int percent) {
    mailbox_->Post([this, percent] {
        // While a several-camera set-up runs, the wait dialog's bar is left alone and the
        // percentage only goes out through the signal.
        if (!setup_->MultiRunning()) {
            wait_->SetProgress(percent);
        }
        emit progressShown(percent);
    });
}

void CNodarisDlg::OnSearchCount(int listed) {
    // Only the latest count matters: one hand-over per burst.
    latestCount_ = listed;
    // exchange returns the old flag, so only the first count of a burst posts a closure; counts 3,
    // 4 and 5 arriving before the UI runs give one post that shows 5.
    if (!countQueued_.exchange(true)) {
        mailbox_->Post([this] {
            countQueued_ = false;
            wait_->SetCount(Q(FormatText(lang_.GetText("Nodaris", "SearchResult"),
                                         std::to_string(latestCount_.load()))));
        });
    }
}

void CNodarisDlg::OnRowAdded(size_t) {
    // One hand-over per burst: a thousand replies become one insertion.
    if (!appendQueued_.exchange(true)) {
        mailbox_->Post([this] { ShowAddedRows(); });
    }
}

void CNodarisDlg::ShowAddedRows() {
    appendQueued_ = false;
    std::vector<DeviceRow> added;
    // Takes the model's row count as the number of session rows already listed and copies the rest
    // from there.
    for (size_t i = static_cast<size_t>(list_->Model()->rowCount()); i < session_.Rows().Size();
         ++i) {
        // An index for which Row gives nothing is skipped.
        if (const auto row = session_.Rows().Row(i)) {
            added.push_back(*row);
        }
    }
    list_->Model()->Append(added);
}

void CNodarisDlg::OnRowUpdated(size_t row) {
    mailbox_->Post([this, row] {
        if (const auto updated = session_.Rows().Row(row)) {
            list_->Model()->Update(*updated);
        }
    });
}

void CNodarisDlg::OnSearchFinished(const SearchOutcome& outcome) {
    mailbox_->Post([this, outcome] {
        if (setup_->MultiRunning()) {
            // The several-camera send waits for this search and ends it with
            // its own summary.
            list_->Model()->SetRows(session_.Rows().Snapshot());
            Recount();
            return;
        }
        // Joins the finished search thread before the final snapshot is read.
        session_.Search().Wait();
        // The final snapshot brings the list level with the session's rows even if an earlier post
        // has not run yet.
        list_->Model()->SetRows(session_.Rows().Snapshot());
        wait_->hide();
        wait_->SetProgress(0);
        if (outcome.pendingTimedOut) {
            prompter_.Show("Some Server Editing is timeout", "Warning",
                           IPrompter::Icon::Exclamation);
        }
        Recount();
        EnableCommands(true);
        emit searchFinished();
    });
}

void CNodarisDlg::OnClear() {
    // Ignored during a search, which is still filling the session's rows.
    if (Searching()) {
        return;
    }
    SetPanes("InitTotal", "InitFound", "InitTimeout");
    session_.Rows().Clear();
    list_->Model()->Clear();
    // The session rows, the list and the client's reply table are emptied together.
    session_.Client().ClearReplyTable();
}

void CNodarisDlg::OnHomePage() {
    const auto selected = list_->SelectedRows();
    if (selected.empty()) {
        Show("Message", "SelectAnItem", "Message", "Error", IPrompter::Icon::Exclamation);
        return;
    }
    // More than five pages need confirmation; Cancel opens none.
    if (selected.size() > kHomePagesWithoutAsking &&
        !prompter_.Show(lang_.GetText("Message", "NotOpenTooMany"),
                        lang_.GetText("Message", "Confirm"), IPrompter::Icon::Exclamation,
                        IPrompter::Buttons::OkCancel)) {
        return;
    }
    for (const DeviceRow& row : selected) {
        // A row without a home page URL is skipped.
        const auto url = HomePageUrl(row.packet.info);
        if (url && !QDesktopServices::openUrl(QUrl(Q(*url)))) {
            // No browser for one page means none for the others either.
            prompter_.Show(FormatText(lang_.GetText("Message", "BrowserNotStarted"), *url),
                           lang_.GetText("Message", "Error"), IPrompter::Icon::Error);
            return;
        }
    }
}

void CNodarisDlg::OnAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CNodarisDlg::OnNetworkDiagnostics() {
    // A search or a setup uses the client: a second search on it would take
    // their replies.
    if (Busy()) {
        Show("Message", "DiagnosticsBusy", "Message", "Message", IPrompter::Icon::Information);
        return;
    }
    // The running client holds the reply port; without one, the diagnosis
    // opens its own and tells why the client could not.
    auto run = [this](DiscoveryDiagnosis& diagnosis) {
        return session_.Started() ? diagnosis.Run(session_.Client(), session_.Sockets())
                                  : diagnosis.Run();
    };
    // The dialog is kept in diagnostics_ and opened with open(), which returns at once; the
    // destructor releases it before stopping the search.
    diagnostics_ = std::make_unique<CDiagnosticsDlg>(lang_, env_.timings, run, this);
    diagnostics_->open();
}

std::optional<std::vector<DeviceRow>> CNodarisDlg::ChooseBatchCameras() {
    std::vector<DeviceRow> selected = list_->SelectedRows();
    // RefuseSelection decides from the session state and the selection size, and shows its own
    // message when it refuses.
    if (RefuseSelection(lang_, prompter_, session_.Started(), selected.size())) {
        return std::nullopt;
    }
    return selected;
}

template <typename Dialog, typename... Extra>
void CNodarisDlg::OpenBatchDialog(Extra&&... extra) {
    auto cameras = ChooseBatchCameras();
    if (!cameras) {
        return;
    }
    // Each dialog gets the shared texts, prompter and job access, then any extra parts, then the
    // selected rows moved in, with this window as parent.
    Dialog dialog(
        BatchDialogParts{lang_, prompter_, JobAccess{tlsLock_, RealClock(), nullptr, ipv4Only_}},
        std::forward<Extra>(extra)..., std::move(*cameras), this);
    // When execBatchDialog is set, it runs the dialog in place of exec().
    if (execBatchDialog) {
        execBatchDialog(dialog);
    } else {
        dialog.exec();
    }
}

FolderDialogParts CNodarisDlg::FolderParts() {
    return {lang_, folders_, folderChooser_, &LocalDate};
}

void CNodarisDlg::OnExtractSettings() {
    OpenBatchDialog<CExtractionDlg>(FolderParts());
}

void CNodarisDlg::OnApplySettings() {
    OpenBatchDialog<CApplyDlg>(FolderParts());
}

void CNodarisDlg::OnChangePassword() {
    OpenBatchDialog<CChangePasswordDlg>();
}

void CNodarisDlg::OnSetWebPort() {
    OpenBatchDialog<CWebPortMultiCtrlDlg>();
}

void CNodarisDlg::OnSendCgi() {
    OpenBatchDialog<CSendCgiDlg>();
}

void CNodarisDlg::OnUpgrade() {
    // Each upgrade switch is on when its name is given on the command line.
    const UpgradeSwitches switches{IsSwitchGiven(env_.args, "CLEARCFG"),
                                   IsSwitchGiven(env_.args, "NCONFSAVE"),
                                   IsSwitchGiven(env_.args, "NOREBOOT")};
    OpenBatchDialog<CUpgradeDlg>(
        UpgradeDlgParts{folderChooser_, switches, DefaultUpgradeLogPath()});
}

void CNodarisDlg::OnSearchFilter() {
    if (!ClientReady()) {
        return;
    }
    CSearchFilterDlg dialog(lang_, prompter_, searchFilter_, this);
    // The same hook pattern: execSearchFilterDialog, when set, replaces exec().
    if ((execSearchFilterDialog ? execSearchFilterDialog(dialog) : dialog.exec()) ==
        QDialog::Accepted) {
        ApplySearchFilter();
    }
}

void CNodarisDlg::ApplySearchFilter() {
    // A filter confirmed during a search waits for the next one, which applies it at its start.
    if (!Searching()) {
        // The search reads this filter when it starts.
        session_.Search().filter = searchFilter_.filter;
    }
}

void CNodarisDlg::OnExportList() {
    listFiles_->Export();
}

void CNodarisDlg::OnOpenList() {
    if (Busy()) {
        return;
    }
    listFiles_->Open();
    Recount();
}

bool CNodarisDlg::Busy() {
    // Busy means the commands are off, a search is running, or the IP set-up is running.
    return !CommandsEnabled() || Searching() || setup_->Running();
}

void CNodarisDlg::dragEnterEvent(QDragEnterEvent* event) {
    // Only drops that carry URLs are accepted, and none while busy.
    if (event->mimeData()->hasUrls() && !Busy()) {
        event->acceptProposedAction();
    }
}

void CNodarisDlg::dropEvent(QDropEvent* event) {
    const auto files = DroppedFiles(*event->mimeData());
    if (files.empty() || Busy()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The files replace the list; the drop is read to its end before another event is handled.
    OnClear();
    listFiles_->ReadDropped(files);
    Recount();
}

void CNodarisDlg::ShowContextMenu(const QPoint& position) {
    if (Searching()) {
        return;
    }
    std::vector<uint32_t> modes;
    for (const DeviceRow& row : list_->SelectedRows()) {
        modes.push_back(row.packet.info.webMode);
    }
    // A longer selection is cut to kMaxSelectedCameras + 1 modes, which keeps its count above the
    // limit without passing every mode.
    if (modes.size() > kMaxSelectedCameras) {
        modes.resize(kMaxSelectedCameras + 1);
    }
    const ContextMenu choice =
        ChooseContextMenu(static_cast<size_t>(list_->Model()->rowCount()), modes);
    if (choice == ContextMenu::None) {
        return;
    }
    // The full and the reduced menu hold the camera set-up commands; the menu
    // of an empty list has none yet. A selection with a web mode 8 camera gets
    // the reduced menu, without the batch commands.
    QMenu menu(this);
    // The object name records which of the three menus was built.
    menu.setObjectName(choice == ContextMenu::Reduced ? "reducedMenu"
                       : choice == ContextMenu::Full  ? "fullMenu"
                                                      : "emptyMenu");
    if (choice != ContextMenu::Empty) {
        menu.addAction(setupAction_);
    }
    if (choice == ContextMenu::Full) {
        menu.addAction(passwordAction_);
        menu.addAction(webPortAction_);
    }
    menu.exec(list_->viewport()->mapToGlobal(position));
}

void CNodarisDlg::HandleRoutedPacket(const KdspPacket& packet, size_t) {
    // The set-up controller sees each routed reply before the row table applies it.
    setup_->OnSetReply(packet);
    const auto index = session_.Rows().ApplySetReply(packet);
    if (!index) {
        return;  // an accepted set: the refresh search brings the new data
    }
    // Row may give nothing, in which case ShowChangedRow returns at once.
    ShowChangedRow(session_.Rows().Row(*index));
}

void CNodarisDlg::ShowChangedRow(const std::optional<DeviceRow>& row) {
    if (!row) {
        return;
    }
    // A camera not listed yet comes with the rows found before it.
    if (!list_->Model()->Update(*row)) {
        ShowAddedRows();
    }
    // During a search, the counts are refreshed when the search finishes.
    if (!Searching()) {
        Recount();
    }
}

void CNodarisDlg::closeEvent(QCloseEvent* event) {
    // Saves the frame's top-left corner, which PlaceWindow reads back at the next start.
    SettingsFile settings(env_.settingsPath);
    settings.WriteSetting("Nodaris", "X_POS", frameGeometry().x());
    settings.WriteSetting("Nodaris", "Y_POS", frameGeometry().y());
    event->accept();
}

}  // namespace vistrel
