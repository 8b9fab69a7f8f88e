#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vistrel {

using FileBytes = std::vector<char>;

// Process-wide cache of files being uploaded, so that many workers sending
// the same firmware share one copy. Entries are immutable and shared; one is
// read again when the file changed on disk or when nobody holds it any more.
class UploadFileCache {
  public:
    static UploadFileCache& Instance();

    // While a pin lives, every file loaded is held by the cache too, so a run
    // whose uploads take turns (the transfer gate lets a few go at a time)
    // reads each file once instead of once per gap. Pins of overlapping runs
    // add up: the files are let go when the last one ends.
    class Pin {
      public:
        explicit Pin(UploadFileCache& cache);
        ~Pin();
        Pin(const Pin&) = delete;
        Pin& operator=(const Pin&) = delete;

      private:
        UploadFileCache& cache_;
    };

    // Size of the file (the bytes actually read) with its bytes in out; 0 when
    // the file cannot be opened or read; -1 when memory runs out.
    long Load(const std::string& path, std::shared_ptr<const FileBytes>& out);
    // How many times a file was read from disk (for tests and diagnostics).
    size_t diskReads() const;
    // How many times this path was read from disk.
    size_t diskReads(const std::string& path) const;

  private:
    struct Entry {
        std::weak_ptr<const FileBytes> bytes;
        long long size = 0;
        long long mtimeNs = 0;
        unsigned long long inode = 0;
        size_t reads = 0;
        std::shared_ptr<const FileBytes> pinned;  // set while a pin lives
    };
    void AddPin();
    void RemovePin();

    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    size_t diskReads_ = 0;
    size_t pins_ = 0;
};

}  // namespace vistrel
