/*
 * Reads a language file into ordered sections of key/value pairs and answers lookups by exact
 * section and key. LoadText drops a UTF-8 byte-order mark, converts text that fails the UTF-8
 * check from the legacy code page through iconv, and then splits the lines into headers and
 * entries; Load feeds it a whole file. Failed lookups leave their reason in a mutex-guarded text,
 * so const GetText calls can run on several threads.
 */
#include "frontend/lang_ini.h"

#include <iconv.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

namespace vistrel {

namespace {

bool IsValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the number of continuation bytes, from 0 to 3; a lead of
        // the form 10xxxxxx or 11111xxx fails at once.
        const int extra = c < 0x80             ? 0
                          : (c & 0xE0) == 0xC0 ? 1
                          : (c & 0xF0) == 0xE0 ? 2
                          : (c & 0xF8) == 0xF0 ? 3
                                               : -1;
        // The bytes left from i, lead included, must exceed extra: a lone 0xC3 as the last byte
        // leaves 1, which is not more than 1, so the text fails.
        if (extra < 0 || text.size() - i <= static_cast<size_t>(extra)) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

std::string ToUtf8(const std::string& text, const std::string& codePage) {
    iconv_t cd = iconv_open("UTF-8", codePage.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // If iconv does not know the code page, the text is kept exactly as it was read.
        return text;
    }
    // The buffer holds four output bytes per input byte plus four; the unused tail is cut off
    // before returning.
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            // A byte the code page lacks: keep it visible rather than drop the line.
            if (outLeft == 0) {
                break;
            }
            *outPtr++ = '?';
            --outLeft;
            // Only the one byte that iconv stopped at is skipped, so conversion resumes right
            // after it.
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

// A missing section is appended, so sections keep the order in which they first appear.
CLangIni::Section& CLangIni::SectionNamed(const std::string& name) {
    auto it = std::find_if(sections_.begin(), sections_.end(),
                           [&](const Section& s) { return s.name == name; });
    if (it == sections_.end()) {
        sections_.push_back(Section{name, {}});
        return sections_.back();
    }
    return *it;
}

bool CLangIni::Load() {
    std::ifstream file(path_, std::ios::binary);
    if (!file) {
        SetLastError("Unable to open file: \"" + path_ + "\"!!");
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    LoadText(std::move(text));
    return true;
}

void CLangIni::LoadText(std::string text) {
    // The byte-order mark is removed before the UTF-8 check so it never becomes part of the first
    // line.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        text.erase(0, 3);
    }
    if (!IsValidUtf8(text)) {
        text = ToUtf8(text, codePage_);
    }
    std::string current;
    size_t start = 0;
    // Lines are read whole, whatever their length.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            // Every leading '[' and trailing ']' is stripped, so "[[Message]]" names Message,
            // while in "[]" last comes before first and the name is empty.
            const size_t first = line.find_first_not_of('[');
            const size_t last = line.find_last_not_of(']');
            current = first == std::string::npos || last < first
                          ? std::string()
                          : line.substr(first, last - first + 1);
            SectionNamed(current);
            continue;
        }
        // A line without '=' becomes a key with an empty value. Lines before any header go to the
        // section with the empty name.
        const size_t equals = line.find('=');
        const std::string key = line.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        auto& entries = SectionNamed(current).entries;
        auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const auto& e) { return e.first == key; });
        // A repeated key keeps its first position but takes the later value.
        if (entry == entries.end()) {
            entries.emplace_back(key, value);
        } else {
            entry->second = value;
        }
    }
}

// The section is checked before the key. Either failure returns the empty text and records its
// reason for LastError.
std::string CLangIni::GetText(const std::string& section, const std::string& key) const {
    const auto s = std::find_if(sections_.begin(), sections_.end(),
                                [&](const Section& x) { return x.name == section; });
    if (s == sections_.end()) {
        SetLastError("Unable to locate specified key: [" + section + "]");
        return {};
    }
    const auto e = std::find_if(s->entries.begin(), s->entries.end(),
                                [&](const auto& x) { return x.first == key; });
    if (e == s->entries.end()) {
        SetLastError("Unable to locate specified value: " + key + ".");
        return {};
    }
    return e->second;
}

std::string CLangIni::LastError() const {
    std::lock_guard lock(errorMutex_);
    return lastError_;
}

void CLangIni::SetLastError(std::string text) const {
    std::lock_guard lock(errorMutex_);
    lastError_ = std::move(text);
}

std::string LegacyCodePageFor(const std::string& languageFile) {
    static const std::map<std::string, std::string> kCodePages = {
        {"chinese_traditional.ini", "BIG5"},
        {"japanese.ini", "SHIFT_JIS"},
        {"korean.ini", "CP949"},
        {"turkish.ini", "CP1254"},
    };
    const auto it = kCodePages.find(languageFile);
    return it == kCodePages.end() ? "CP1252" : it->second;
}

}  // namespace vistrel
