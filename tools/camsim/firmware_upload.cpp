/*
 * Takes a file upload request as a stream and keeps only the first multipart part that has a file
 * name. A firmware file is counted and hashed chunk by chunk; any other file is kept whole in
 * memory. `UploadSink` reads the fault switches once when it is built, may wait before reading,
 * and paces each `Write` to a throttle. `Finish` hands the file to `StoreFirmwareUpload` or
 * `StoreUploadedFile` through `CameraAccess`. If the sink is destroyed without `Finish`, a
 * firmware upload is recorded as not whole. `UploadGauge` counts the firmware uploads in flight
 * under a mutex and keeps the highest count seen.
 */
#include "firmware_upload.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "camera_config.h"
#include "file_pages.h"
#include "web/multipart_parser.h"

namespace vistrel::camsim {

namespace {

using Clock = std::chrono::steady_clock;

// A file uploaded again replaces what the camera had under its name.
void Record(FirmwareModel& firmware, FirmwareUpload upload) {
    // Removing by path before the push keeps at most one entry per path among entries added here.
    std::erase_if(firmware.uploads, [&](const FirmwareUpload& u) { return u.path == upload.path; });
    firmware.uploads.push_back(std::move(upload));
}

// One sink lives for one request. The constructor runs first, then `Write` for each piece of the
// body, then at most one `Finish`, and the destructor always runs.
class UploadSink final : public CamWebBodySink {
  public:
    UploadSink(const CamWebRequest& head, CamWebPause pause, CameraAccess access,
               std::shared_ptr<UploadGauge> gauge)
        : pause_(std::move(pause)),
          access_(std::move(access)),
          gauge_(std::move(gauge)),
          parser_(head.Header("content-type"),
                  {[this](const MultipartPart& part) { PartStart(part); },
                   [this](std::string_view data) { PartData(data); }}) {
        // The faults are copied once under the record's lock, so `Write` and `Pace` read them
        // without the lock, and a fault changed mid-upload does not reach this sink.
        access_([&](SimCamera& camera) { faults_ = camera.firmware.faults; });
        if (faults_.uploadDelayMs > 0) {
            // If the pause returns false, the sink stops, and every later `Write` returns false
            // before it feeds the parser.
            stopped_ = !pause_(std::chrono::milliseconds(faults_.uploadDelayMs));
        }
        // The start time is taken after the delay, so the throttle measures from the end of the
        // wait.
        start_ = Clock::now();
    }

    ~UploadSink() override {
        // Nothing is recorded for a file that is not firmware, or once `Finish` has run; `Finish`
        // has already left the gauge in that case.
        if (!firmware_ || finished_) {
            return;
        }
        gauge_->Leave();
        // The connection ended inside the file: what came is counted, not whole.
        access_([&](SimCamera& camera) {
            Record(camera.firmware, {Path(), bytes_, hash_, false});
        });
    }

    UploadSink(const UploadSink&) = delete;
    UploadSink& operator=(const UploadSink&) = delete;

    bool Write(std::string_view piece) override {
        received_ += piece.size();
        // `received_` counts every body byte, boundaries and headers included, and only that count
        // drives the pace. When the sink is stopped or the parser fails, `Pace` is skipped and the
        // write fails.
        return !stopped_ && parser_.Feed(piece) && Pace();
    }

    CamWebAnswer Finish() override {
        // The flag is set first, so the destructor neither leaves the gauge a second time nor
        // records the file again, even when `Finish` answers 400.
        finished_ = true;
        if (firmware_) {
            gauge_->Leave();
        }
        // The parser must have seen the closing boundary; a body cut short or with a wrong content
        // type fails here.
        if (!parser_.Closed()) {
            return TextAnswer("not a multipart upload\r\n", 400);
        }
        if (name_.empty()) {
            return TextAnswer("no file in the upload\r\n", 400);
        }
        CamWebAnswer answer;
        access_([&](SimCamera& camera) {
            // A firmware file goes in marked whole; `StoreFirmwareUpload` may still mark it not
            // whole under a fault. Any other file hands its bytes over by move.
            answer = firmware_ ? StoreFirmwareUpload({Path(), bytes_, hash_, true}, camera)
                               : StoreUploadedFile(name_, std::move(data_), camera);
        });
        return answer;
    }

  private:
    std::string Path() const { return "/" + name_; }

    // The first part with a file name is the file; later parts are ignored.
    void PartStart(const MultipartPart& part) {
        // This is set again for each part. Once a name has been taken, `name_` is no longer empty,
        // so later parts never count as the file.
        inFile_ = name_.empty() && !part.filename.empty();
        if (!inFile_) {
            return;
        }
        name_ = UploadBaseName(part.filename);
        firmware_ = IsFirmwareFileName(name_);
        if (firmware_) {
            // The gauge is entered only for firmware. It is left once, either in `Finish` or in
            // the destructor.
            gauge_->Enter();
        }
    }

    void PartData(std::string_view data) {
        if (!inFile_) {
            return;
        }
        if (firmware_) {
            bytes_ += data.size();
            // The hash is chained across chunks, so it depends only on the bytes and not on how
            // the body was split.
            hash_ = Fnv1a64(hash_, data);
        } else {
            data_.append(data);
        }
    }

    // Waits until the bytes so far are due at the throttled rate.
    bool Pace() {
        // Zero or a negative throttle means no pacing at all.
        if (faults_.uploadThrottleKBps <= 0) {
            return true;
        }
        // Due time = start + received × 1000 / (KBps × 1024) ms. At 100 KBps, 512000 bytes are due
        // 5000 ms after the start.
        const auto due =
            start_ + std::chrono::milliseconds(received_ * 1000 /
                                               (uint64_t(faults_.uploadThrottleKBps) * 1024));
        const auto early =
            std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
        // The sink sleeps only when it is ahead of schedule; if it is already late, the write goes
        // on without a pause.
        return early.count() <= 0 || pause_(early);
    }

    CamWebPause pause_;
    CameraAccess access_;
    std::shared_ptr<UploadGauge> gauge_;
    MultipartStream parser_;
    FirmwareFaults faults_;
    Clock::time_point start_;
    bool stopped_ = false;
    bool finished_ = false;
    uint64_t received_ = 0;
    std::string name_;
    bool inFile_ = false;
    bool firmware_ = false;
    // Only file data from the chosen part, unlike `received_`.
    uint64_t bytes_ = 0;
    uint64_t hash_ = kFnv1a64Basis;
    std::string data_;  // a file that is no firmware, as the configuration needs it
};

}  // namespace

void UploadGauge::Enter() {
    std::lock_guard lock(mutex_);
    ++inFlight_;
    // `max_` only grows, so it holds the highest concurrency since the gauge was made.
    max_ = std::max(max_, inFlight_);
}

void UploadGauge::Leave() {
    std::lock_guard lock(mutex_);
    --inFlight_;
}

size_t UploadGauge::InFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_;
}

size_t UploadGauge::Max() const {
    std::lock_guard lock(mutex_);
    return max_;
}

CamWebAnswer StoreFirmwareUpload(FirmwareUpload upload, SimCamera& camera) {
    FirmwareModel& firmware = camera.firmware;
    const FirmwareFaults& faults = firmware.faults;
    // Under either failure switch the file is still recorded, but as not whole.
    if (faults.uploadOpenFails || faults.uploadWriteFails) {
        upload.whole = false;
    }
    // The size is read before the upload is moved into the record list.
    const uint64_t bytes = upload.bytes;
    Record(firmware, std::move(upload));
    // When both switches are on, the open failure answers first.
    if (faults.uploadOpenFails) {
        return UploadAnswer("File open failed!");
    }
    if (faults.uploadWriteFails) {
        return UploadAnswer("File write failed.");
    }
    // With the wrong-size switch, the size reported is one more than the true one.
    const uint64_t wrong = faults.uploadWrongSize ? 1 : 0;
    // The byte key reports bytes exactly. The other key reports whole KiB, truncated: 5000 bytes
    // gives UPLD_FILESIZE = 4, or 5 with the wrong-size switch.
    return UploadAnswer(firmware.sizeKey == UploadSizeKey::kBytes
                            ? "UPLD_FILEBYTESIZE = " + std::to_string(bytes + wrong) + ";"
                            : "UPLD_FILESIZE = " + std::to_string(bytes / 1024 + wrong) + ";");
}

std::unique_ptr<CamWebBodySink> MakeUploadSink(const CamWebRequest& head, const CamWebPause& pause,
                                               CameraAccess access,
                                               std::shared_ptr<UploadGauge> gauge) {
    return std::make_unique<UploadSink>(head, pause, std::move(access), std::move(gauge));
}

}  // namespace vistrel::camsim
