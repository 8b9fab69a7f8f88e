/*
 * Sends one HTTP request to a camera and reports the outcome. Options are checked in order and the
 * first problem goes to UsageExit. With --auth probe, the access page is requested first with
 * Basic to choose between Basic and Digest. The answer's text is printed on stdout, and either the
 * failure reason or the judged CGI code goes to stderr. The exit status encodes which of these
 * happened.
 */
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "access/camera_request.h"
#include "cli/cli_args.h"
#include "cli/cli_commands.h"
#include "http/cgi_call.h"
#include "http/response_decoder.h"
#include "platform/number_text.h"

namespace vistrel::cli {

namespace {

const char* kGetUsage =
    "usage: vistrel-cli get --host HOST [--port N] [--tls] [--user NAME] [--password TEXT]\n"
    "                       [--path PATH] [--auth basic|digest|probe] [--timeout SECONDS]\n"
    "Prints the answer on stdout and its judged code (0 answered, -1 unauthorized,\n"
    "-2 no answer, -3 page missing) on stderr, with the HTTP status or the reason\n"
    "there was no answer. The whole answer must arrive within 30 s.\n"
    "Exit status: 0 answered (code 0), 1 answered with code -1 or -3, 2 usage error,\n"
    "3 unknown host, 4 connection refused or failed, 5 TLS failure, 6 timed out,\n"
    "7 no answer.\n";

// Exit status per reason there was no answer.
int ExitStatusFor(AccessFailure failure) {
    // A refused target shares status 3 with an unknown host, and every reason not listed here
    // gives 7.
    switch (failure) {
        case AccessFailure::kUnknownHost:
        case AccessFailure::kRefusedTarget:
            return 3;
        case AccessFailure::kConnectionRefused:
        case AccessFailure::kConnectFailed:
            return 4;
        case AccessFailure::kTlsFailed:
            return 5;
        case AccessFailure::kTimedOut:
            return 6;
        default:
            return 7;
    }
}

// On a missing or out-of-range number, value is set to 0 and false is returned.
bool ParseNumber(const std::string& text, long low, long high, long& value) {
    const auto number = ParseInteger(text, low, high);
    value = static_cast<long>(number.value_or(0));
    return number.has_value();
}

}  // namespace

int RunGetCommand(const std::vector<std::string>& argv) {
    std::string error;
    const auto args = CliArgs::Parse(
        argv, {"--tls", "--help"},
        {"--host", "--port", "--user", "--password", "--path", "--auth", "--timeout"}, error);
    // --auth defaults to "basic"; the value is checked below.
    const std::string auth = args ? args->Value("--auth").value_or("basic") : "";
    long port = 0, timeout = 5;
    const bool tls = args && args->Has("--tls");
    // The checks run only when parsing raised no error, and the first failing check sets the
    // message.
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
        return UsageExit("get", kGetUsage, args && args->Has("--help"), error);
    }
    const std::string host = *args->Value("--host");
    const std::string user = args->Value("--user").value_or("");
    const std::string password = args->Value("--password").value_or("");
    const std::string path = args->Value("--path").value_or("/");
    // The range checks above keep port within 1 to 65535 and timeout within 0 to 3600, so these
    // narrowing casts keep the values.
    const auto cameraPort = static_cast<uint16_t>(port);
    const int timeoutSec = static_cast<int>(timeout);

    std::mutex tlsLock;
    AccessContext context{tlsLock};
    const CameraTarget target{host, cameraPort, tls};
    const RequestLimits limits{timeoutSec, kPageDeadline, ResponseDecoder::kBodyLimit};

    // The prefix chooses the scheme, "d:" for Digest and "b:" for Basic, and probe replaces it
    // below.
    std::string credential = (auth == "digest" ? "d:" : "b:") + password;
    if (auth == "probe") {
        // Ask the access page, then choose the scheme as the CGI conventions do;
        // an unreadable page leaves both values empty, which means Basic.
        std::string isLimit, isAuth;
        // The probe request itself always uses Basic.
        const CameraAnswer page =
            SendCameraRequest(target, user, "b:" + password, kAccessProbePath, context, limits);
        if (page.Answered()) {
            CgiReadProbeAnswer(page.text, true, isLimit, isAuth);
        }
        const bool digest = CgiChoosesDigest(isLimit, isAuth);
        credential = (digest ? "d:" : "b:") + password;
        std::fprintf(stderr, "vistrel-cli get: IsAuth=%s IsLimit=%s, using %s\n", isAuth.c_str(),
                     isLimit.c_str(), digest ? "Digest" : "Basic");
    }
    const CameraAnswer answer = SendCameraRequest(target, user, credential, path, context, limits);
    // The text is printed even when nothing answered.
    std::cout << answer.text << std::flush;
    if (!answer.Answered()) {
        std::fprintf(stderr, "vistrel-cli get: code %d (%s)\n", kCgiNoAnswer,
                     AccessFailureText(answer.failure));
        return ExitStatusFor(answer.failure);
    }
    const int code = CgiJudgeAnswer(answer.text);
    std::fprintf(stderr, "vistrel-cli get: code %d (HTTP status %d%s)\n", code, answer.status,
                 answer.cut ? ", answer cut at the buffer's size" : "");
    // Codes -1 and -3 both give exit status 1.
    return code == kCgiAnswered ? 0 : 1;
}

}  // namespace vistrel::cli
