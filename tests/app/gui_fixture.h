#pragma once

// Shared pieces of the window tests: the simulated fleet, recording fakes,
// the test environment and the main window in the lab.

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "app/main/app_environment.h"
#include "app/main/clist_server.h"
#include "app/main/cnodaris_dlg.h"
#include "frontend/app_session.h"
#include "frontend/prompter.h"
#include "kdsp_responder.h"
#include "lab_network.h"

class QWidget;

namespace vistrel {

class CDialogNetwork;

// Seven cameras: generations I, J and K, a wireless one, web modes 2, 4 and 8,
// and one without an address that shows its link-local one.
extern const char* const kFleet;

class RecordingPrompter final : public IPrompter {
  public:
    bool Show(const std::string& text, const std::string& caption, Icon, Buttons) override {
        shown.push_back(text);
        captions.push_back(caption);
        return answer;
    }
    std::vector<std::string> shown, captions;
    bool answer = true;
};

// Captures the pages the window asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
  public slots:
    void Open(const QUrl& url) { urls.push_back(url.toString()); }

  public:
    std::vector<QString> urls;
};

// An address check that answers only when the test lets it.
class HeldProbe final : public IAddressProbe {
  public:
    EchoResult Probe(uint32_t) override;
    void Release();

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = false;
};

std::filesystem::path TempDir(const std::string& name);
// Short search passes for the lab's few cameras.
SearchTimings TestTimings();
AppEnvironment TestEnvironment();
void SaveArtifact(QWidget* widget, const char* name);

// Fills the network dialog as an installer would and presses Set.
std::function<int(CDialogNetwork&)> FillNetworkDialog(const char* ip, const char* password,
                                                      const char* gateway = "10.20.0.1",
                                                      const char* netmask = "255.255.0.0",
                                                      const char* adminId = "admin");

// The main window in the workstation's namespace, the fleet in another.
class MainWindowLab : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    void Search();
    // The workstation reaches the cameras' subnet on the link, as through a router.
    void RouteBetweenSubnets();
    DeviceTableModel* Model() const { return window->List()->Model(); }
    int DisplayRowOf(const char* mac) const;
    QString Cell(const char* mac, int column) const;
    void Select(std::initializer_list<int> rows);
    // A column's texts in display order.
    QStringList Column(int column) const;
    // The MACs of the selected rows, in display order.
    QStringList SelectedMacs() const;
    // Sends a set request with a wrong password for the camera of row.
    void SendWrongPassword(const DeviceRow& row);

    test::LabNetwork lab;
    std::string cams, station;
    std::unique_ptr<camsim::KdspResponder> responder;
    RecordingPrompter prompter;
    AppSession session{TestTimings()};
    std::unique_ptr<CNodarisDlg> window;
};

}  // namespace vistrel

// Failure messages show texts, not UTF-16 units.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << text.toStdString();
}
