/*
 * Runs the simulated cameras in a forked child that talks to the parent through two pipes of
 * newline-ended text. In Start, the child enters the host's namespace, starts the KDSP responder
 * and web server, and writes "ready" or "error TEXT"; the parent blocks on that first line. Stop
 * closes the parent's write end, which ends the child's wait, then reads its "figures" line. It
 * then reaps the child and clears pid_, so a second Stop or the destructor returns empty.
 */
#include "simulator_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <sstream>

#include "fleet_web.h"
#include "kdsp_responder.h"
#include "process_peaks.h"

namespace vistrel::bench {

namespace {

bool MakePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
    int ends[2];
    // O_CLOEXEC keeps these ends out of any program a child execs.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    readEnd.reset(ends[0]);
    writeEnd.reset(ends[1]);
    return true;
}

void WriteLine(int fd, const std::string& text) {
    const std::string line = text + "\n";
    for (size_t done = 0; done < line.size();) {
        // write may take only part of the line; the loop resumes after what was written and gives
        // up silently on an error or a zero return.
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

// A line without its end, or empty when the other side closed first.
std::optional<std::string> ReadLine(int fd) {
    std::string line;
    char c = 0;
    // Reads one byte at a time, so nothing past the newline is taken from the pipe. End of file
    // before a newline gives nullopt and drops the partial text.
    while (::read(fd, &c, 1) == 1) {
        if (c == '\n') {
            return line;
        }
        line += c;
    }
    return std::nullopt;
}

void WaitForClose(int fd) {
    char c = 0;
    // Returns only at end of file, which comes once every write end of the parent's pipe is
    // closed.
    while (::read(fd, &c, 1) > 0) {
    }
}

// The child's life: "ready" or "error TEXT", then at the parent's close
// "figures UPLOADS RSS THREADS FDS CPU".
int ServeCameras(const test::LabNetwork& lab, const std::string& host, const std::string& interface,
                 const camsim::Fleet& fleet, int toParent, int fromParent) {
    std::string error;
    try {
        lab.Enter(host);
    } catch (const std::exception& failure) {
        WriteLine(toParent, std::string("error ") + failure.what());
        return 1;
    }
    camsim::KdspResponder responder(fleet);
    camsim::FleetWeb web(responder, camsim::FleetWebOptions{true, interface});
    if (!responder.Start(error) || !web.Start(error)) {
        WriteLine(toParent, "error " + error);
        return 1;
    }
    PeakSampler sampler;
    WriteLine(toParent, "ready");
    WaitForClose(fromParent);
    sampler.Stop();
    web.Stop();
    responder.Stop();
    std::ostringstream figures;
    // VmHWM here is the child's own peak resident memory.
    figures << "figures " << web.Uploads().Max() << ' ' << StatusValue("VmHWM:") << ' '
            << sampler.PeakThreads() << ' ' << sampler.PeakFds() << ' ' << CpuSeconds();
    WriteLine(toParent, figures.str());
    return 0;
}

}  // namespace

SimulatorProcess::~SimulatorProcess() {
    Stop();
}

bool SimulatorProcess::Start(const test::LabNetwork& lab, const std::string& host,
                             const std::string& interface, const camsim::Fleet& fleet,
                             std::string& error) {
    UniqueFd childReads, childWrites;
    // fromChild_ and childWrites carry the child's lines; childReads and toChild_ carry nothing
    // but the parent's close.
    if (!MakePipe(fromChild_, childWrites) || !MakePipe(childReads, toChild_)) {
        error = "no pipe";
        return false;
    }
    std::fflush(nullptr);  // the child must not write the parent's buffered output again
    pid_ = ::fork();
    if (pid_ < 0) {
        error = "no child process";
        return false;
    }
    if (pid_ == 0) {
        // The child drops the parent's ends. A copy of toChild_ left open here would keep its own
        // WaitForClose from ever seeing end of file.
        fromChild_.reset();
        toChild_.reset();
        // _exit: the child leaves the lab's namespaces to the parent.
        ::_exit(ServeCameras(lab, host, interface, fleet, childWrites.get(), childReads.get()));
    }
    // With the child's write end closed here, ReadLine sees end of file if the child ends without
    // a line.
    childWrites.reset();
    const auto line = ReadLine(fromChild_.get());
    if (line == "ready") {
        return true;
    }
    // Drops the first word: "error no socket" leaves "no socket". A line with no space keeps the
    // whole line, since npos + 1 wraps to 0.
    error = line ? line->substr(line->find(' ') + 1) : "the simulator ended at its start";
    Stop();
    return false;
}

std::optional<SimulatorFigures> SimulatorProcess::Stop() {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    // Closing this write end is the stop signal the child waits for.
    toChild_.reset();
    std::optional<SimulatorFigures> figures;
    if (const auto line = ReadLine(fromChild_.get())) {
        std::istringstream in(*line);
        std::string tag;
        SimulatorFigures read;
        // The figures count only when the tag reads "figures" and all five numbers parse.
        if (in >> tag >> read.uploadsAtOnce >> read.peakRssKiB >> read.peakThreads >>
                read.peakFds >> read.cpuSeconds &&
            tag == "figures") {
            figures = read;
        }
    }
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    fromChild_.reset();
    return figures;
}

}  // namespace vistrel::bench
