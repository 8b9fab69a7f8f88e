/*
 * Reads small text configuration files. TcfgOpen checks the file (creating it when asked) and
 * sizes a zeroed buffer; TcfgLoad reads the file into that buffer and splits it into non-empty
 * lines. Splitting writes NULs over delimiter runs, so line pointers point into content and are
 * valid only while the TcfgFile lives and until the next load. TcfgFindKey reads key-value lines;
 * TcfgGetColumn picks one field of a line from a copy, leaving the loaded lines intact. Before
 * TcfgLoad runs, lines is empty and every lookup returns -1.
 */
#include "http/tcfg_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/diag.h"
#include "platform/unique_fd.h"

namespace vistrel {

namespace {

// Prefixes each diagnostic with this file's name and the calling source line.
#define TCFG_DIAG(...)                                 \
    do {                                               \
        Diag("[%s(%d)]\t", "tcfg_util.cpp", __LINE__); \
        Diag(__VA_ARGS__);                             \
    } while (0)

bool IsDelimiter(char c, const char* delimiters) {
    // strchr also matches the terminator, so NUL is excluded here; that way the end of the text
    // always stops a scan.
    return c != '\0' && std::strchr(delimiters, c) != nullptr;
}

bool ValidLine(const TcfgFile* file, int line) {
    // The index must lie within the loaded lines; a negative index or a null file fails.
    return file != nullptr && line >= 0 && static_cast<size_t>(line) < file->lines.size();
}

}  // namespace

TcfgFilePtr TcfgOpen(const std::string& path, bool createIfMissing) {
    struct stat st {};
    // A missing file is created empty with mode 0644 when asked, then checked again so st holds
    // its size.
    if (::stat(path.c_str(), &st) != 0) {
        if (!createIfMissing) {
            TCFG_DIAG("%s does not exist\n", path.c_str());
            return nullptr;
        }
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (!fd) {
            TCFG_DIAG("fail to open %s. errno: %d\n", path.c_str(), errno);
            TCFG_DIAG("fail to create %s\n", path.c_str());
            return nullptr;
        }
        // Closed at once, since only the file's existence is needed.
        fd.reset();
        if (::stat(path.c_str(), &st) != 0) {
            return nullptr;
        }
    }
    if (path.size() > kTcfgMaxPath) {
        TCFG_DIAG("so long file path\n");
        return nullptr;
    }
    // The sizes are signed 32-bit; a larger file is not a configuration text.
    if (st.st_size < 0 || st.st_size >= INT_MAX) {
        TCFG_DIAG("malloc error\n");
        return nullptr;
    }
    auto file = std::make_unique<TcfgFile>();
    file->path = path;
    file->size = static_cast<long>(st.st_size);
    // One byte more than the file holds, so the loaded text ends in a NUL. The size is fixed here,
    // so a file that grows after TcfgOpen is read only up to this size.
    file->content.assign(static_cast<size_t>(file->size) + 1, '\0');
    return file;
}

TcfgFilePtr TcfgOpenExisting(const std::string& path) {
    return TcfgOpen(path, false);
}

int TcfgLoad(TcfgFile* file) {
    if (file == nullptr) {
        TCFG_DIAG("argument is NULL\n");
        return -1;
    }
    UniqueFd fd(::open(file->path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        TCFG_DIAG("fail to open %s. errno: %d\n", file->path.c_str(), errno);
        return -1;
    }
    const size_t size = static_cast<size_t>(file->size);
    size_t done = 0;
    // Reads until size bytes arrive and retries on EINTR; end of file or an error stops early, and
    // the short read is then a failure.
    while (done < size) {
        const ssize_t n = ::read(fd.get(), file->content.data() + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (done < size) {
        TCFG_DIAG("fail to read %s. errno: %d\n", file->path.c_str(), errno);
        return -1;
    }
    // Reloading starts from the bytes on disk again.
    file->content[size] = '\0';
    // Lines gets kTcfgMaxLines slots for the split and is then cut to the count found; lines past
    // that limit are ignored.
    file->lines.assign(kTcfgMaxLines, nullptr);
    const int count = TcfgSplit(file->content.data(), "\n\r", file->lines.data(), kTcfgMaxLines);
    file->lines.resize(static_cast<size_t>(count));
    return count;
}

// Delimiter runs produce no empty pieces: "a\n\nb" with "\n\r" yields "a" and "b". Once capacity
// pieces are stored, the rest of the text is left untouched. Null arguments give 0.
int TcfgSplit(char* text, const char* delimiters, char** pieces, size_t capacity) {
    if (text == nullptr || delimiters == nullptr || pieces == nullptr) {
        return 0;
    }
    size_t count = 0;
    char* p = text;
    while (count < capacity) {
        while (IsDelimiter(*p, delimiters)) {
            ++p;
        }
        if (*p == '\0') {
            break;
        }
        pieces[count++] = p;
        while (*p != '\0' && !IsDelimiter(*p, delimiters)) {
            ++p;
        }
        // At the end of the text the last piece is already terminated; otherwise its first
        // delimiter is overwritten with a NUL.
        if (*p == '\0') {
            break;
        }
        *p++ = '\0';
    }
    return static_cast<int>(count);
}

int TcfgFindKey(const TcfgFile* file, int firstLine, const char* key, char* value,
                size_t valueLength, int* valueOffset, int* valueSize, int skip) {
    // A zero valueLength is rejected because even an empty value needs a byte for its NUL.
    if (!ValidLine(file, firstLine) || key == nullptr || value == nullptr || valueLength == 0) {
        return -1;
    }
    const size_t keyLength = std::strlen(key);
    for (size_t i = static_cast<size_t>(firstLine); i < file->lines.size(); ++i) {
        const char* line = file->lines[i];
        // Matching starts at the line's first character, so leading blanks prevent a match.
        if (std::strncmp(line, key, keyLength) != 0) {
            continue;
        }
        const char after = line[keyLength];
        // The key must be followed by a tab, blank or '=', so "port" matches "port=80" and "port
        // 80" but not "portal=1".
        if (after != '\t' && after != ' ' && after != '=') {
            continue;
        }
        // skip passes over that many matching lines; skip 1 returns the second line holding the
        // key.
        if (skip > 0) {
            --skip;
            continue;
        }
        const char* p = line + keyLength;
        // Separators are skipped in any mix, so "port = 80" and "port\t80" read alike.
        while (*p == '\t' || *p == ' ' || *p == '=') {
            ++p;
        }
        if (*p == '"' || *p == '\'') {
            ++p;
        }
        const char* start = p;
        size_t n = 0;
        // Copying stops at a quote, '#', ';' or '\r', which splitting already removed. So "port=80
        // # web" gives "80 " with its trailing blank kept.
        while (start[n] != '\0' && std::strchr("\r\"'#;", start[n]) == nullptr) {
            // The value and its NUL must fit. With valueLength 3, "80" fits but "800" fails and
            // leaves an empty value.
            if (n + 1 >= valueLength) {
                value[0] = '\0';
                Diag("insufficient string buffer size\n");
                return -1;
            }
            value[n] = start[n];
            ++n;
        }
        value[n] = '\0';
        if (valueOffset != nullptr) {
            *valueOffset = static_cast<int>(start - line);
        }
        if (valueSize != nullptr) {
            *valueSize = static_cast<int>(n);
        }
        return static_cast<int>(i);
    }
    // No match leaves an empty value.
    value[0] = '\0';
    return -1;
}

int TcfgGetValue(const TcfgFile* file, const char* key, char* value, size_t valueLength) {
    return TcfgFindKey(file, 0, key, value, valueLength, nullptr, nullptr, 0);
}

int TcfgGetColumn(const TcfgFile* file, int line, int column, const char* delimiters, char* value,
                  size_t valueLength, int* valueOffset, int* valueSize) {
    if (value == nullptr || valueLength == 0) {
        return -1;
    }
    value[0] = '\0';
    // A column equal to kTcfgMaxColumns passes this check but still fails below, since the split
    // stores at most that many fields.
    if (column > kTcfgMaxColumns) {
        Diag("too large col\n");
        return -1;
    }
    if (!ValidLine(file, line) || column < 0 || delimiters == nullptr) {
        return -1;
    }
    // The line is split in a copy, so the loaded line keeps its delimiters for later lookups.
    std::string copy(file->lines[static_cast<size_t>(line)]);
    char* columns[kTcfgMaxColumns];
    const int count = TcfgSplit(copy.data(), delimiters, columns, kTcfgMaxColumns);
    if (column >= count) {
        return -1;
    }
    const char* p = columns[column];
    if (*p == '"' || *p == '\'') {
        ++p;
    }
    size_t n = 0;
    // The value ends at the first quote of either kind, not necessarily at the matching one.
    while (p[n] != '\0' && p[n] != '"' && p[n] != '\'') {
        if (n + 1 >= valueLength) {
            value[0] = '\0';
            Diag("insufficient string buffer size\n");
            return -1;
        }
        value[n] = p[n];
        ++n;
    }
    value[n] = '\0';
    if (valueOffset != nullptr) {
        *valueOffset = static_cast<int>(p - copy.data());
    }
    if (valueSize != nullptr) {
        *valueSize = static_cast<int>(n);
    }
    // Success returns the line index, not the value length.
    return line;
}

int TcfgColumn(const TcfgFile* file, int line, int column, const char* delimiters, char* value,
               size_t valueLength) {
    return TcfgGetColumn(file, line, column, delimiters, value, valueLength, nullptr, nullptr);
}

void TcfgClose(TcfgFilePtr file) {
    // Destroying the object frees content and invalidates every line pointer.
    file.reset();
}

}  // namespace vistrel
