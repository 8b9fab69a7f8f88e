/*
 * Writes configuration sets to disk and finds them again. WriteConfigSet encodes the header and
 * writes each file under a hidden temporary name, then renames them all. LoadConfigSets walks a
 * folder tree with CollectFiles, treats candidate names as headers and pairs each with the control
 * file beside it through ReadSet. FindConfigSet then looks a set up by model.
 */
#include "config/config_files.h"

#include <algorithm>
#include <fstream>
#include <span>
#include <system_error>

namespace vistrel {

namespace fs = std::filesystem;

namespace {

// Depth is 0 for the folder passed to LoadConfigSets; folders nested deeper than 8 levels below it
// are not read.
constexpr int kMaxFolderDepth = 8;
// Files larger than any header or control file are not read whole.
constexpr std::uintmax_t kMaxSetFileSize = 64 * 1024;

// A file that cannot be opened also sets the fail bit, so an unwritable path returns false.
bool WriteWhole(const fs::path& path, std::span<const char> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

// Up to limit bytes of a regular file, or none.
std::optional<std::string> ReadFile(const fs::path& path, std::uintmax_t limit) {
    std::error_code ec;
    // ec is tested after the size comparison, so a failed size query rejects the file too.
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > limit || ec) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

// Files of folder and its subfolders; each folder's entries in name order,
// a subfolder's files where it stands among them.
void CollectFiles(const fs::path& folder, int depth, std::vector<fs::path>& files) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    // A folder that cannot be opened, or stops reading partway, yields only the entries read so
    // far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename() < b.path().filename();
    });
    for (const auto& entry : entries) {
        // A symlink is kept when it leads to a regular file, but it is never descended, even when
        // it points at a folder.
        if (entry.is_symlink(ec)) {
            if (entry.is_regular_file(ec)) {
                files.push_back(entry.path());
            }
            continue;
        }
        if (entry.is_directory(ec)) {
            if (depth < kMaxFolderDepth) {
                CollectFiles(entry.path(), depth + 1, files);
            }
        } else if (entry.is_regular_file(ec)) {
            files.push_back(entry.path());
        }
    }
}

// Example: "M.bin" is a candidate; "M_cfg.bin" and "syipfilter.conf" are not.
bool IsHeaderCandidate(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.find("_cfg") == std::string::npos &&
           name.find(kIpFilterFileName) == std::string::npos;
}

std::optional<LoadedSet> ReadSet(const fs::path& headerPath) {
    const auto headerBytes = ReadFile(headerPath, kHeaderFileSize);
    if (!headerBytes) {
        return std::nullopt;
    }
    auto header = DecodeCamCtlHeader(*headerBytes);
    if (!header) {
        return std::nullopt;
    }
    // The control file beside it: the header's name with its last four
    // characters replaced, as the sets have always been found.
    std::string controlPath = headerPath.string();
    // Example: "/a/M.bin" becomes "/a/M_cfg.bin". The last four characters are replaced whatever
    // they are, so the header need not end in ".bin".
    controlPath.replace(controlPath.size() - std::min<size_t>(4, controlPath.size()),
                        std::string::npos, "_cfg.bin");
    auto control = ReadFile(controlPath, kMaxSetFileSize);
    const auto size = static_cast<size_t>(header->controlFileSize);
    // A shorter control file rejects the set, and bytes beyond the named size are dropped.
    if (!control || control->size() < size) {
        return std::nullopt;
    }
    control->resize(size);
    return LoadedSet{std::move(*header), std::move(*control), headerPath.parent_path()};
}

struct PendingFile {
    fs::path temporary;
    fs::path target;
};

void RemoveTemporaries(const std::vector<PendingFile>& files) {
    std::error_code ec;
    for (const auto& file : files) {
        fs::remove(file.temporary, ec);
    }
}

}  // namespace

std::string ControlFileName(const std::string& model) {
    return model + "_cfg.bin";
}

std::optional<std::vector<fs::path>> WriteConfigSet(const fs::path& folder, const ConfigSet& set,
                                                    std::string& error) {
    const fs::path modelFolder = folder / set.header.model;
    std::error_code ec;
    fs::create_directories(modelFolder, ec);
    if (ec) {
        error = "cannot create " + modelFolder.string() + ": " + ec.message();
        return std::nullopt;
    }
    const auto header = EncodeCamCtlHeader(set.header);
    // The control file comes first and the header last, so the renames follow the same order.
    std::vector<std::pair<std::string, std::span<const char>>> contents{
        {ControlFileName(set.header.model), set.controlFile}};
    if (set.ipFilter) {
        contents.emplace_back(kIpFilterFileName, *set.ipFilter);
    }
    contents.emplace_back(set.header.model + ".bin", header);

    std::vector<PendingFile> pending;
    for (const auto& [name, bytes] : contents) {
        // Temporaries sit in the model folder itself, so each rename stays within one folder.
        PendingFile file{modelFolder / ("." + name + ".part"), modelFolder / name};
        pending.push_back(file);
        if (!WriteWhole(file.temporary, bytes)) {
            error = "cannot write " + file.target.string();
            // pending already holds this file, so its partial temporary is removed as well.
            RemoveTemporaries(pending);
            return std::nullopt;
        }
    }
    std::vector<fs::path> written;
    for (const auto& file : pending) {
        fs::rename(file.temporary, file.target, ec);
        if (ec) {
            error = "cannot replace " + file.target.string() + ": " + ec.message();
            // Files already renamed keep their new content; only the temporaries not yet renamed
            // are removed.
            RemoveTemporaries(pending);
            return std::nullopt;
        }
        written.push_back(file.target);
    }
    // A filter file of an older backup does not belong to this set: a
    // restore with the filter would send it along.
    if (!set.ipFilter) {
        fs::remove(modelFolder / kIpFilterFileName, ec);
    }
    return written;
}

ConfigLoad LoadConfigSets(const fs::path& folder) {
    std::vector<fs::path> files;
    CollectFiles(folder, 0, files);
    ConfigLoad load;
    // Fewer than two files leaves loaded false. With two or more, loaded is true even when no set
    // is found.
    if (files.size() < 2) {
        return load;
    }
    load.loaded = true;
    for (const auto& path : files) {
        // Files after the thirtieth set are not looked at.
        if (load.sets.size() == kMaxLoadedSets) {
            break;
        }
        if (!IsHeaderCandidate(path)) {
            continue;
        }
        if (auto set = ReadSet(path)) {
            load.sets.push_back(std::move(*set));
        }
    }
    return load;
}

const LoadedSet* FindConfigSet(const std::vector<LoadedSet>& sets, const std::string& model) {
    const auto it = std::find_if(sets.begin(), sets.end(),
                                 [&](const LoadedSet& set) { return set.header.model == model; });
    return it == sets.end() ? nullptr : &*it;
}

}  // namespace vistrel
