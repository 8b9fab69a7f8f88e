#pragma once

// A camera's firmware as the upgrade pages report and change it: its
// identity (product code, components, versions), the mode it runs in, the
// scripts its progress pages follow, its fault switches, and what an upgrade
// did to it so far.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel::camsim {

enum class FirmwareMode { kNormal, kRecovery };
// The update page's form: the newer one, or the older one with "Build".
enum class UpdatePageForm { kNew, kBuild };
// The key the upload answer reports the stored size with.
enum class UploadSizeKey { kBytes, kKilobytes };

struct FirmwareFaults {
    bool uploadOpenFails = false;         // "File open failed!"
    bool uploadWriteFails = false;        // "File write failed."
    bool uploadWrongSize = false;         // one byte more than received
    int uploadDelayMs = 0;                // before the body is read
    int uploadThrottleKBps = 0;           // 0: as fast as the client sends
    bool neverComesBack = false;          // a restart leaves the camera silent for good
    bool dropBeforeRebootAnswer = false;  // the restart page closes without answering
};

// One progress page's values, one per poll; the last stays.
struct StateScript {
    std::vector<int> values;
    size_t polls = 0;
    // The value of the next poll, which advances the script.
    int Next();
    bool Finished() const { return !values.empty() && polls >= values.size(); }
};

// A firmware file the camera received.
struct FirmwareUpload {
    std::string path;  // "/" + the file's base name
    uint64_t bytes = 0;
    uint64_t hash = 0;   // FNV-1a 64 of the bytes
    bool whole = false;  // the body ended with its closing boundary and was stored
    bool operator==(const FirmwareUpload&) const = default;
};

// The progress pages the shared refresh page can stand for.
enum class StatePage { kNone, kProgress, kUpdateStatus };

struct FirmwareModel {
    // Unset values follow the camera: the product code is built from the
    // family, digestCode and the configuration's model code; the family from
    // the model type; the components from the family; the versions from the
    // record's version text.
    std::optional<std::string> productCode;
    char family = '\0';
    bool digestCode = false;
    std::optional<std::string> components;
    int revision = 0;
    std::optional<std::string> webVersion;
    std::optional<std::string> firmwareVersion;
    std::optional<std::string> newFirmwareVersion;  // after a completed upgrade
    FirmwareMode mode = FirmwareMode::kNormal;
    UpdatePageForm updatePage = UpdatePageForm::kNew;
    int restartSeconds = 2;
    UploadSizeKey sizeKey = UploadSizeKey::kBytes;
    FirmwareFaults faults;
    StateScript progress{{10, 50, 90}};
    StateScript updateStatus{{2, 1, 0}};
    StateScript recoverState{{0, 0, 1}};

    // What an upgrade did.
    std::vector<FirmwareUpload> uploads;
    std::vector<std::string> flashWrites;  // the file paths (or "local") written to flash
    bool updateMode = false;               // SetUpdateMode was asked for
    bool streamStopped = false;
    StatePage lastStatePage = StatePage::kNone;
    int restarts = 0;
};

struct SimCamera;

// The values a camera reports, its settings filled in where unset.
char FamilyOf(const SimCamera& camera);
std::string ProductCodeOf(const SimCamera& camera);
std::string ComponentsOf(const SimCamera& camera);
// Without the leading 'V' of the record's version text and without "(RC)".
std::string FirmwareVersionOf(const SimCamera& camera);
// As the pages show it: with "(RC)" in recovery mode.
std::string ShownFirmwareVersion(const SimCamera& camera);
std::string WebVersionOf(const SimCamera& camera);
// The version a completed upgrade brings: the given one, or the current one
// with its last number one higher.
std::string NewFirmwareVersionOf(const SimCamera& camera);

// An uploaded whole file of this path, or any when path is empty.
bool HasWholeUpload(const FirmwareModel& firmware, std::string_view path = {});
// A whole upload written to flash and a state page run to its done value.
bool UpgradeComplete(const FirmwareModel& firmware);
// What a restart does: a completed upgrade, or one whose installer was
// restarted on its way to the end, brings the new version and the
// normal mode; the upgrade's traces are gone either way.
void Restart(SimCamera& camera);

// The key "firmware" of one camera object; info and config must already be
// read. Complaints name the key inside "firmware" and say what it takes.
bool ParseFirmwareKey(const nlohmann::json& camera, SimCamera& sim, std::string& error);

// Whether an upload of this file name is a firmware file (".bin", ".gz" or
// "ker", but no configuration "_cfg.bin"), which the upload page counts and
// hashes without keeping.
bool IsFirmwareFileName(const std::string& name);

uint64_t Fnv1a64(uint64_t hash, std::string_view bytes);
inline constexpr uint64_t kFnv1a64Basis = 14695981039346656037ull;

}  // namespace vistrel::camsim
