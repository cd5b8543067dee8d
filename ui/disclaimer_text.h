#pragma once

#include <string>

namespace vocarra {

// The first-run agreement, four paragraphs separated by empty lines.
std::string disclaimer_text();

}  // namespace vocarra
