/*
 * Gives upload workers one shared in-memory copy of each file they send. Load stats the file and,
 * under the cache mutex, hands out the bytes still alive from an earlier read when size,
 * modification time and inode all match; otherwise it reads the whole file again and records those
 * three values. Entries hold the bytes only weakly, so they vanish once no caller keeps them. The
 * exception is while a Pin lives, when each loaded file is also held strongly. The mutex stays
 * locked through the disk read, so two workers asking for the same changed file wait on one read
 * instead of reading twice.
 */
#include "http/upload_file_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "platform/diag.h"
#include "platform/unique_fd.h"

namespace vistrel {

UploadFileCache& UploadFileCache::Instance() {
    static UploadFileCache cache;
    return cache;
}

UploadFileCache::Pin::Pin(UploadFileCache& cache) : cache_(cache) {
    cache_.AddPin();
}

UploadFileCache::Pin::~Pin() {
    cache_.RemovePin();
}

void UploadFileCache::AddPin() {
    std::lock_guard lock(mutex_);
    ++pins_;
}

void UploadFileCache::RemovePin() {
    std::lock_guard lock(mutex_);
    // Only the last pin to end drops the strong copies; bytes a caller still holds stay reachable
    // through the weak pointer.
    if (--pins_ > 0) {
        return;
    }
    for (auto& [path, entry] : entries_) {
        entry.pinned.reset();
    }
}

size_t UploadFileCache::diskReads() const {
    std::lock_guard lock(mutex_);
    return diskReads_;
}

size_t UploadFileCache::diskReads(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto entry = entries_.find(path);
    return entry == entries_.end() ? 0 : entry->second.reads;
}

long UploadFileCache::Load(const std::string& path, std::shared_ptr<const FileBytes>& out) {
    out.reset();
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Diag("open failed on input file %s: %s\n", path.c_str(), std::strerror(errno));
        return 0;
    }
    // The upload's Content-length is a signed 32-bit number.
    if (st.st_size > INT_MAX - 8192) {
        Diag("input file %s too large\n", path.c_str());
        return 0;
    }
    // Nanoseconds, so two writes within one second still differ: 2 s and 5 ns give 2000000005.
    const long long mtimeNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    std::lock_guard lock(mutex_);
    // The first sight of a path makes an empty entry whose null weak pointer fails the check
    // below, even if the read then fails.
    Entry& entry = entries_[path];
    if (auto held = entry.bytes.lock();
        held && entry.size == st.st_size && entry.mtimeNs == mtimeNs && entry.inode == st.st_ino) {
        out = std::move(held);
        // Refreshed on a hit too, so a file first loaded before the pin began is held for the rest
        // of the run.
        if (pins_ > 0) {
            entry.pinned = out;
        }
        return static_cast<long>(out->size());
    }
    entry.pinned.reset();  // a pinned copy here is out of date
    std::shared_ptr<FileBytes> bytes;
    try {
        bytes = std::make_shared<FileBytes>(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        // out is already empty here and the entry is left as it was.
        return -1;
    }
    size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t n = ::read(fd.get(), bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    // Nothing read for a non-empty file and a short read are told apart only in the message; both
    // return 0 without updating the entry.
    if (done == 0 && st.st_size > 0) {
        Diag("Problem reading file %s\n", path.c_str());
        return 0;
    }
    if (done != bytes->size()) {
        Diag("Read size is not correct for %s\n", path.c_str());
        return 0;
    }
    ++diskReads_;
    ++entry.reads;
    Diag("Read %zu bytes from file\n", done);
    entry.bytes = bytes;
    entry.size = st.st_size;
    entry.mtimeNs = mtimeNs;
    entry.inode = st.st_ino;
    if (pins_ > 0) {
        entry.pinned = bytes;
    }
    out = std::move(bytes);
    return static_cast<long>(done);
}

}  // namespace vistrel
