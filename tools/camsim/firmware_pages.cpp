/*
 * Builds the pages that tell what firmware a simulated camera runs, each as a text answer made
 * from the camera's record and firmware state. The server information page uses `KEY="value";` and
 * `KEY='value';` lines, while the update page and the version script use JavaScript `var` lines.
 * `FirmwarePages` pairs each page with its path so the fleet can register them. `ServedInMode` is
 * checked before a page is served, and it limits a camera outside normal mode to the paths its
 * recovery firmware has.
 */
#include "firmware_pages.h"

#include <algorithm>
#include <string>

#include "file_pages.h"
#include "upgrade_pages.h"

namespace vistrel::camsim {

namespace {

// The update page shows the model as firmware lays it out, with a blank
// after its first part; readers remove blanks.
std::string ModelWithBlank(const ServerInfo& info) {
    // When the record's model field is empty, the legacy model field stands in.
    std::string model = FieldText(info.model);
    if (model.empty()) {
        model = FieldText(info.legacyModel);
    }
    // The blank goes right after the first dash, or at the middle when there is no dash: "AB-1234"
    // gives "AB- 1234" and "ABCD" gives "AB CD".
    const size_t dash = model.find('-');
    const size_t at = dash == std::string::npos ? model.size() / 2 : dash + 1;
    // An empty model comes back as it is, so a record with neither model yields no lone blank.
    return model.empty() ? model : model.insert(at, " ");
}

std::string Quoted(const char* key, const std::string& value) {
    // Each item is one JavaScript statement ended by CRLF, and the value goes between double
    // quotes as it is.
    return std::string("var ") + key + " = \"" + value + "\";\r\n";
}

}  // namespace

CamWebAnswer ServerInfoPage(const CamWebRequest&, SimCamera& camera) {
    // SYS_VER puts a 'V' before the shown firmware version, and REVG_TYPE is the revision number
    // written without quotes.
    const ServerInfo& info = camera.info;
    // SYF_STR1 keeps double quotes: the configuration reads it without them.
    return TextAnswer("SYF_MODEL=\"" + FieldText(info.model) + "\";\r\nSYF_VERSION=\"" +
                      FieldText(info.version) + "\";\r\nSYF_STR1=\"" + ProductCodeOf(camera) +
                      "\";\r\nSYF_STR2='" + ComponentsOf(camera) + "';\r\nSYS_VER='V" +
                      ShownFirmwareVersion(camera) +
                      "';\r\nREVG_TYPE=" + std::to_string(camera.firmware.revision) +
                      ";\r\nSYF_NAME=\"" + FieldText(info.serverName) + "\";\r\n");
}

CamWebAnswer UpdatePage(const CamWebRequest&, SimCamera& camera) {
    // The build form writes SYS_DATE in place of SYS_VER and adds a "Firmware Build" paragraph;
    // every other form writes SYS_VER.
    const bool build = camera.firmware.updatePage == UpdatePageForm::kBuild;
    std::string body = "<html><head><title>Firmware Update</title>\r\n<script>\r\n" +
                       Quoted("SYF_STR1", ProductCodeOf(camera)) +
                       Quoted("SYS_MODEL", ModelWithBlank(camera.info)) +
                       Quoted("SYF_STR2", ComponentsOf(camera));
    body += build ? Quoted("SYS_DATE", FirmwareVersionOf(camera))
                  : Quoted("SYS_VER", FirmwareVersionOf(camera));
    body += "</script></head>\r\n<body><h2>Firmware Update</h2>\r\n";
    if (build) {
        body += "<p>Firmware Build</p>\r\n";
    }
    body += "</body></html>\r\n";
    return {200, "OK", "text/html", std::move(body)};
}

CamWebAnswer VersionScript(const CamWebRequest&, SimCamera& camera) {
    return {200, "OK", "application/javascript",
            "var version = ( \"" + WebVersionOf(camera) + "\" );\r\n"};
}

std::span<const ConfigPageEntry> FirmwarePages() {
    // The table is static, so the span returned points at storage that lives for the whole
    // program.
    static constexpr ConfigPageEntry kPages[] = {
        {kServerInfoPath, ServerInfoPage},
        {kUpdatePagePath, UpdatePage},
        {kVersionScriptPath, VersionScript},
    };
    return kPages;
}

bool ServedInMode(FirmwareMode mode, std::string_view path) {
    static constexpr std::string_view kRecoveryPages[] = {
        kServerInfoPath,  kFileUploadPath,   kRecoverRevAPath, kRecoverRevGPath,
        kRecoverRevHPath, kRecoverStatePath, kRebootPath,
    };
    // Normal mode serves every path. Any other mode serves only the listed paths, so in recovery
    // the update page gives false.
    return mode == FirmwareMode::kNormal ||
           std::find(std::begin(kRecoveryPages), std::end(kRecoveryPages), path) !=
               std::end(kRecoveryPages);
}

}  // namespace vistrel::camsim
