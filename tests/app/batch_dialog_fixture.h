#pragma once

// What the batch dialog tests share: the English texts, cameras whose web
// servers run in this process on loopback, and helpers to type into a grid
// and wait for a run.

#include <gtest/gtest.h>

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/grid/cbatch_grid_dlg.h"
#include "frontend/lang_ini.h"
#include "gui_fixture.h"
#include "web/cam_web_server.h"

namespace vistrel::test {

inline constexpr const char* kPasswordPage = "/goform/admin/NssChangeRootPassword";
inline constexpr const char* kConfirmPage = "/admin/aindex.asp";
inline constexpr const char* kPortsPage = "/cgi-bin/admin/nsssetappports.cgi";

const CLangIni& EnglishTexts();

// A camera's web server on 127.0.0.1: Basic authentication, the password and
// ports pages. The password page takes the new password, and the confirmation
// page is read only with the password the camera holds.
class LoopbackCamera {
  public:
    explicit LoopbackCamera(const std::string& password);
    ~LoopbackCamera();

    uint16_t Port() const { return server_.Port(); }
    // Its row as a search lists it: 127.0.0.1 on its port, plain HTTP.
    DeviceRow Row(int index) const;
    // The targets of the requests for path that the server logged.
    std::vector<std::string> Requests(const std::string& path) const;
    size_t RequestCount() const { return server_.RequestLog().size(); }
    std::string Password() const;
    // A page at path that gives answer to every request; Hold holds it too.
    void Serve(const std::string& path, const camsim::CamWebAnswer& answer);

    // The password, ports and served pages wait until Release.
    void Hold();
    void Release();

  private:
    camsim::CamWebAnswer ChangePassword(const camsim::CamWebRequest& request);
    camsim::CamWebAnswer Confirm(const camsim::CamWebRequest& request) const;
    void WaitWhileHeld();

    camsim::CamWebServer server_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    std::string password_;
};

class BatchDialogTest : public ::testing::Test {
  protected:
    BatchDialogParts Parts() { return {EnglishTexts(), prompter, JobAccess{tlsLock}}; }
    // Rows of cameras that are never asked.
    static std::vector<DeviceRow> IdleRows(int count);

    static void Show(CBatchGridDlg& dialog);
    // Types text into the cell's editor and presses Enter.
    static void Type(CBatchGridDlg& dialog, int row, int column, const QString& text);
    // What the cell shows.
    static QString Shown(const CBatchGridDlg& dialog, int row, int column);
    static void SelectRows(CBatchGridDlg& dialog, std::initializer_list<int> rows);
    // Waits on the UI thread until the dialog's run has ended.
    static void WaitForRun(CBatchGridDlg& dialog);

    RecordingPrompter prompter;
    std::mutex tlsLock;
};

// Cameras with web servers; only inside the lab.
class BatchDialogLab : public BatchDialogTest {
  protected:
    static constexpr const char* kOldPassword = "oldpass1";

    void SetUp() override;
    // Cameras holding kOldPassword; their rows in order.
    std::vector<DeviceRow> StartCameras(int count);
    bool NoCameraAsked() const;

    std::vector<std::unique_ptr<LoopbackCamera>> cameras;
};

}  // namespace vistrel::test
