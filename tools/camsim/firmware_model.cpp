/*
 * Works out the firmware identity a simulated camera reports, using FirmwareModel's optional
 * settings and falling back to the camera's info record and configuration. It parses a camera's
 * "firmware" JSON key with range and text checks, and steps the progress scripts one poll at a
 * time. Restart reads the upgrade traces that other pages fill in (uploads, flash writes, script
 * polls, the last state page), applies a new version when they show a finished install, and then
 * clears them. ParseFirmwareKey needs info and config already read, because it checks the version
 * text and builds the next version from a copy of the camera.
 */
#include "firmware_model.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "camera_config.h"
#include "fleet_fields.h"
#include "sim_camera.h"

namespace vistrel::camsim {

namespace {

using nlohmann::json;

constexpr std::string_view kRecoveryMark = "(RC)";
// The record's version field holds a 'V' and at most 15 characters more.
constexpr size_t kMaxVersionText = sizeof(ServerInfo::version) - 1;
constexpr size_t kMaxProductCode = 64;
constexpr size_t kMaxScriptValues = 1000;
// Letters the upgrade tells apart; a model type among them is the family.
constexpr std::string_view kKnownFamilies = "abcefghjmopPtTuUvV";

// clang-format off
const std::set<std::string, std::less<>> kFirmwareKeys = {
    "productCode", "family", "digestCode", "components", "revision", "webVersion",
    "firmwareVersion", "newFirmwareVersion", "mode", "updatePage", "restartSeconds",
    "progressScript", "updateStatusScript", "recoverStateScript", "sizeKey",
    "uploadOpenFails", "uploadWriteFails", "uploadWrongSize", "uploadDelayMs",
    "uploadThrottleKBps", "neverComesBack", "dropBeforeRebootAnswer"};
// clang-format on

std::string DefaultComponents(char family) {
    switch (family) {
        case 'P':
        case 'p':
            return "rf_af";
        case 'U':
            return "rf_eb";
        case 'V':
        case 'v':
            return "rf_ec";
        case 'a':
            return "rf_ab";
        case 'c':
            return "rf_b";
        case 'f':
            return "rf_he";
        case 'g':
            return "rf_tg";
        case 'h':
            return "rf_ga";
        case 'j':
            return "rf_ha";
        case 'm':
            return "rf_hc";
        case 'o':
            return "rf_hd";
        case 't':
            return "rf_na";
        case 'T':
            return "rf_nb";
        case 'u':
            return "rf_ea";
        default:
            return "";
    }
}

// Characters a page value can carry without ending its item early.
bool IsPageText(std::string_view text) {
    // Control characters, DEL and bytes above 0x7E are refused along with the quotes and ';'.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return c >= 0x20 && c < 0x7F && c != '"' && c != '\'' && c != ';';
    });
}

// An absent key leaves out unset and succeeds. The length limit is handed to fields.Text before
// the character check runs.
bool PageText(Fields& fields, const json& object, const char* key, std::optional<std::string>& out,
              size_t maxSize) {
    if (!object.contains(key)) {
        return true;
    }
    std::string text;
    if (!fields.Text(key, text, maxSize)) {
        return false;
    }
    if (!IsPageText(text)) {
        return fields.Fail(key, "printable text without quotes or ';'", object.at(key));
    }
    out = std::move(text);
    return true;
}

template <typename T>
bool Choice(Fields& fields, const json& object, const char* key,
            std::initializer_list<std::pair<const char*, T>> choices, const char* takes, T& out) {
    const auto value = object.find(key);
    if (value == object.end()) {
        return true;
    }
    for (const auto& [name, choice] : choices) {
        // A value that is not one of the names, including one that is not a string, matches no
        // choice and fails with the takes text.
        if (*value == name) {
            out = choice;
            return true;
        }
    }
    return fields.Fail(key, takes, *value);
}

bool Script(Fields& fields, const json& object, const char* key, StateScript& script) {
    const auto list = object.find(key);
    if (list == object.end()) {
        return true;
    }
    const char* takes = "a list of 1 to 1000 whole numbers from 0 to 999, such as [10, 50, 90]";
    // Non-arrays, empty lists, floats such as 5.0, negatives and values above 999 all fail. The
    // new StateScript starts with polls at 0.
    if (!list->is_array() || list->empty() || list->size() > kMaxScriptValues ||
        !std::all_of(list->begin(), list->end(), [](const json& v) {
            return v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= 999;
        })) {
        return fields.Fail(key, takes, *list);
    }
    script = StateScript{list->get<std::vector<int>>()};
    return true;
}

bool ParseFamily(Fields& fields, const json& object, FirmwareModel& firmware) {
    // family defaults to '\0', so the letter check applies only when the key is given.
    if (!fields.Letter("family", firmware.family)) {
        return false;
    }
    if (object.contains("family") &&
        std::isalpha(static_cast<unsigned char>(firmware.family)) == 0) {
        return fields.Fail("family", "one letter such as \"p\"", object.at("family"));
    }
    // Either the whole code or the parts it is built from.
    for (const char* part : {"family", "digestCode"}) {
        // ProductCodeOf returns a set productCode whole and FamilyOf reads the family from its
        // eighth index, so a separate family or digestCode would be ignored.
        if (object.contains("productCode") && object.contains(part)) {
            return fields.Fail(part, "no value beside \"productCode\", which holds it",
                               object.at(part));
        }
    }
    return true;
}

bool ParseFirmware(const json& object, const SimCamera& sim, FirmwareModel& firmware,
                   std::string& error) {
    Fields fields(object, error);
    // Evaluation stops at the first failing key, so error names only that key. Unknown keys are
    // checked first.
    if (!fields.Unknown(kFirmwareKeys) ||
        !PageText(fields, object, "productCode", firmware.productCode, kMaxProductCode) ||
        !ParseFamily(fields, object, firmware) || !fields.Bool("digestCode", firmware.digestCode) ||
        !PageText(fields, object, "components", firmware.components, kMaxProductCode) ||
        !fields.Integer("revision", firmware.revision, 0, 9) ||
        !PageText(fields, object, "webVersion", firmware.webVersion, kMaxVersionText) ||
        !PageText(fields, object, "firmwareVersion", firmware.firmwareVersion, kMaxVersionText) ||
        !PageText(fields, object, "newFirmwareVersion", firmware.newFirmwareVersion,
                  kMaxVersionText) ||
        !Choice(fields, object, "mode",
                {{"normal", FirmwareMode::kNormal}, {"recovery", FirmwareMode::kRecovery}},
                "\"normal\" or \"recovery\"", firmware.mode) ||
        !Choice(fields, object, "updatePage",
                {{"new", UpdatePageForm::kNew}, {"build", UpdatePageForm::kBuild}},
                "\"new\" or \"build\"", firmware.updatePage) ||
        !fields.Integer("restartSeconds", firmware.restartSeconds, 0, 600) ||
        !Script(fields, object, "progressScript", firmware.progress) ||
        !Script(fields, object, "updateStatusScript", firmware.updateStatus) ||
        !Script(fields, object, "recoverStateScript", firmware.recoverState) ||
        !Choice(fields, object, "sizeKey",
                {{"bytes", UploadSizeKey::kBytes}, {"kb", UploadSizeKey::kKilobytes}},
                "\"bytes\" or \"kb\"", firmware.sizeKey)) {
        return false;
    }
    FirmwareFaults& faults = firmware.faults;
    if (!fields.Bool("uploadOpenFails", faults.uploadOpenFails) ||
        !fields.Bool("uploadWriteFails", faults.uploadWriteFails) ||
        !fields.Bool("uploadWrongSize", faults.uploadWrongSize) ||
        !fields.Integer("uploadDelayMs", faults.uploadDelayMs, 0, 60000) ||
        !fields.Integer("uploadThrottleKBps", faults.uploadThrottleKBps, 0, 1000000) ||
        !fields.Bool("neverComesBack", faults.neverComesBack) ||
        !fields.Bool("dropBeforeRebootAnswer", faults.dropBeforeRebootAnswer)) {
        return false;
    }
    // The next version must still fit the record.
    if (!object.contains("newFirmwareVersion")) {
        // The next version is worked out on a copy carrying the parsed settings. For example, a
        // 15-character version with no trailing digits gets ".1" and grows to 17 characters, so
        // the camera needs an explicit "newFirmwareVersion".
        SimCamera upgraded = sim;
        upgraded.firmware = firmware;
        if (NewFirmwareVersionOf(upgraded).size() > kMaxVersionText) {
            error =
                "\"newFirmwareVersion\" is needed: the current version has no room for the next";
            return false;
        }
    }
    return true;
}

}  // namespace

// Polls past the end keep returning the last value: {10, 50, 90} gives 10, 50, 90, 90. An empty
// script gives 0, though Script never stores one.
int StateScript::Next() {
    if (values.empty()) {
        return 0;
    }
    const int value = values[std::min(polls, values.size() - 1)];
    ++polls;
    return value;
}

bool IsFirmwareFileName(const std::string& name) {
    const auto endsWith = [&](std::string_view tail) {
        return name.size() >= tail.size() &&
               name.compare(name.size() - tail.size(), tail.size(), tail.data(), tail.size()) == 0;
    };
    // A configuration's control file ends in ".bin" too, and its bytes are kept.
    return !endsWith("_cfg.bin") &&
           (endsWith(".bin") || endsWith(".gz") || name.find("ker") != std::string::npos);
}

// The hash goes byte by byte from the value passed in, so feeding chunks in turn from
// kFnv1a64Basis gives the same hash as the whole body at once.
uint64_t Fnv1a64(uint64_t hash, std::string_view bytes) {
    for (const char c : bytes) {
        hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    }
    return hash;
}

char FamilyOf(const SimCamera& camera) {
    const FirmwareModel& firmware = camera.firmware;
    // A code of 8 characters or fewer has no family letter and gives '\0'. Next come the set
    // family, then a model type found in kKnownFamilies; any other model type falls back to 'p'.
    if (firmware.productCode) {
        return firmware.productCode->size() > 8 ? (*firmware.productCode)[8] : '\0';
    }
    if (firmware.family != '\0') {
        return firmware.family;
    }
    const char modelType = camera.info.modelType;
    return modelType != '\0' && kKnownFamilies.find(modelType) != std::string_view::npos ? modelType
                                                                                         : 'p';
}

std::string ProductCodeOf(const SimCamera& camera) {
    if (camera.firmware.productCode) {
        return *camera.firmware.productCode;
    }
    // Family at 8, model code at 19 and 20 (which the configuration reads),
    // the Digest mark at 38.
    const std::string modelCode =
        IsModelCode(camera.config.modelCode) ? camera.config.modelCode : "00";
    return "NSS0QVS1" + std::string(1, FamilyOf(camera)) + "2R3K4F5A6B" + modelCode +
           "7C8D9E0F1G2H3J4L5" + (camera.firmware.digestCode ? "1" : "0") + "M";
}

std::string ComponentsOf(const SimCamera& camera) {
    return camera.firmware.components.value_or(DefaultComponents(FamilyOf(camera)));
}

std::string FirmwareVersionOf(const SimCamera& camera) {
    if (camera.firmware.firmwareVersion) {
        return *camera.firmware.firmwareVersion;
    }
    std::string version = FieldText(camera.info.version);
    // Only the first "(RC)" is removed. For example "V1.0.3(RC)" gives "1.0.3".
    if (const size_t mark = version.find(kRecoveryMark); mark != std::string::npos) {
        version.erase(mark, kRecoveryMark.size());
    }
    if (!version.empty() && (version[0] == 'V' || version[0] == 'v')) {
        version.erase(0, 1);
    }
    return version;
}

std::string ShownFirmwareVersion(const SimCamera& camera) {
    const bool recovery = camera.firmware.mode == FirmwareMode::kRecovery;
    return FirmwareVersionOf(camera) + (recovery ? std::string(kRecoveryMark) : "");
}

std::string WebVersionOf(const SimCamera& camera) {
    return camera.firmware.webVersion.value_or(FirmwareVersionOf(camera));
}

std::string NewFirmwareVersionOf(const SimCamera& camera) {
    if (camera.firmware.newFirmwareVersion) {
        return *camera.firmware.newFirmwareVersion;
    }
    std::string version = FirmwareVersionOf(camera);
    // digits ends at the start of the trailing run of digits. For example "2.3.7" gives "2.3.8"
    // and "123" gives "124". "1.0b", "" and runs over 6 digits such as "1.1234567" just get ".1",
    // which also keeps stoul in range.
    size_t digits = version.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(version[digits - 1])) != 0) {
        --digits;
    }
    // Leading zeros and overlong numbers are left alone: ".1" is added.
    if (digits == version.size() || version.size() - digits > 6) {
        return version + ".1";
    }
    return version.substr(0, digits) + std::to_string(std::stoul(version.substr(digits)) + 1);
}

bool HasWholeUpload(const FirmwareModel& firmware, std::string_view path) {
    return std::any_of(
        firmware.uploads.begin(), firmware.uploads.end(),
        [&](const FirmwareUpload& u) { return u.whole && (path.empty() || u.path == path); });
}

bool UpgradeComplete(const FirmwareModel& firmware) {
    // A script that ends elsewhere (progress stuck at 40) is a camera that
    // never gets there.
    const auto endedAt = [](const StateScript& script, auto done) {
        return script.Finished() && done(script.values.back());
    };
    // Finished needs at least as many polls as values, so the default progress {10, 50, 90} ends
    // complete only after its third poll.
    return HasWholeUpload(firmware) && !firmware.flashWrites.empty() &&
           (endedAt(firmware.progress, [](int v) { return v >= 90; }) ||
            endedAt(firmware.updateStatus, [](int v) { return v == 0; }) ||
            endedAt(firmware.recoverState, [](int v) { return v == 1; }));
}

namespace {

// A restart asked while the installer runs (the families restarted during
// their finishing): the staged image is written as the camera boots, unless
// its progress is one that never gets to the end.
bool InstallsWhileRestarting(const FirmwareModel& firmware) {
    const std::vector<int>& progress = firmware.progress.values;
    // Unlike UpgradeComplete this needs no finished script: the last state page polled was
    // progress and its final value is 90 or more.
    return HasWholeUpload(firmware) && !firmware.flashWrites.empty() &&
           firmware.lastStatePage == StatePage::kProgress && !progress.empty() &&
           progress.back() >= 90;
}

}  // namespace

void Restart(SimCamera& camera) {
    FirmwareModel& firmware = camera.firmware;
    if (UpgradeComplete(firmware) || InstallsWhileRestarting(firmware)) {
        // newFirmwareVersion is cleared so the next upgrade derives its version from the new one.
        // The live and saved records both get the "V" prefix back.
        const std::string next = NewFirmwareVersionOf(camera);
        firmware.firmwareVersion = next;
        firmware.webVersion = next;
        firmware.newFirmwareVersion.reset();
        firmware.mode = FirmwareMode::kNormal;
        SetFieldText(camera.info.version, "V" + next);
        SetFieldText(camera.saved.version, "V" + next);
    }
    // Fault switches, script values and the restart count survive; only the upgrade's traces and
    // poll counts are reset.
    firmware.uploads.clear();
    firmware.flashWrites.clear();
    firmware.updateMode = false;
    firmware.streamStopped = false;
    firmware.lastStatePage = StatePage::kNone;
    for (StateScript* script :
         {&firmware.progress, &firmware.updateStatus, &firmware.recoverState}) {
        script->polls = 0;
    }
    ++firmware.restarts;
}

bool ParseFirmwareKey(const json& camera, SimCamera& sim, std::string& error) {
    FirmwareModel firmware;
    // A camera listed in recovery mode runs its recovery firmware unless told otherwise.
    if (FieldText(sim.info.version).find(kRecoveryMark) != std::string::npos) {
        // An explicit "mode" key in the object overrides this, because Choice writes over the
        // default.
        firmware.mode = FirmwareMode::kRecovery;
    }
    const auto object = camera.find("firmware");
    if (object != camera.end()) {
        if (!object->is_object()) {
            error =
                "\"firmware\" takes an object such as {\"family\": \"p\"}, not " + Shown(*object);
            return false;
        }
        if (!ParseFirmware(*object, sim, firmware, error)) {
            error = "\"firmware\": " + error;
            return false;
        }
    }
    // sim.firmware is replaced only on success, so a failed parse leaves the camera's firmware as
    // it was.
    sim.firmware = std::move(firmware);
    return true;
}

}  // namespace vistrel::camsim
