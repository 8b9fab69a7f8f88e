#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace vistrel {

// The language file: sections of key=value lines, looked up exactly by
// (section, key). A missing section or key gives the empty text.
class CLangIni {
  public:
    void SetPath(std::string path) { path_ = std::move(path); }
    // Files that are not valid UTF-8 are read in this legacy code page (iconv name).
    void SetLegacyCodePage(std::string codePage) { codePage_ = std::move(codePage); }
    // Reads the whole file; earlier content stays and is extended.
    bool Load();
    // Reads text as if it were the file's content.
    void LoadText(std::string text);
    // Safe from worker threads once loading is done.
    std::string GetText(const std::string& section, const std::string& key) const;
    std::string LastError() const;

  private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    Section& SectionNamed(const std::string& name);

    std::string path_;
    std::string codePage_ = "CP1252";
    void SetLastError(std::string text) const;

    mutable std::mutex errorMutex_;  // lookups run on worker threads too
    mutable std::string lastError_;
    std::vector<Section> sections_;
};

// The legacy code page of a language file, for files that are not UTF-8.
std::string LegacyCodePageFor(const std::string& languageFile);

}  // namespace vistrel
