#pragma once
// How the programs create and open their own files in the application directory (settings,
// logs, the lock, the result spool, the engine's cache).
//
// The mode of a new file follows its directory. A set-group-id directory is an installation
// shared by the daemon's user and the members of its group: every file there is 0660, so a
// console run by a group member can write the logs the daemon began and replay its spool,
// and the other way round. Elsewhere a file is its owner's: 0600, or 0640 for a log. A file
// is never opened through a symbolic link, and anything but a regular file is refused, so a
// link or a FIFO planted at one of these paths neither redirects a write nor blocks.
#include <string>
#include <string_view>
#include <sys/types.h>

namespace velmora {

enum class FileKind {
    Private, // may hold secrets (settings, spool, cache) or only matters to the programs
    Log,     // text for administrators
};

// The mode a file created in `dir` gets.
mode_t NewFileMode(const std::string& dir, FileKind kind);
// The same for a file at `path`, in the directory that path names.
mode_t NewFileModeFor(const std::string& path, FileKind kind);

// open(2) for the programs' own files: `flags` as for open (O_RDONLY, O_WRONLY or O_RDWR,
// with O_CREAT, O_APPEND, O_TRUNC as needed); O_NOFOLLOW and O_CLOEXEC are added. A file
// created here gets NewFileMode whatever the umask; an existing file of this user whose mode
// differs from it is brought to it. Returns the descriptor, or -1 with errno set (ELOOP for a
// link, EINVAL for a path that is no regular file).
int OpenAppFile(const std::string& path, int flags, FileKind kind);

// The whole content of `path`, opened as OpenAppFile does. False when it cannot be read.
bool ReadAppFile(const std::string& path, std::string& bytes);

// Replaces `path` whole: the bytes go to a new file beside it (a name of its own, created
// exclusively), are flushed to the disk and renamed over `path`, so a reader sees the old
// content or the new one, and a link at `path` is replaced rather than followed. `mode` is
// the new file's mode. False with `error` (the text of the failure).
bool ReplaceAppFile(const std::string& path, std::string_view bytes, mode_t mode,
                    std::string& error);

// Creates the directory `dir` with its missing parents: 0700, or 02770 inside a
// set-group-id directory. True when `dir` is a directory afterwards.
bool MakeAppDir(const std::string& dir);

} // namespace velmora
