// The streaming upload: the multipart form parsed on the fly whatever the
// pieces, firmware files counted and hashed with the fault switches and the
// size keys, the fleet-wide gauge of uploads in flight, and an upload over
// the wire through the program's own client.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "file_pages.h"
#include "firmware_upload.h"
#include "http/file_upload.h"
#include "http/http_stream.h"
#include "web/cam_web_server.h"
#include "web/multipart_parser.h"

namespace vistrel::camsim {
namespace {

// Every delimiter in a body built by Form is therefore "\r\n--XyZ", seven bytes.
constexpr const char* kContentType = "multipart/form-data; boundary=XyZ";

// A plain field part comes before the file part, so a parser must pass over one part before the
// file.
std::string Form(const std::string& filename, const std::string& data) {
    return "--XyZ\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nfield\r\n"
           "--XyZ\r\nContent-Disposition: attachment; filename=\"" +
           filename + "\"\r\nContent-Type: application/x-zip\r\n\r\n" + data + "\r\n--XyZ--\r\n";
}

// Bytes of every value, with beginnings of the delimiter inside.
std::string FirmwareBytes(size_t size) {
    // (i * 131 + 7) & 0xff, with 131 odd, runs through all 256 values in any 256 consecutive
    // bytes. Above 40 bytes, offsets 10..15 and 30..34 hold cut-off delimiters that must come out
    // as data.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + 7) & 0xff);
    }
    if (size > 40) {
        bytes.replace(10, 6, "\r\n--Xy");
        bytes.replace(30, 5, "\r\n--X");
    }
    return bytes;
}

// Parts start on the header callback and data is appended to the last part; feeding stops once the
// stream turns invalid, which returns no parts. closed tells whether the closing delimiter was
// seen.
std::vector<MultipartPart> StreamParts(const std::string& contentType, const std::string& body,
                                       size_t pieceBytes, bool& closed) {
    std::vector<MultipartPart> parts;
    MultipartStream stream(contentType, {[&](const MultipartPart& p) { parts.push_back(p); },
                                         [&](std::string_view d) { parts.back().data.append(d); }});
    for (size_t at = 0; at < body.size() && stream.Valid(); at += pieceBytes) {
        stream.Feed(std::string_view(body).substr(at, pieceBytes));
    }
    closed = stream.Closed();
    return stream.Valid() ? parts : std::vector<MultipartPart>{};
}

TEST(MultipartStream, AgreesWithTheWholeBodyParserWhateverThePieces) {
    const std::string bodies[] = {
        Form("rf_af_2.20.bin", FirmwareBytes(300)),
        Form("empty.bin", ""),
        "preamble\r\n" + Form("a.gz", "--XyZ\r\n without a line break before it"),
    };
    for (const std::string& body : bodies) {
        std::vector<MultipartPart> whole;
        ASSERT_TRUE(ParseMultipart(kContentType, body, whole));
        // Piece sizes 1, 4, 13, 40, 121 and so on (piece * 3 + 1) up to the body size, so
        // delimiters fall across piece boundaries at many offsets.
        for (size_t piece = 1; piece <= body.size(); piece = piece * 3 + 1) {
            bool closed = false;
            const auto parts = StreamParts(kContentType, body, piece, closed);
            EXPECT_TRUE(closed) << piece;
            ASSERT_EQ(parts.size(), whole.size()) << piece;
            for (size_t i = 0; i < parts.size(); ++i) {
                EXPECT_EQ(parts[i].filename, whole[i].filename);
                EXPECT_EQ(parts[i].headers, whole[i].headers);
                EXPECT_EQ(parts[i].data, whole[i].data) << piece;
            }
        }
    }
    // A body without its closing delimiter keeps its part but is not closed; a delimiter followed
    // by "!!" and a non-multipart content type give no parts.
    bool closed = true;
    EXPECT_TRUE(StreamParts(kContentType, "--XyZ\r\nA: b\r\n\r\ndata", 4, closed).size() == 1);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(StreamParts(kContentType, "--XyZ!!", 2, closed).empty());
    EXPECT_TRUE(StreamParts("text/plain", Form("a.bin", "x"), 8, closed).empty());
}

// A camera behind a lock, as the fleet keeps it.
struct LockedCamera {
    std::mutex mutex;
    SimCamera camera;
    // The callback captures this, so the LockedCamera must outlive every sink given it; each
    // change runs under the mutex.
    CameraAccess Access() {
        return [this](const std::function<void(SimCamera&)>& change) {
            std::lock_guard lock(mutex);
            change(camera);
        };
    }
};

// Only the request head: the body reaches a sink through Write.
CamWebRequest Head() {
    CamWebRequest head;
    head.method = "POST";
    head.path = kFileUploadPath;
    head.headers["content-type"] = kContentType;
    return head;
}

// Never waits and never asks to stop.
const CamWebPause kNoPause = [](std::chrono::milliseconds) { return true; };

// Slices of 1000 bytes, each of which must be accepted, then the body of the answer from Finish.
std::string Feed(CamWebBodySink& sink, const std::string& body) {
    for (size_t at = 0; at < body.size(); at += 1000) {
        EXPECT_TRUE(sink.Write(std::string_view(body).substr(at, 1000)));
    }
    return sink.Finish().body;
}

// Firmware uploads are recorded with "/" plus the base name, the real byte count and FNV-1a 64
// hash, even when the answer reports a fault or a wrong size. 3000 bytes are 2 kB rounded down;
// the wrong-size switch adds one, giving 3001 or 3. Open or write faults leave the upload not
// whole.
TEST(FirmwareUpload, CountsAndHashesFirmwareAndAnswersAsTheSwitchesSay) {
    const std::string data = FirmwareBytes(3000);
    const uint64_t hash = Fnv1a64(kFnv1a64Basis, data);
    const struct {
        const char* name;
        FirmwareFaults faults;
        UploadSizeKey sizeKey;
        const char* answer;
        bool whole;
    } cases[] = {
        {"rf_af_2.20.bin", {}, UploadSizeKey::kBytes, "UPLD_FILEBYTESIZE = 3000;", true},
        {"C:\\fw\\a_ker001", {}, UploadSizeKey::kKilobytes, "UPLD_FILESIZE = 2;", true},
        {"rf_b.gz",
         {.uploadWrongSize = true},
         UploadSizeKey::kBytes,
         "UPLD_FILEBYTESIZE = 3001;",
         true},
        {"rf_b.gz",
         {.uploadWrongSize = true},
         UploadSizeKey::kKilobytes,
         "UPLD_FILESIZE = 3;",
         true},
        {"rf_af.bin", {.uploadOpenFails = true}, UploadSizeKey::kBytes, "File open failed!", false},
        {"rf_af.bin",
         {.uploadWriteFails = true},
         UploadSizeKey::kBytes,
         "File write failed.",
         false},
    };
    for (const auto& c : cases) {
        auto gauge = std::make_shared<UploadGauge>();
        LockedCamera locked;
        locked.camera.firmware.faults = c.faults;
        locked.camera.firmware.sizeKey = c.sizeKey;
        const auto sink = MakeUploadSink(Head(), kNoPause, locked.Access(), gauge);
        EXPECT_EQ(Feed(*sink, Form(c.name, data)), UploadAnswer(c.answer).body) << c.name;
        const std::string path = "/" + UploadBaseName(c.name);
        EXPECT_EQ(locked.camera.firmware.uploads,
                  (std::vector<FirmwareUpload>{{path, 3000, hash, c.whole}}))
            << c.name;
        EXPECT_TRUE(locked.camera.config.files.empty()) << c.name;
        // Each upload entered the gauge once and left it when finished.
        EXPECT_EQ(gauge->Max(), 1u);
        EXPECT_EQ(gauge->InFlight(), 0u);
    }

    // A configuration file keeps its bytes and is no firmware upload.
    auto gauge = std::make_shared<UploadGauge>();
    LockedCamera locked;
    const auto sink = MakeUploadSink(Head(), kNoPause, locked.Access(), gauge);
    // A name ending "_cfg.bin" goes to the file store with its bytes and never enters the gauge,
    // so its peak stays 0.
    EXPECT_EQ(Feed(*sink, Form("NV-K300_cfg.bin", data)),
              UploadAnswer("UPLD_FILEBYTESIZE = 3000;").body);
    EXPECT_EQ(locked.camera.config.files.at("/NV-K300_cfg.bin"), data);
    EXPECT_TRUE(locked.camera.firmware.uploads.empty());
    EXPECT_EQ(gauge->Max(), 0u);
}

// Each of three sinks gets the form up to the file part's header and 100 data bytes; the gauge
// rises only once that header is read.
TEST(FirmwareUpload, GaugeCountsUploadsInFlightAndABrokenOneIsNotWhole) {
    auto gauge = std::make_shared<UploadGauge>();
    LockedCamera locked;
    const std::string body = Form("rf_af.bin", FirmwareBytes(5000));
    // Offset of the first data byte: just past the blank line that ends the attachment part's
    // headers.
    const size_t header = body.find("\r\n\r\n", body.find("attachment")) + 4;
    std::vector<std::unique_ptr<CamWebBodySink>> sinks;
    for (int i = 0; i < 3; ++i) {
        sinks.push_back(MakeUploadSink(Head(), kNoPause, locked.Access(), gauge));
        // In flight from the file's part header on.
        EXPECT_EQ(gauge->InFlight(), static_cast<size_t>(i));
        ASSERT_TRUE(sinks.back()->Write(std::string_view(body).substr(0, header + 100)));
        EXPECT_EQ(gauge->InFlight(), static_cast<size_t>(i + 1));
    }
    ASSERT_TRUE(sinks[0]->Write(std::string_view(body).substr(header + 100)));
    EXPECT_EQ(sinks[0]->Finish().status, 200);
    EXPECT_EQ(gauge->InFlight(), 2u);
    // Dropping a sink in the middle of its body takes it out of the gauge and records a partial
    // upload.
    sinks[1].reset();  // its connection ended
    EXPECT_EQ(gauge->InFlight(), 1u);
    // What came, less the bytes that could still start a delimiter.
    EXPECT_EQ(locked.camera.firmware.uploads.back().bytes, 100u - 6u);
    EXPECT_FALSE(locked.camera.firmware.uploads.back().whole);
    // False here although the upload from the first sink is whole.
    EXPECT_FALSE(HasWholeUpload(locked.camera.firmware));
    // Dropping the last sink empties the gauge; Max keeps the peak of 3.
    sinks.clear();
    EXPECT_EQ(gauge->InFlight(), 0u);
    EXPECT_EQ(gauge->Max(), 3u);

    // A body that ends without its closing delimiter is refused.
    const auto open = MakeUploadSink(Head(), kNoPause, locked.Access(), gauge);
    // Cutting 9 bytes removes "--XyZ--\r\n", so the body ends at CR LF with no closing delimiter.
    ASSERT_TRUE(open->Write(std::string_view(body).substr(0, body.size() - 9)));
    EXPECT_EQ(open->Finish().status, 400);
}

// The delay is asked once, when the sink is made. The throttle asks for the time left until bytes
// written reach their due moment at the given rate, here a little under 1000 ms since some time
// has passed since the start.
TEST(FirmwareUpload, DelayAndThrottleAskForTheirWaits) {
    LockedCamera locked;
    locked.camera.firmware.faults.uploadDelayMs = 250;
    locked.camera.firmware.faults.uploadThrottleKBps = 10;
    std::vector<int64_t> waits;
    const CamWebPause record = [&](std::chrono::milliseconds ms) {
        waits.push_back(ms.count());
        return true;
    };
    const auto sink =
        MakeUploadSink(Head(), record, locked.Access(), std::make_shared<UploadGauge>());
    ASSERT_EQ(waits, (std::vector<int64_t>{250}));
    ASSERT_TRUE(sink->Write(std::string(10240, 'x')));
    // 10 KiB at 10 KiB/s: due one second after the start.
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_GT(waits[1], 900);
    EXPECT_LE(waits[1], 1000);
    // A stop ends the reading.
    const auto stopped = MakeUploadSink(
        Head(), [](std::chrono::milliseconds) { return false; }, locked.Access(),
        std::make_shared<UploadGauge>());
    EXPECT_FALSE(stopped->Write("--XyZ"));
}

// A 1 MiB file through the program's own client to a local server: the answer reports 1048576
// bytes, the upload is whole with a matching hash, and the log holds the full body size, larger
// than the file because of the form, but only 64 body bytes.
TEST(FirmwareUpload, StreamsOverTheWireAndKeepsOnlyTheLogsShare) {
    CamWebConfig config;
    config.logBodyLimit = 64;
    CamWebServer server(config);
    auto gauge = std::make_shared<UploadGauge>();
    LockedCamera locked;
    server.SetStreamPage(kFileUploadPath, [&](const CamWebRequest& head, const CamWebPause& pause) {
        return MakeUploadSink(head, pause, locked.Access(), gauge);
    });
    ASSERT_EQ(server.Start(), 0);
    const std::string file = FirmwareBytes(1 << 20);
    SocketStreamOpener opener;
    std::string buffer(4096, '\0');
    const int n = HttpPostFile(opener, HttpTarget{"127.0.0.1", server.Port(), "", 0}, "admin",
                               "b:admin", kFileUploadPath, "rf_af_2.20.bin", file.data(),
                               file.size(), buffer.data(), buffer.size() - 1, 5);
    ASSERT_GT(n, 0);
    const std::string answer = buffer.substr(0, static_cast<size_t>(n));
    EXPECT_NE(answer.find("UPLD_FILEBYTESIZE = 1048576;"), std::string::npos) << answer;
    EXPECT_EQ(locked.camera.firmware.uploads,
              (std::vector<FirmwareUpload>{
                  {"/rf_af_2.20.bin", file.size(), Fnv1a64(kFnv1a64Basis, file), true}}));
    const auto log = server.RequestLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].status, 200);
    EXPECT_GT(log[0].bodySize, file.size());
    EXPECT_EQ(log[0].body.size(), 64u);

    // Without credentials the body never reaches the page.
    const int refused = HttpPostFile(opener, HttpTarget{"127.0.0.1", server.Port(), "", 0}, "admin",
                                     "b:wrong", kFileUploadPath, "other.bin", file.data(), 100,
                                     buffer.data(), buffer.size() - 1, 5);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(buffer.find("200 OK"), std::string::npos);
    EXPECT_EQ(locked.camera.firmware.uploads.size(), 1u);
    EXPECT_EQ(gauge->Max(), 1u);
}

}  // namespace
}  // namespace vistrel::camsim
