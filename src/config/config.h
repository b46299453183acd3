#pragma once
// config.ini: the start-up settings, read once at start and rewritten from a fixed template.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vo28::config {

struct Config {
  std::string Mode;             // mode: "debug" turns on the console echo
  std::string DataDir;          // data_dir: app.db, logs and data files
  std::string WindowTitleMain;  // window_title_main
  std::string LogoPath;         // logo_path: relative to the configuration folder unless absolute
  long long MainWindowWidth = 0;   // main_window_width
  long long MainWindowHeight = 0;  // main_window_height

  bool operator==(const Config&) const = default;
};

// The default data directory: the configuration folder itself.
std::string DefaultDataDir();
Config Defaults();

Result<Config> LoadOrCreate(const std::filesystem::path& path);
Error Save(const std::filesystem::path& path, const Config& cfg);
std::string ResolveLogoPath(const std::filesystem::path& folder, std::string_view logo_path);

Config parseINI(std::string_view text);
// The text Save writes: a fixed template with the values of `cfg`.
std::string formatINI(const Config& cfg);
void fillZero(Config& cfg);

// The built-in window logo (a PNG image).
std::string_view BuiltinLogoPNG();

}  // namespace vo28::config
