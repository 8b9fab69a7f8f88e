#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vistrel {

inline constexpr size_t kTcfgMaxLines = 0x8000;
inline constexpr int kTcfgMaxColumns = 128;
inline constexpr size_t kTcfgMaxPath = 255;

// One text file loaded into memory and split into its non-empty lines. Line
// texts point into content and live as long as the object.
struct TcfgFile {
    std::string path;
    long size = 0;
    std::vector<char> content;  // size + 1 bytes, NUL-terminated after load
    std::vector<char*> lines;
};
using TcfgFilePtr = std::unique_ptr<TcfgFile>;

TcfgFilePtr TcfgOpen(const std::string& path, bool createIfMissing);
TcfgFilePtr TcfgOpenExisting(const std::string& path);
// Line count, or -1.
int TcfgLoad(TcfgFile* file);
// The line index of the match, or -1. Values are read after the key and any
// tabs, blanks and "=", past one opening quote, up to a quote, "#", ";" or
// the line end.
int TcfgFindKey(const TcfgFile* file, int firstLine, const char* key, char* value,
                size_t valueLength, int* valueOffset, int* valueSize, int skip);
int TcfgGetValue(const TcfgFile* file, const char* key, char* value, size_t valueLength);
int TcfgGetColumn(const TcfgFile* file, int line, int column, const char* delimiters, char* value,
                  size_t valueLength, int* valueOffset, int* valueSize);
int TcfgColumn(const TcfgFile* file, int line, int column, const char* delimiters, char* value,
               size_t valueLength);
// Splits text in place at runs of delimiters; pieces stored.
int TcfgSplit(char* text, const char* delimiters, char** pieces, size_t capacity);
void TcfgClose(TcfgFilePtr file);

}  // namespace vistrel
