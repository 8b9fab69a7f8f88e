#pragma once

#include <QString>
#include <string>

namespace vistrel {

// Texts of the core library (UTF-8) as Qt strings.
inline QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace vistrel
