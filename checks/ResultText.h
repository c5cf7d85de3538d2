#pragma once
// Result texts: server text is cleaned with CleanText (foundation/CleanText.h) before it
// becomes part of a result.
#include "foundation/CleanText.h"

#include <string>
#include <string_view>

namespace velmora {

// "[" + host + ":" + port, the head of every check's result.
std::string Target(std::string_view host, std::string_view port);

} // namespace velmora
