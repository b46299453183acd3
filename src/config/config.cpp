/*
 * Reads and writes the start-up settings as plain key=value lines. LoadOrCreate makes the folder
 * and writes the built-in logo if logo.png is missing. When the settings file is missing or blank,
 * it writes the defaults and returns them. Otherwise it parses the file and fills any empty field
 * with its default. parseINI skips comment lines, lines without a key and unknown keys.
 */
#include "config/config.h"

#include <charconv>
#include <system_error>

#include "core/format.h"
#include "platform/paths.h"

namespace vo28::config {

namespace fs = std::filesystem;

std::string DefaultDataDir() { return platform::ConfigDir().string(); }

Config Defaults() {
  Config c;
  fillZero(c);
  return c;
}

void fillZero(Config& c) {
  // Only empty strings and zero sizes are replaced, so a value set in the file wins; a width of 0
  // in the file becomes 1280.
  if (c.Mode.empty()) c.Mode = "debug";
  if (c.DataDir.empty()) c.DataDir = DefaultDataDir();
  if (c.WindowTitleMain.empty()) c.WindowTitleMain = "VU28vadado";
  if (c.LogoPath.empty()) c.LogoPath = "logo.png";
  if (c.MainWindowWidth == 0) c.MainWindowWidth = 1280;
  if (c.MainWindowHeight == 0) c.MainWindowHeight = 800;
}

namespace {

// A decimal 64-bit number with at most one sign. from_chars reads a '-' of its own, so the
// digits are checked to start right after the sign: "--5" is no number, and neither is
// "--9223372036854775808" (its negation would not fit).
bool parseInt(std::string_view v, long long& out) {
  if (v.empty()) return false;
  const bool plus = v[0] == '+';
  const std::size_t first_digit = (plus || v[0] == '-') ? 1 : 0;
  if (first_digit >= v.size() || v[first_digit] < '0' || v[first_digit] > '9') return false;
  // "+12" skips its '+', which from_chars would refuse; "-12" keeps its '-' for from_chars to
  // read.
  const char* begin = v.data() + (plus ? 1 : 0);
  long long val = 0;
  auto r = std::from_chars(begin, v.data() + v.size(), val);
  // Trailing text such as "12px" fails, and out is left unchanged.
  if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return false;
  out = val;
  return true;
}

}  // namespace

Config parseINI(std::string_view text) {
  Config c;
  std::size_t pos = 0;
  // The <= lets the last line be read even without a newline; pos then moves past the end to stop
  // the loop.
  while (pos <= text.size()) {
    auto nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    line = TrimSpace(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    auto key = TrimSpace(line.substr(0, eq));
    auto val = TrimSpace(line.substr(eq + 1));
    // Keys are case-sensitive and a repeated key overwrites the earlier one; only the mode value
    // is lowercased.
    if (key == "mode") {
      c.Mode = ToLowerASCII(val);
    } else if (key == "data_dir") {
      c.DataDir = std::string(val);
    } else if (key == "window_title_main") {
      c.WindowTitleMain = std::string(val);
    } else if (key == "logo_path") {
      c.LogoPath = std::string(val);
    } else if (key == "main_window_width") {
      // A bad number leaves the field as it was, and fillZero replaces it later if that value is
      // still zero.
      parseInt(val, c.MainWindowWidth);
    } else if (key == "main_window_height") {
      parseInt(val, c.MainWindowHeight);
    }
  }
  return c;
}

Error Save(const fs::path& path, const Config& c) { return platform::WriteFile(path, formatINI(c)); }

// Writes the same keys parseINI reads, so the file reads back as written; values are written as
// they are, with no escaping.
std::string formatINI(const Config& c) {
  std::string out;
  out += "# VU28vadado 配置文件\n";
  out += "# 修改后重启生效\n";
  out += "\n";
  out += "mode=" + c.Mode + "\n";
  out += "data_dir=" + c.DataDir + "\n";
  out += "window_title_main=" + c.WindowTitleMain + "\n";
  out += "logo_path=" + c.LogoPath + "\n";
  out += "main_window_width=" + std::to_string(c.MainWindowWidth) + "\n";
  out += "main_window_height=" + std::to_string(c.MainWindowHeight) + "\n";
  return out;
}

Result<Config> LoadOrCreate(const fs::path& path) {
  fs::path folder = path.parent_path();
  // A bare file name puts the folder at the current directory.
  if (folder.empty()) folder = ".";
  if (auto e = platform::MakeDirs(folder)) return e;

  std::error_code ec;
  fs::path logo = folder / "logo.png";
  // symlink_status counts a link as present even when its target is gone, so such a link is not
  // overwritten.
  if (!fs::exists(fs::symlink_status(logo, ec))) {
    (void)platform::WriteFile(logo, BuiltinLogoPNG());  // a missing icon is not fatal
  }

  if (!fs::exists(fs::symlink_status(path, ec))) {
    Config c = Defaults();
    if (auto e = Save(path, c)) return e;
    return c;
  }
  auto text = platform::ReadFile(path);
  if (!text.ok()) return text.err;
  // A file holding only whitespace is treated like a missing one and is rewritten with the
  // defaults.
  if (TrimSpace(text.value).empty()) {
    Config c = Defaults();
    if (auto e = Save(path, c)) return e;
    return c;
  }
  Config c = parseINI(text.value);
  fillZero(c);
  return c;
}

std::string ResolveLogoPath(const fs::path& folder, std::string_view logo_path) {
  auto p = TrimSpace(logo_path);
  if (p.empty()) return "";
  fs::path lp{std::string(p)};
  if (lp.is_absolute()) return lp.string();
  // A relative path is joined to the folder and normalized: "img/../logo.png" becomes
  // folder/logo.png.
  return (folder / lp).lexically_normal().string();
}

}  // namespace vo28::config
