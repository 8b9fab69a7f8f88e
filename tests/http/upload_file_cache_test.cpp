/*
 * These tests cover UploadFileCache, the single process-wide cache that FileUploadReqEnc::LoadFile
 * reads through. They count disk reads, both in total and per path, to show several behaviours:
 * bytes are shared while any holder keeps them and read again once the last holder lets go; a Pin
 * keeps loaded files across released turns until the last pin ends; a changed file is read again;
 * and a missing or empty file loads as 0 bytes. Since every test shares the one cache, totals are
 * compared against a snapshot and paths carry the test name.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/file_upload.h"
#include "http/upload_file_cache.h"

namespace vistrel {
namespace {

class UploadCacheTest : public ::testing::Test {
  protected:
    // "first content" is 13 bytes, which is where the expected 13 throughout comes from.
    void SetUp() override {
        path_ = (std::filesystem::temp_directory_path() /
                 ("upload_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                    .string();
        Write("first content");
    }
    void TearDown() override { std::filesystem::remove(path_); }
    void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

    std::string path_;
};

TEST_F(UploadCacheTest, SharedWhileHeldReadAgainAfterwards) {
    UploadFileCache& cache = UploadFileCache::Instance();
    // The total includes reads made by earlier tests, so only the growth from this snapshot is
    // checked.
    const size_t reads = cache.diskReads();
    {
        FileUploadReqEnc first, second;
        EXPECT_EQ(first.LoadFile(path_), 13);
        EXPECT_EQ(second.LoadFile(path_), 13);
        // The second load comes from the first holder's buffer, so the disk is read only once.
        EXPECT_EQ(cache.diskReads(), reads + 1);
    }
    FileUploadReqEnc third;
    EXPECT_EQ(third.LoadFile(path_), 13);
    // Both holders went out of scope, so nothing kept the bytes and the third load reads the disk
    // again.
    EXPECT_EQ(cache.diskReads(), reads + 2);
    EXPECT_EQ(cache.diskReads(path_), 2u);
    EXPECT_EQ(cache.diskReads(path_ + ".never-loaded"), 0u);
}

// A run's uploads take turns: between two of them nobody may hold the file.
TEST_F(UploadCacheTest, APinnedRunReadsEachFileOnceAndSharesItsBytes) {
    UploadFileCache& cache = UploadFileCache::Instance();
    const std::string second = path_ + ".second";
    std::ofstream(second, std::ios::binary) << "second";
    const FileBytes* firstBuffer = nullptr;
    {
        // Each turn's shared_ptrs are released at the end of the loop body, yet the pin keeps the
        // same buffer alive, as the pointer comparison across the three turns shows.
        const UploadFileCache::Pin run(cache);
        for (int turn = 0; turn < 3; ++turn) {
            std::shared_ptr<const FileBytes> bytes, secondBytes;
            EXPECT_EQ(cache.Load(path_, bytes), 13);
            EXPECT_EQ(cache.Load(second, secondBytes), 6);
            firstBuffer = turn == 0 ? bytes.get() : firstBuffer;
            EXPECT_EQ(bytes.get(), firstBuffer);
        }
        EXPECT_EQ(cache.diskReads(path_), 1u);
        EXPECT_EQ(cache.diskReads(second), 1u);
    }
    // The run let the files go.
    std::shared_ptr<const FileBytes> after;
    EXPECT_EQ(cache.Load(path_, after), 13);
    EXPECT_EQ(cache.diskReads(path_), 2u);
    std::filesystem::remove(second);
}

TEST_F(UploadCacheTest, OverlappingPinsHoldUntilTheLastEndsAndAChangeIsReadAgain) {
    UploadFileCache& cache = UploadFileCache::Instance();
    std::shared_ptr<const FileBytes> bytes;
    // The longer pin is held in an optional so the test can end it partway through with reset().
    std::optional<UploadFileCache::Pin> longer(std::in_place, cache);
    {
        const UploadFileCache::Pin shorter(cache);
        EXPECT_EQ(cache.Load(path_, bytes), 13);
    }
    // The shorter pin has ended and the bytes are dropped, but the longer pin still holds the
    // file, so the reload does not touch the disk.
    bytes.reset();
    EXPECT_EQ(cache.Load(path_, bytes), 13);
    EXPECT_EQ(cache.diskReads(path_), 1u);
    bytes.reset();
    // A pin does not hide a change: the new 30-byte content is read, bringing the count to 2.
    Write("a different and longer content");
    EXPECT_EQ(cache.Load(path_, bytes), 30);
    EXPECT_EQ(cache.diskReads(path_), 2u);
    bytes.reset();
    // With no pin and no holder left, the next load has to read from disk, bringing the count to
    // 3.
    longer.reset();
    EXPECT_EQ(cache.Load(path_, bytes), 30);
    EXPECT_EQ(cache.diskReads(path_), 3u);
}

TEST_F(UploadCacheTest, ChangedFileIsReadAgain) {
    FileUploadReqEnc holder;
    EXPECT_EQ(holder.LoadFile(path_), 13);
    Write("a different and longer content");
    FileUploadReqEnc later;
    EXPECT_EQ(later.LoadFile(path_), 30);
    // The first holder keeps the bytes it loaded, with their own count.
    EXPECT_EQ(holder.byteCount(), 13);
}

TEST_F(UploadCacheTest, MissingFileAndEmptyFile) {
    FileUploadReqEnc missing;
    // A missing file reports 0 bytes, the same as an empty one, and the empty load still records
    // its path.
    EXPECT_EQ(missing.LoadFile(path_ + ".none"), 0);
    Write("");
    FileUploadReqEnc empty;
    EXPECT_EQ(empty.LoadFile(path_), 0);
    EXPECT_EQ(empty.filePath(), path_);
}

// Eight threads each load and release the same file 200 times, driving the cache's shared
// bookkeeping from several threads at once.
TEST_F(UploadCacheTest, ManyThreadsLoadAndRelease) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 200; ++i) {
                FileUploadReqEnc enc;
                ASSERT_EQ(enc.LoadFile(path_), 13);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
}

// The returned length is the size of the whole body: the opening boundary, the disposition and
// type headers, a blank line, the file bytes, then the closing boundary ending in "--".
TEST_F(UploadCacheTest, BuildBodyMakesTheWholeMultipartBody) {
    FileUploadReqEnc enc;
    const long n =
        enc.BuildBody("BND", "form-data", "binary", "application/octet-stream", path_, "file");
    const std::string expected =
        "--BND\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + path_ +
        "\"\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: "
        "binary\r\n\r\nfirst content\r\n--BND--\r\n";
    EXPECT_EQ(n, static_cast<long>(expected.size()));
    EXPECT_EQ(std::string(enc.body().begin(), enc.body().end()), expected);
}

}  // namespace
}  // namespace vistrel
