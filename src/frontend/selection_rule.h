#pragma once

#include <cstddef>
#include <string_view>

#include "frontend/app_texts.h"
#include "frontend/lang_ini.h"
#include "frontend/prompter.h"

namespace vistrel {

// The first check of every command on the selected cameras: shows why the
// command cannot go on and returns true, or returns false and shows nothing.
bool RefuseSelection(const CLangIni& lang, IPrompter& prompter, bool clientStarted, size_t selected,
                     std::string_view tooManyKey = kTooManySelectedKey);

}  // namespace vistrel
