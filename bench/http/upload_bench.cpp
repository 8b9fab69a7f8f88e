// Upload of a 64 MiB file to a simulated camera, plain and TLS, with the
// program's client and with curl sending the same file to the same server in
// the same run. Prints MiB/s of each and the ratio. Run inside the lab:
//   scripts/lab-run build/bin/http_upload_bench [MiB] [rounds]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "http/file_upload.h"
#include "http/tls_client.h"
#include "web/cam_web_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using vistrel::camsim::CamWebAnswer;
using vistrel::camsim::CamWebConfig;
using vistrel::camsim::CamWebRequest;
using vistrel::camsim::CamWebServer;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Best of the rounds: the least disturbed run of each side.
double Best(const std::vector<double>& times) {
    // The smallest time of the rounds.
    return *std::min_element(times.begin(), times.end());
}

}  // namespace

int main(int argc, char** argv) {
    // Arguments are MiB and rounds; size is mib << 20, so the default 64 gives 67108864 bytes.
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const size_t size = mib << 20;
    const std::string path = "/tmp/vistrel_upload_bench.bin";
    {
        std::string bytes(size, '\0');
        // Each byte is computed from its position, so the contents vary through the file. It is
        // written once and sent by both clients in every round.
        for (size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>((i * 2654435761u) >> 24);
        }
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(size));
    }
    vistrel::FileUploadReqEnc encoder;
    // LoadFile's return is compared with size; any other count stops the bench.
    if (encoder.LoadFile(path) != static_cast<long>(size)) {
        std::fprintf(stderr, "cannot load %s\n", path.c_str());
        return 1;
    }
    std::printf("upload of %zu MiB, best of %d rounds\n", mib, rounds);
    std::printf("%-6s %14s %14s %8s\n", "mode", "vistrel MiB/s", "curl MiB/s", "ratio");
    int status = 0;
    // Plain first, then TLS, each against a fresh server with its own port.
    for (bool tls : {false, true}) {
        CamWebConfig config;
        config.tls = tls;
        config.user = "admin";
        config.password = "admin";
        config.logBodyLimit = 0;
        CamWebServer server(config);
        std::atomic<size_t> received{0};
        // The handler records the received body size; each upload is checked against size and the
        // counter is reset before the next client sends.
        server.SetPage("/goform/admin/fileUpload", [&](const CamWebRequest& r) {
            received = r.body.size();
            return CamWebAnswer{200, "OK", "text/plain", "upload ok"};
        });
        if (server.Start() != 0) {
            std::fprintf(stderr, "server did not start\n");
            return 1;
        }
        const std::string url = std::string(tls ? "https" : "http") +
                                "://127.0.0.1:" + std::to_string(server.Port()) +
                                "/goform/admin/fileUpload";
        std::vector<double> ours, curls;
        for (int round = 0; round < rounds; ++round) {
            // A new TLS connection for every round in TLS mode, null in plain mode.
            vistrel::TlsConnectionPtr connection(tls ? vistrel::TlsNewConnection() : nullptr);
            // One byte is held back from the size passed to Upload, so the zero-filled buffer
            // always keeps a terminator.
            char answer[1024] = {};
            auto start = Clock::now();
            const bool ok = encoder.Upload("/goform/admin/fileUpload", "127.0.0.1", server.Port(),
                                           "admin", "b:admin", answer, sizeof answer - 1, "", 0, 30,
                                           tls, connection.get());
            ours.push_back(Seconds(Clock::now() - start));
            if (!ok || received < size) {
                std::fprintf(stderr, "vistrel upload failed\n");
                status = 1;
            }
            received = 0;
            start = Clock::now();
            // -k makes curl accept the server's certificate without verifying it; -F sends the
            // file as a multipart form field.
            const std::string command =
                "curl -s -k -o /dev/null -u admin:admin -F file=@" + path + " " + url;
            const int rc = std::system(command.c_str());
            curls.push_back(Seconds(Clock::now() - start));
            if (rc != 0 || received < size) {
                std::fprintf(stderr, "curl upload failed (%d)\n", rc);
                status = 1;
            }
        }
        // MiB over the best time: 64 MiB in 0.5 s gives 128 MiB/s. A ratio above 1 means the
        // program's client beat curl.
        const double ourRate = static_cast<double>(mib) / Best(ours);
        const double curlRate = static_cast<double>(mib) / Best(curls);
        std::printf("%-6s %14.1f %14.1f %8.2f\n", tls ? "TLS" : "plain", ourRate, curlRate,
                    ourRate / curlRate);
        server.Stop();
    }
    std::remove(path.c_str());
    return status;
}
