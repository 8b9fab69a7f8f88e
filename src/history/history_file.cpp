#include "history/history_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/state_folder.h"

namespace vistrel {

namespace fs = std::filesystem;

namespace {

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Makes the missing folders of the path, each private to the user.
bool MakePrivateFolders(const fs::path& folder, std::string& error) {
    std::error_code ec;
    fs::path made;
    for (const fs::path& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST && !fs::is_directory(made, ec)) {
            error = SystemError("cannot make the folder " + made.string());
            return false;
        }
    }
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        error = folder.string() + " is not a folder";
        return false;
    }
    return true;
}

// Older files move up one place, the current one becomes "<path>.1". A
// rename that fails leaves the current file growing, which loses nothing.
void Rotate(const HistoryFiles& files) {
    const int keep = files.oldFiles < 1 ? 1 : files.oldFiles;
    ::unlink(files.OldFile(keep).c_str());
    for (int n = keep - 1; n >= 1; --n) {
        ::rename(files.OldFile(n).c_str(), files.OldFile(n + 1).c_str());
    }
    ::rename(files.path.c_str(), files.OldFile(1).c_str());
}

// Opened to read too: the last byte tells whether the file ends inside a line.
bool OpenForAppend(const fs::path& path, UniqueFd& fd, struct stat& status, std::string& error) {
    fd.reset(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd || ::fstat(fd.get(), &status) != 0) {
        error = SystemError("cannot open " + path.string());
        return false;
    }
    return true;
}

// True when the file ends in the middle of a line (a writer stopped during its
// write), so the next line must start on a fresh one.
bool EndsInsideLine(int fd, off_t size) {
    char last = '\n';
    return size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

// One write() of the whole text; on a short write the file is cut back, so no
// half line stays behind for others to append to.
bool WriteWhole(int fd, off_t sizeBefore, const std::string& text, std::string& error) {
    ssize_t written = -1;
    do {
        written = ::write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(text.size())) {
        return true;
    }
    error = written < 0 ? SystemError("cannot write the history")
                        : "cannot write the history: the disk is full";
    if (::ftruncate(fd, sizeBefore) != 0) {
        error += " (and the part written stays)";
    }
    return false;
}

}  // namespace

fs::path HistoryFiles::OldFile(int n) const {
    return fs::path(path.string() + "." + std::to_string(n));
}

fs::path HistoryFiles::LockFile() const {
    return fs::path(path.string() + ".lock");
}

HistoryLock::HistoryLock(const HistoryFiles& files, Mode mode) {
    const bool exclusive = mode == Mode::Exclusive;
    UniqueFd fd(::open(files.LockFile().c_str(),
                       (exclusive ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0600));
    if (!fd) {
        return;
    }
    int locked = -1;
    do {
        locked = ::flock(fd.get(), exclusive ? LOCK_EX : LOCK_SH);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        fd_ = std::move(fd);
    }
}

fs::path DefaultHistoryPath() {
    const auto state = UserStateFolder();
    return state ? *state / "vistrel" / "history.jsonl" : fs::path();
}

HistoryFiles DefaultHistoryFiles() {
    return HistoryFiles{DefaultHistoryPath()};
}

bool AppendHistory(const HistoryFiles& files, const HistoryEntry& entry, std::string& error) {
    if (files.path.empty()) {
        error = "no folder for the history (neither XDG_STATE_HOME nor HOME is set)";
        return false;
    }
    if (!MakePrivateFolders(files.path.parent_path(), error)) {
        return false;
    }
    std::string line = HistoryLine(entry);
    const HistoryLock lock(files, HistoryLock::Mode::Exclusive);
    if (!lock.Held()) {
        error = SystemError("cannot lock " + files.LockFile().string());
        return false;
    }
    UniqueFd fd;
    struct stat status {};
    if (!OpenForAppend(files.path, fd, status, error)) {
        return false;
    }
    if (status.st_size > 0 &&
        static_cast<uint64_t>(status.st_size) + line.size() > files.rotateBytes) {
        fd.reset();
        Rotate(files);
        if (!OpenForAppend(files.path, fd, status, error)) {
            return false;
        }
    }
    if (EndsInsideLine(fd.get(), status.st_size)) {
        line.insert(line.begin(), '\n');
    }
    if (!WriteWhole(fd.get(), status.st_size, line, error)) {
        return false;
    }
    ::fdatasync(fd.get());
    return true;
}

bool AppendHistory(const HistoryEntry& entry, std::string& error) {
    return AppendHistory(DefaultHistoryFiles(), entry, error);
}

}  // namespace vistrel
