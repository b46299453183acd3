#pragma once
// Where the program keeps its files, and file helpers that create folders 0700 and
// files 0600 (data and logs are private to the operator's user account).

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vo28::platform {

// The fixed configuration folder: C:\VO28 on Windows, $HOME/VO28 elsewhere.
std::filesystem::path ConfigDir();
// The per-user folder for the program's own private files (the data-protection key):
// %APPDATA%\VO28 on Windows, $XDG_CONFIG_HOME/vo28 or $HOME/.config/vo28 elsewhere.
std::filesystem::path UserKeyDir();
// The system's temporary directory.
std::filesystem::path TempDir();
// The path this process was started as (argv[0]), recorded by SetProgramPath.
void SetProgramPath(std::string path);
const std::string& ProgramPath();

// Creates the folder and its parents (new folders 0700).
Error MakeDirs(const std::filesystem::path& dir);
// Writes `data` to `path`, replacing it whole or not at all (a temporary file in the same
// folder, synced, then renamed over it); the file is 0600. A symbolic link at `path` is
// refused, never followed.
Error WriteFile(const std::filesystem::path& path, std::string_view data);
// Reads a whole file.
Result<std::string> ReadFile(const std::filesystem::path& path);
// Opens `path` for appending (created 0600 when missing); returns a file descriptor.
Result<int> OpenAppend(const std::filesystem::path& path);

// The text of the last OS error (errno) in the system's words.
std::string LastOSError();

}  // namespace vo28::platform
