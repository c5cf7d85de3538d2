#pragma once
// Column values that stay off the command line (where every user sees them in the process
// list and the shell keeps them in its history): read from a file or from standard input.
#include <string>

namespace velmora::cli {

// The contents of the file at `path` as one value: the whole file with one line end at its
// end removed. A UsageError naming `option` when it cannot be read or is larger than 64 KiB.
std::string ValueFromFile(const std::string& option, const std::string& path);

// The first line of standard input, without its line end. On a terminal it asks for it on
// standard error and the typing is not shown. A UsageError when standard input is empty.
std::string PasswordFromStdin();

} // namespace velmora::cli
