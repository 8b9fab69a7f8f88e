#pragma once

// The upload page as the fleet's servers run it: the body streams through
// a multipart parser; a firmware file is counted and hashed as it passes,
// never held, while any other file is kept as the configuration needs it.

#include <functional>
#include <memory>
#include <mutex>

#include "sim_camera.h"
#include "web/cam_web_types.h"

namespace vistrel::camsim {

// Firmware uploads in flight across the fleet, and the most there were at once.
class UploadGauge {
  public:
    void Enter();
    void Leave();
    size_t InFlight() const;
    size_t Max() const;

  private:
    mutable std::mutex mutex_;
    size_t inFlight_ = 0;
    size_t max_ = 0;
};

// Records a firmware file the camera received and answers as its upload
// page does: the fault switches' texts, or the size under the camera's size
// key (one more with uploadWrongSize).
CamWebAnswer StoreFirmwareUpload(FirmwareUpload upload, SimCamera& camera);

// Runs change on the camera's record under the fleet's lock.
using CameraAccess = std::function<void(const std::function<void(SimCamera&)>&)>;

// The sink for one upload request: waits uploadDelayMs before it reads,
// paces itself to uploadThrottleKBps, and records a firmware file whose
// connection ended early as not whole.
std::unique_ptr<CamWebBodySink> MakeUploadSink(const CamWebRequest& head, const CamWebPause& pause,
                                               CameraAccess access,
                                               std::shared_ptr<UploadGauge> gauge);

}  // namespace vistrel::camsim
