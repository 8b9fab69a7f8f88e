#pragma once

// Reading a fleet file's JSON objects key by key, with complaints that name
// the key and say what it takes.

#include <nlohmann/json.hpp>

#include <arpa/inet.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "discovery/kdsp_packet.h"

namespace vistrel::camsim {

inline std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// A value as the complaint shows it: short ones whole, others by their kind.
inline std::string Shown(const nlohmann::json& value) {
    if (value.is_primitive()) {
        const std::string text = value.dump();
        if (text.size() <= 40) {
            return text;
        }
    }
    if (value.is_structured()) {
        return std::string("an ") + value.type_name();  // object, array
    }
    return std::string("a long ") + value.type_name();
}

// Reads the keys of one JSON object; every complaint names the key and says
// what it takes. A key that is absent keeps the value given.
class Fields {
  public:
    Fields(const nlohmann::json& object, std::string& error) : object_(object), error_(error) {}

    bool Unknown(const std::set<std::string, std::less<>>& known) {
        for (const auto& item : object_.items()) {
            if (known.count(item.key()) == 0) {
                error_ =
                    "unknown key " + Quoted(item.key()) + " (vistrel-camsim --help lists the keys)";
                return false;
            }
        }
        return true;
    }

    bool Bool(const char* key, bool& out) {
        const nlohmann::json* value = Find(key);
        if (value == nullptr) {
            return true;
        }
        if (!value->is_boolean()) {
            return Fail(key, "true or false", *value);
        }
        out = value->get<bool>();
        return true;
    }

    bool Text(const char* key, std::string& out, size_t maxSize = std::string::npos) {
        const nlohmann::json* value = Find(key);
        if (value == nullptr) {
            return true;
        }
        if (!value->is_string()) {
            return Fail(key, "a text in quotes", *value);
        }
        const auto& text = value->get_ref<const std::string&>();
        if (text.size() > maxSize) {
            error_ = Quoted(key) + " has at most " + std::to_string(maxSize) + " characters, not " +
                     std::to_string(text.size());
            return false;
        }
        out = text;
        return true;
    }

    // A text that fits a record field of N bytes.
    template <size_t N>
    bool Field(const char* key, char (&field)[N], std::string_view fallback = {}) {
        std::string text(fallback);
        if (!Text(key, text, N)) {
            return false;
        }
        SetFieldText(field, text);
        return true;
    }

    // One character, or none for a zero byte.
    bool Letter(const char* key, char& out) {
        std::string text(1, out);
        if (!Text(key, text)) {
            return false;
        }
        if (text.size() > 1) {
            return Fail(key, "one character", *Find(key));
        }
        out = text.empty() ? '\0' : text[0];
        return true;
    }

    template <typename T>
    // what: the values it takes, when "a whole number from low to high" says too little.
    bool Integer(const char* key, T& out, int64_t low, int64_t high, const char* what = nullptr) {
        const nlohmann::json* value = Find(key);
        if (value == nullptr) {
            return true;
        }
        const bool fits = value->is_number_integer() &&
                          (value->is_number_unsigned()
                               ? value->get<uint64_t>() <= static_cast<uint64_t>(high)
                               : value->get<int64_t>() >= low && value->get<int64_t>() <= high);
        if (!fits) {
            return Fail(
                key,
                what ? std::string(what)
                     : "a whole number from " + std::to_string(low) + " to " + std::to_string(high),
                *value);
        }
        out = static_cast<T>(value->get<int64_t>());
        return true;
    }

    bool Share(const char* key, double& out) {
        const nlohmann::json* value = Find(key);
        if (value == nullptr) {
            return true;
        }
        if (!value->is_number() || value->get<double>() < 0.0 || value->get<double>() > 1.0) {
            return Fail(key, "a share from 0 to 1", *value);
        }
        out = value->get<double>();
        return true;
    }

    bool Ipv4(const char* key, uint32_t& out) {
        const nlohmann::json* value = Find(key);
        if (value == nullptr) {
            return true;
        }
        in_addr addr{};
        if (!value->is_string() ||
            inet_pton(AF_INET, value->get_ref<const std::string&>().c_str(), &addr) != 1) {
            return Fail(key, "an IPv4 address such as \"10.20.0.1\"", *value);
        }
        out = addr.s_addr;
        return true;
    }

    bool Fail(const char* key, const std::string& takes, const nlohmann::json& value) {
        error_ = Quoted(key) + " takes " + takes + ", not " + Shown(value);
        return false;
    }

  private:
    const nlohmann::json* Find(const char* key) const {
        const auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }

    const nlohmann::json& object_;
    std::string& error_;
};

}  // namespace vistrel::camsim
