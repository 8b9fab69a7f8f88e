#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "cli/cli_args.h"
#include "cli/cli_commands.h"
#include "http/cgi_call.h"
#include "http/http_request.h"
#include "http/response_decoder.h"
#include "http/tls_client.h"

namespace vistrel::cli {

namespace {

const char* kGetUsage =
    "usage: vistrel-cli get --host HOST [--port N] [--tls] [--user NAME] [--password TEXT]\n"
    "                       [--path PATH] [--auth basic|digest|probe] [--timeout SECONDS]\n"
    "Prints the answer on stdout and its judged code (0 answered, -1 unauthorized,\n"
    "-2 no answer, -3 page missing) on stderr; exits 0 only for code 0.\n";

bool ParseNumber(const std::string& text, long low, long high, long& value) {
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

}  // namespace

int RunGetCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args = CliArgs::Parse(
        argv, {"--tls", "--help"},
        {"--host", "--port", "--user", "--password", "--path", "--auth", "--timeout"}, error);
    const std::string auth = args ? args->Value("--auth").value_or("basic") : "";
    long port = 0, timeout = 5;
    const bool tls = args && args->Has("--tls");
    if (args && error.empty()) {
        if (!args->Value("--host")) {
            error = "--host is required";
        } else if (!ParseNumber(args->Value("--port").value_or(tls ? "443" : "80"), 1, 65535,
                                port)) {
            error = "--port takes a number from 1 to 65535";
        } else if (!ParseNumber(args->Value("--timeout").value_or("5"), 0, 3600, timeout)) {
            error = "--timeout takes whole seconds from 0 to 3600";
        } else if (auth != "basic" && auth != "digest" && auth != "probe") {
            error = "--auth takes basic, digest or probe";
        }
    }
    if (!args || args->Has("--help") || !error.empty()) {
        if (!error.empty() && !(args && args->Has("--help"))) {
            std::fprintf(stderr, "vistrel-cli get: %s\n", error.c_str());
        }
        std::fputs(kGetUsage, stderr);
        return args && args->Has("--help") ? 0 : 2;
    }
    const std::string host = *args->Value("--host");
    const std::string user = args->Value("--user").value_or("");
    const std::string password = args->Value("--password").value_or("");
    const std::string path = args->Value("--path").value_or("/");
    const auto cameraPort = static_cast<uint16_t>(port);
    const int timeoutSec = static_cast<int>(timeout);

    // One TLS connection object per request, as the request runner does.
    const auto get = [&](const std::string& pagePath, const std::string& credential,
                         std::string& answer) {
        TlsConnectionPtr connection(tls ? TlsNewConnection() : nullptr);
        TlsSetTimeout(connection.get(), timeoutSec);
        const SockHooks hooks = TlsHooks(connection.get());
        std::string buffer(ResponseDecoder::kBodySize, '\0');
        const int n = HttpGet(pagePath.c_str(), host.c_str(), cameraPort, user.c_str(),
                              credential.c_str(), buffer.data(), ResponseDecoder::kBodyLimit,
                              nullptr, 0, timeoutSec, tls ? &hooks : nullptr);
        answer = n > 0 ? buffer.substr(0, static_cast<size_t>(n)) : "";
        return n;
    };

    std::string credential = (auth == "digest" ? "d:" : "b:") + password;
    if (auth == "probe") {
        // Ask the access page, then choose the scheme as the CGI conventions do;
        // an unreadable page leaves both values empty, which means Basic.
        std::string answer, isLimit, isAuth;
        if (get(kAccessProbePath, "b:" + password, answer) > 0) {
            CgiReadProbeAnswer(answer, true, isLimit, isAuth);
        }
        const bool digest = CgiChoosesDigest(isLimit, isAuth);
        credential = (digest ? "d:" : "b:") + password;
        std::fprintf(stderr, "vistrel-cli get: IsAuth=%s IsLimit=%s, using %s\n", isAuth.c_str(),
                     isLimit.c_str(), digest ? "Digest" : "Basic");
    }
    std::string answer;
    const int n = get(path, credential, answer);
    const int code = n > 0 ? CgiJudgeAnswer(answer) : kCgiNoAnswer;
    std::cout << answer << std::flush;
    std::fprintf(stderr, "vistrel-cli get: code %d\n", code);
    return code == kCgiAnswered ? 0 : 1;
}

}  // namespace vistrel::cli
