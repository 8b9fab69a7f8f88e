#pragma once

#include <QMainWindow>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/common/folder_chooser.h"
#include "app/common/ui_mailbox.h"
#include "app/config/cdir_check_dlg.h"
#include "app/main/app_environment.h"
#include "app/main/csearch_filter_dlg.h"
#include "app/main/list_file_commands.h"
#include "app/netsetup/auto_assign_controller.h"
#include "app/netsetup/setup_ip_controller.h"
#include "discovery/device_list.h"
#include "discovery/device_search.h"
#include "discovery/kdsp_client.h"
#include "discovery/udp_endpoint.h"
#include "frontend/app_session.h"
#include "frontend/lang_ini.h"
#include "frontend/prompter.h"

class QAction;
class QLabel;
class QToolBar;

namespace vistrel {

class CBatchGridDlg;
class CDiagnosticsDlg;
class CListServer;
class CSearchDlg;

// The main window: toolbar, device list, status counters and the commands.
class CNodarisDlg : public QMainWindow, private ISearchObserver, private ISetupIpWindow {
    Q_OBJECT
  public:
    enum class InitResult { Ready, NotReady, NoLanguage, PortBusy };

    // Search reports of the session come to this window while it lives.
    CNodarisDlg(AppEnvironment env, IPrompter& prompter, AppSession& session);
    ~CNodarisDlg() override;

    // The start-up sequence; the caller ends the program on NoLanguage and PortBusy.
    InitResult Initialize();

    QString Text(const char* section, const char* key) const;
    CListServer* List() const { return list_; }
    CSearchDlg* WaitWindow() const { return wait_; }
    QString PaneText(int pane) const;
    DeviceList& Rows() { return session_.Rows(); }
    CKdspClient& Client() { return session_.Client(); }
    const InterfaceSockets& Sockets() const { return session_.Sockets(); }
    bool Searching() { return session_.Search().Searching(); }
    bool Ipv4Only() const { return ipv4Only_; }
    bool CommandsEnabled() const;
    // "Setup Product IP"; exists once Initialize has made the list.
    CSetupIpController& SetupIp() { return *setup_; }
    // Automatic address assignment; exists once Initialize has made the list.
    CAutoAssignController& AutoAssign() { return *autoAssign_; }
    // Export, open and drop of list files; exists once Initialize has made the list.
    ListFileCommands& ListFiles() { return *listFiles_; }

    // Shows a batch dialog modally; tests work it instead.
    std::function<void(CBatchGridDlg&)> execBatchDialog;
    // Shows the search filter dialog modally; tests work it instead.
    std::function<int(CSearchFilterDlg&)> execSearchFilterDialog;

  public slots:
    void OnSearch();
    void OnClear();
    void OnHomePage();
    void OnAbout();
    void OnExtractSettings();
    void OnApplySettings();
    void OnChangePassword();
    void OnSetWebPort();
    void OnSendCgi();
    void OnUpgrade();
    void OnSearchFilter();
    void OnExportList();
    void OnOpenList();
    void OnNetworkDiagnostics();

  signals:
    void progressShown(int percent);
    void searchFinished();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // Search reports arrive on the search thread and are handed to the UI thread.
    void OnSearchProgress(int percent) override;
    void OnSearchCount(int listed) override;
    void OnRowAdded(size_t row) override;
    void OnRowUpdated(size_t row) override;
    void OnSearchFinished(const SearchOutcome& outcome) override;

    void ShowAddedRows();
    bool LoadLanguage();
    void PlaceWindow();
    bool BuildToolbar();
    void BuildMenus();
    void BuildStatusBar();
    void SetPanes(const char* total, const char* found, const char* timedOut);
    void Recount();
    void EnableCommands(bool on) override;
    void ShowSearchStarted() override;
    void ShowContextMenu(const QPoint& position);
    void HandleRoutedPacket(const KdspPacket& packet, size_t receivedBytes);
    void ShowChangedRow(const std::optional<DeviceRow>& row) override;
    bool ClientReady();
    // A search or a setup works on the rows: the list must not be replaced.
    bool Busy();
    // The search thread reads its filter, so it is written only between searches.
    void ApplySearchFilter();
    // Copies of the selected rows in list order, or none after a refusal was shown.
    std::optional<std::vector<DeviceRow>> ChooseBatchCameras();
    // Extra goes to the dialog's constructor after the batch parts.
    template <typename Dialog, typename... Extra>
    void OpenBatchDialog(Extra&&... extra);
    FolderDialogParts FolderParts();
    void Show(const char* section, const char* key, const char* captionSection,
              const char* captionKey, IPrompter::Icon icon);

    AppEnvironment env_;
    IPrompter& prompter_;
    CLangIni lang_;
    bool ipv4Only_ = false;

    AppSession& appSession_;
    KdspSession& session_;
    std::mutex tlsLock_;   // shared by the batch dialogs' requests
    WorkFolders folders_;  // of the backup, the restore and the list export
    QtFolderChooser folderChooser_;
    UiMailbox* mailbox_;  // workers' hand-over to the UI thread

    CListServer* list_ = nullptr;
    CSearchDlg* wait_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QLabel* panes_[3] = {};
    QAction* searchAction_ = nullptr;
    QAction* clearAction_ = nullptr;
    QAction* homeAction_ = nullptr;
    QAction* aboutAction_ = nullptr;
    QAction* setupAction_ = nullptr;
    QAction* autoAssignAction_ = nullptr;
    QAction* extractAction_ = nullptr;
    QAction* applyAction_ = nullptr;
    QAction* passwordAction_ = nullptr;
    QAction* webPortAction_ = nullptr;
    QAction* sendCgiAction_ = nullptr;
    QAction* upgradeAction_ = nullptr;
    QAction* searchFilterAction_ = nullptr;
    QAction* exportListAction_ = nullptr;
    QAction* openListAction_ = nullptr;
    QAction* diagnosticsAction_ = nullptr;
    QAction* quitAction_ = nullptr;

    std::unique_ptr<CSetupIpController> setup_;          // gone before the session it uses
    std::unique_ptr<CAutoAssignController> autoAssign_;  // likewise
    std::unique_ptr<ListFileCommands> listFiles_;
    // Gone before the client it searches with.
    std::unique_ptr<CDiagnosticsDlg> diagnostics_;
    SearchFilterSettings searchFilter_;  // for the rest of the run, not saved
    std::atomic<bool> appendQueued_{false};
    std::atomic<bool> countQueued_{false};
    std::atomic<int> latestCount_{0};
};

}  // namespace vistrel
