// The one request call: the probe, the request runner, the whole-answer
// deadline, a stop, and the status of an answer longer than its buffer.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "access/camera_request.h"
#include "access/guarded_stream.h"
#include "fake_clock.h"
#include "memory_stream.h"
#include "netsetup/network_cgi.h"

namespace vistrel {
namespace {

std::mutex tlsLock;
// No socket is opened for this address; every test injects an opener.
const CameraTarget kTarget{"192.168.77.5", 80, false};

// A camera that sends its header, then one body byte every three seconds;
// each block sent to it takes sendCost.
class TricklingStream final : public HttpStream {
  public:
    TricklingStream(test::FakeClock& clock, std::chrono::seconds sendCost)
        : clock_(clock), sendCost_(sendCost) {}
    // Hands out the header one byte per call, then an endless body of 'x' that advances the fake
    // clock 3 s per byte, so only a deadline can end the read.
    int Recv(void* buffer, size_t, int) override {
        if (!header_.empty()) {
            *static_cast<char*>(buffer) = header_.front();
            header_.erase(0, 1);
            return 1;
        }
        clock_.Advance(std::chrono::seconds(3));
        *static_cast<char*>(buffer) = 'x';
        return 1;
    }
    // Each send advances the clock by sendCost and reports every byte as written.
    int SendAll(const void*, size_t length) override {
        clock_.Advance(sendCost_);
        return static_cast<int>(length);
    }
    void Close() override {}

  private:
    test::FakeClock& clock_;
    std::chrono::seconds sendCost_;
    std::string header_ = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
};

class TricklingOpener final : public HttpStreamOpener {
  public:
    explicit TricklingOpener(test::FakeClock& clock, std::chrono::seconds sendCost = {})
        : clock_(clock), sendCost_(sendCost) {}
    std::unique_ptr<HttpStream> Open(const std::string&, uint16_t, int) override {
        return std::make_unique<TricklingStream>(clock_, sendCost_);
    }

  private:
    test::FakeClock& clock_;
    std::chrono::seconds sendCost_;
};

TEST(CameraRequest, EndsAtItsDeadlineWhileTheCameraTrickles) {
    test::FakeClock clock;
    TricklingOpener opener(clock);
    // The fake clock and opener are injected, so time passes only when the stream moves the clock.
    AccessContext context{tlsLock, clock, nullptr, &opener};
    const auto start = clock.Now();
    const CameraAnswer answer = SendCameraRequest(kTarget, "admin", "b:pw", "/slow.cgi", context,
                                                  {5, std::chrono::seconds(30), kAnswerLimit});
    EXPECT_TRUE(answer.sent);
    EXPECT_EQ(answer.failure, AccessFailure::kTimedOut);
    // The header costs no time, so the 30 s deadline is crossed during body reads. At 3 s per byte
    // the overrun stays under 4 s, hence the 34 s bound.
    EXPECT_GE(clock.Now() - start, std::chrono::seconds(30));
    EXPECT_LT(clock.Now() - start, std::chrono::seconds(34));
}

TEST(CameraRequest, UploadSendsForAsLongAsItTakesThenBoundsTheAnswer) {
    test::FakeClock clock;
    // Every block of the upload takes a minute: far past any page's deadline.
    TricklingOpener opener(clock, std::chrono::minutes(1));
    AccessContext context{tlsLock, clock, nullptr, &opener};
    // 4000 bytes of firmware, sent in blocks that each cost a minute.
    const std::string firmware(4000, 'f');
    const auto start = clock.Now();
    const CameraAnswer answer =
        SendCameraUpload(kTarget, "admin", "b:pw", "/upload.cgi", {"fw.bin", firmware}, 600,
                         context, {5, std::chrono::seconds(120), kAnswerLimit});
    EXPECT_TRUE(answer.sent);
    EXPECT_EQ(answer.failure, AccessFailure::kTimedOut);
    const auto sending = std::chrono::minutes(5);  // at least five blocks went out
    // The 120 s answer window starts only after the upload has gone out: at least five one-minute
    // sends, then the window.
    EXPECT_GE(clock.Now() - start, sending + std::chrono::seconds(120));
    EXPECT_LT(clock.Now() - start, std::chrono::minutes(30));
}

TEST(CameraRequest, ReadTimeOutIsServedInSlicesAndReported) {
    MemoryStreamOpener opener;
    // A stream that connects and never answers.
    opener.Add("", true);  // connected, silent
    AccessContext context{tlsLock, RealClock(), nullptr, &opener};
    const CameraAnswer answer = SendCameraRequest(kTarget, "admin", "b:pw", "/a.cgi", context,
                                                  {3, kPageDeadline, kAnswerLimit});
    EXPECT_TRUE(answer.sent);
    EXPECT_EQ(answer.failure, AccessFailure::kTimedOut);
    // The stream saw exactly 3 timeouts, the same as the 3 passed as the request's first setting.
    EXPECT_EQ(opener.stream(0).timeoutsSeen(), 3);
}

TEST(CameraRequest, StopBeforeTheRequestSendsNothing) {
    MemoryStreamOpener opener;
    opener.Add("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    CancelToken stop;
    // The stop is set before the request starts.
    stop.Cancel();
    AccessContext context{tlsLock, RealClock(), &stop, &opener};
    const CameraAnswer answer = SendCameraRequest(kTarget, "admin", "b:pw", "/a.cgi", context);
    EXPECT_FALSE(answer.sent);
    EXPECT_EQ(answer.failure, AccessFailure::kCancelled);
    // No stream is opened at all.
    EXPECT_EQ(opener.opened(), 0u);
}

TEST(CameraRequest, LineBreaksAndNulInARequestSendNothing) {
    MemoryStreamOpener opener;
    AccessContext context{tlsLock, RealClock(), nullptr, &opener};
    const std::string nul("a\0b", 3);
    const std::string firmware(10, 'f');
    // A CR, LF or NUL in the path, user or file name each makes the call refuse to send before any
    // connection is opened.
    const CameraAnswer answers[] = {
        SendCameraRequest(kTarget, "admin", "b:pw", "/a.cgi?x=1\r\nX-Forged: 1", context),
        SendCameraRequest(kTarget, "admin\n", "b:pw", "/a.cgi", context),
        SendCameraRequest(kTarget, "admin", "b:pw", "/a.cgi?" + nul, context),
        SendCameraUpload(kTarget, "admin", "b:pw", "/up.cgi", {"fw\r\n.bin", firmware}, 60,
                         context),
        SendCameraUpload(kTarget, nul, "b:pw", "/up.cgi", {"fw.bin", firmware}, 60, context),
    };
    for (const CameraAnswer& answer : answers) {
        EXPECT_FALSE(answer.sent);
        EXPECT_EQ(answer.failure, AccessFailure::kNotSent);
    }
    EXPECT_EQ(opener.opened(), 0u);
}

// A stream whose camera stays silent; the stop arrives during the wait.
class StoppingStream final : public HttpStream {
  public:
    explicit StoppingStream(CancelToken& stop) : stop_(stop) {}
    // Each read counts itself, cancels the stop and returns -2.
    int Recv(void*, size_t, int) override {
        ++reads;
        stop_.Cancel();
        return -2;
    }
    int SendAll(const void*, size_t length) override { return static_cast<int>(length); }
    void Close() override {}
    int reads = 0;

  private:
    CancelToken& stop_;
};

TEST(CameraRequest, StopEndsAWaitWithinOneSlice) {
    CancelToken stop;
    auto stream = std::make_unique<StoppingStream>(stop);
    StoppingStream& seen = *stream;
    // The guard shares the stop token with the stream, so the cancel made inside Recv is visible
    // to it.
    ExchangeGuard guard{RealClock(), RealClock().Now() + kPageDeadline, &stop};
    GuardedStream guarded(std::move(stream), guard);
    char byte = 0;
    // The Digest probe's answer waits 60 s; a stop must not.
    EXPECT_LT(guarded.Recv(&byte, 1, 60), 0);
    // Only one read took place: the cancel ended the 60 s wait without another read.
    EXPECT_EQ(seen.reads, 1);
    EXPECT_EQ(guard.failure, AccessFailure::kCancelled);
}

TEST(CameraRequest, StatusOfAnAnswerLongerThanTheLimit) {
    MemoryStreamOpener opener;
    // A 500-byte body against a 100-byte answer limit.
    opener.Add("HTTP/1.1 403 Forbidden\r\nContent-Length: 500\r\n\r\n" + std::string(500, 'z'));
    AccessContext context{tlsLock, RealClock(), nullptr, &opener};
    const CameraAnswer answer =
        SendCameraRequest(kTarget, "admin", "b:pw", "/a.cgi", context, {5, kPageDeadline, 100});
    EXPECT_TRUE(answer.sent);
    EXPECT_EQ(answer.status, 403);
    EXPECT_TRUE(answer.cut);
    EXPECT_LE(answer.text.size(), 100u);
    // Cutting the answer is not a failure: the status still comes through, with cut set.
    EXPECT_EQ(answer.failure, AccessFailure::kNone);
}

TEST(CameraRequest, ClosedWithoutStatusIsNoAnswer) {
    MemoryStreamOpener opener;
    // Bytes that contain no HTTP status line.
    opener.Add("garbage");
    AccessContext context{tlsLock, RealClock(), nullptr, &opener};
    const CameraAnswer answer = SendCameraRequest(kTarget, "admin", "b:pw", "/a.cgi", context);
    EXPECT_TRUE(answer.sent);
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.failure, AccessFailure::kNoAnswer);
}

TEST(CgiProbe, ReadsTheAccessPageWithBasic) {
    MemoryStreamOpener opener;
    // The 19-byte body gives IsAuth 2 and IsLimit 1.
    opener.Add("HTTP/1.1 200 OK\r\nContent-Length: 19\r\n\r\nIsAuth=2\nIsLimit=1\n");
    CgiCamera cam;
    cam.ipAddress = "192.168.77.5";
    cam.httpPort = 8080;
    AccessContext context{tlsLock, RealClock(), nullptr, &opener};
    const AccessProbe probe = ProbeCameraAccess(cam, kProbeMainWindow, "admin", "pw", context);
    EXPECT_TRUE(probe.read);
    EXPECT_EQ(probe.isLimit, "1");
    EXPECT_EQ(probe.isAuth, "2");
    // With IsAuth 2 the credential comes back tagged "d:", while the sent request below shows that
    // the probe itself went with Basic.
    EXPECT_EQ(probe.credential, "d:pw");
    // The connection target includes the port, while the Host header carries the address alone.
    EXPECT_EQ(opener.targets().at(0), "192.168.77.5:8080");
    EXPECT_EQ(opener.stream(0).sent(),
              "GET /qvaccget.asp HTTP/1.1\r\nHost: 192.168.77.5\r\nConnection: "
              "Keep-Alive\r\nAuthorization: Basic YWRtaW46cHc=\r\n\r\n");

    // This opener has no stream added, so the probe gets no camera to read.
    MemoryStreamOpener unreachable;
    AccessContext noCamera{tlsLock, RealClock(), nullptr, &unreachable};
    const AccessProbe unread = ProbeCameraAccess(cam, kProbeMainWindow, "admin", "pw", noCamera);
    EXPECT_FALSE(unread.read);
    EXPECT_EQ(unread.isLimit, "");
    EXPECT_EQ(unread.credential, "pw");  // untagged: Basic
}

// 200 gives 0, 401 gives -1, 404 gives -3 and an empty answer gives -2.
TEST(CgiRunner, JudgesTheWholeAnswer) {
    const struct {
        const char* answer;
        int code;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 0},
        {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", -1},
        {"HTTP/1.1 404 Site or Page Not Found\r\nContent-Length: 0\r\n\r\n", -3},
        {"", -2},
    };
    for (const auto& c : cases) {
        MemoryStreamOpener opener;
        opener.Add(c.answer);
        CgiRequest request;
        request.path = "/cgi-bin/a.cgi";
        request.host = "h";
        request.user = "admin";
        request.password = "pw";
        AccessContext context{tlsLock, RealClock(), nullptr, &opener};
        EXPECT_EQ(CgiGetBasic(request, context), c.code) << c.answer;
        // With no answer the response text is not compared.
        if (c.code != -2) {
            EXPECT_EQ(request.response, c.answer);
        }
    }
}

TEST(CgiRunner, PlainHttpSendsBasicAndKeepsTagLikePasswordsWhole) {
    MemoryStreamOpener opener;
    opener.Add("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    CgiRequest request;
    request.path = "/p";
    request.host = "h";
    request.user = "admin";
    request.password = "d:pw";  // would read as a Digest tag if sent untagged
    AccessContext context{tlsLock, RealClock(), nullptr, &opener};
    // The Digest call still goes out over one plain connection, and that request carries Basic.
    EXPECT_EQ(CgiGetDigest(request, context), 0);
    EXPECT_EQ(opener.opened(), 1u);
    // base64("admin:d:pw")
    EXPECT_NE(opener.stream(0).sent().find("Authorization: Basic YWRtaW46ZDpwdw==\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace vistrel
