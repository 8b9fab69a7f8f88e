/*
 * Replaces a file's contents by writing a sibling ".part" file and renaming it over the target.
 */
#include "platform/replace_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace vistrel {

namespace fs = std::filesystem;

bool ReplaceFileText(const fs::path& file, std::string_view text, std::string& error) {
    fs::path partial = file;
    partial += ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            out.flush();
        }
        // Tested after the flush, so a failed open and a failed write both arrive here; the reason
        // is taken from errno.
        if (!out) {
            error = std::strerror(errno);
            std::error_code ignored;
            fs::remove(partial, ignored);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(partial, file, ec);
    if (ec) {
        error = ec.message();
        // After a failed rename, the existing file is untouched; ec is reused only to discard the
        // removal's own error, and error keeps the rename's message.
        fs::remove(partial, ec);
        return false;
    }
    return true;
}

}  // namespace vistrel
