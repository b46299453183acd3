/*
 * Converts between instants and calendar readings in Beijing time or in the machine's local zone.
 * Zone::Load reads a TZif file into transition times, a type index for each transition and a table
 * of offset types. OffsetAt binary-searches those transitions, and ToCivil and FromCivil are built
 * on it. Beijing loads its zone once and keeps it. Now reads a global TimeSource that can be
 * swapped out. ParseDBTime accepts RFC 3339 or the stored Beijing form and yields the zero Time
 * for anything else.
 */
#include "clock/clock.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "re2/re2.h"

namespace vo28::clock {

using namespace std::chrono;

namespace {

// Counts days since 1970-01-01 in the proleptic Gregorian calendar: (1970, 1, 2) gives 1.
std::int64_t daysFromCivil(int y, int m, int d) {
  return sys_days(year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}).time_since_epoch().count();
}

Civil civilFromUnix(std::int64_t sec, std::int64_t nanos, int offset) {
  Civil c;
  std::int64_t local = sec + offset;
  // Floor division puts negative local seconds on the day before: local -1 gives days -1 and rem
  // 86399, which is 1969-12-31 23:59:59.
  std::int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
  std::int64_t rem = local - days * 86400;
  year_month_day ymd{sys_days{std::chrono::days{days}}};
  c.year = static_cast<int>(ymd.year());
  c.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  c.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>(rem % 3600 / 60);
  c.second = static_cast<int>(rem % 60);
  c.nanos = nanos;
  c.weekday = static_cast<int>(weekday{sys_days{std::chrono::days{days}}}.c_encoding());
  c.offset_sec = offset;
  return c;
}

// Reads n bytes as a big-endian number. With n == 4 the value is sign-extended from 32 bits, so FF
// FF FF FF gives -1.
std::int64_t be64(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  if (n == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return static_cast<std::int64_t>(v);
}

// Null means SystemTime(); the pointer is stored and loaded atomically.
std::atomic<TimeSource*> g_source{nullptr};

std::string fmtCivil(const Civil& c, bool date, bool time) {
  // 32 bytes hold the 19-character date and time for four-digit years.
  char buf[32];
  if (date && time) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
  } else if (date) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
  } else {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", c.hour, c.minute, c.second);
  }
  return buf;
}

}  // namespace

Zone Zone::Fixed(std::string name, int offset_sec) {
  Zone z;
  z.name_ = name;
  // There is one type and no transitions, so typeIndexAt always picks this offset.
  z.types_.push_back(Type{offset_sec, std::move(name)});
  return z;
}

std::optional<Zone> Zone::Load(const std::string& name, const std::vector<std::string>& dirs_in) {
  std::vector<std::string> dirs = dirs_in;
  // $ZONEINFO and the usual folders are searched only when the caller names no folders.
  if (dirs.empty()) {
    if (const char* zi = std::getenv("ZONEINFO"); zi && *zi) dirs.emplace_back(zi);
    dirs.insert(dirs.end(), {"/usr/share/zoneinfo", "/usr/share/lib/zoneinfo", "/usr/lib/locale/TZ"});
  }
  // Names that are empty, contain "..", or start with '/' are refused, so the lookup stays inside
  // the searched folders.
  if (name.empty() || name.find("..") != std::string::npos || name[0] == '/') return std::nullopt;
  for (const auto& dir : dirs) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    if (!in) continue;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t size = data.size();
    // Parses one TZif data block at off. tsize is the byte width of the transition times: 4 in the
    // first block, 8 in the second. The header is 44 bytes, with six 4-byte counts starting at
    // byte 20.
    auto parse = [&](std::size_t off, int tsize, Zone& z, std::size_t* next) -> bool {
      if (off + 44 > size || std::memcmp(p + off, "TZif", 4) != 0) return false;
      auto cnt = [&](int i) { return static_cast<std::size_t>(be64(p + off + 20 + 4 * i, 4)); };
      std::size_t isut = cnt(0), isstd = cnt(1), leap = cnt(2), timecnt = cnt(3), typecnt = cnt(4), charcnt = cnt(5);
      std::size_t q = off + 44;
      // need is the size of the whole data block after the header. The block must fit in the file
      // and have at least one type.
      std::size_t need = timecnt * tsize + timecnt + typecnt * 6 + charcnt + leap * (tsize + 4) + isstd + isut;
      if (q + need > size || typecnt == 0) return false;
      z.at_.clear();
      z.idx_.clear();
      z.types_.clear();
      for (std::size_t i = 0; i < timecnt; ++i) z.at_.push_back(be64(p + q + i * tsize, tsize));
      q += timecnt * tsize;
      for (std::size_t i = 0; i < timecnt; ++i) {
        // A transition whose type index is past the type table rejects the whole block.
        if (p[q + i] >= typecnt) return false;
        z.idx_.push_back(p[q + i]);
      }
      q += timecnt;
      std::size_t abbr_off = q + typecnt * 6;
      for (std::size_t i = 0; i < typecnt; ++i) {
        Type t;
        // Each type entry takes 6 bytes: a 4-byte UTC offset, a flag byte and the index of its
        // abbreviation.
        t.offset = static_cast<int>(be64(p + q + i * 6, 4));
        std::size_t ai = p[q + i * 6 + 5];
        if (ai < charcnt) t.abbrev = std::string(reinterpret_cast<const char*>(p + abbr_off + ai));
        z.types_.push_back(t);
      }
      // q now sits past the transitions and their indexes, so this works out to off + 44 + need:
      // the end of the block, where the next header starts.
      if (next) *next = q + need - timecnt * tsize - timecnt;
      return true;
    };
    Zone z;
    z.name_ = name;
    std::size_t next = 0;
    // A file that fails to parse sends the search on to the next folder.
    if (!parse(0, 4, z, &next)) continue;
    // A version byte of '2' or higher means a 64-bit block follows. It replaces the first block
    // only if it parses; otherwise the first block is kept.
    if (size > 4 && p[4] >= '2') {
      Zone z2;
      z2.name_ = name;
      if (parse(next, 8, z2, nullptr)) z = std::move(z2);
    }
    return z;
  }
  return std::nullopt;
}

int Zone::typeIndexAt(std::int64_t unix_sec) const {
  if (at_.empty() || unix_sec < at_.front()) {
    // Before the first transition: the first standard-time type, as the zone database says.
    return 0;
  }
  // Finds the last transition at or before unix_sec, keeping at_[lo] <= unix_sec. For at_ = {100,
  // 200, 300} and 250, lo ends at 1.
  std::size_t lo = 0, hi = at_.size();
  while (hi - lo > 1) {
    std::size_t mid = (lo + hi) / 2;
    if (at_[mid] <= unix_sec) lo = mid; else hi = mid;
  }
  return idx_[lo];
}

int Zone::OffsetAt(std::int64_t unix_sec) const { return types_[static_cast<std::size_t>(typeIndexAt(unix_sec))].offset; }

std::string Zone::AbbrevAt(std::int64_t unix_sec) const {
  return types_[static_cast<std::size_t>(typeIndexAt(unix_sec))].abbrev;
}

Civil Zone::ToCivil(const Time& t) const {
  auto sec = t.Unix();
  // Because Unix() floors, nanos is never negative: half a second before 1970 gives sec -1 and
  // nanos 500000000.
  auto nanos = t.UnixNano() - sec * 1000000000LL;
  return civilFromUnix(sec, nanos, OffsetAt(sec));
}

Time Zone::FromCivil(int y, int mo, int d, int h, int mi, int s, std::int64_t nanos) const {
  // The wall-clock reading is first counted as if it were UTC.
  std::int64_t local = daysFromCivil(y, mo, d) * 86400 + h * 3600LL + mi * 60LL + s;
  // Try the offset in force a day either side; the first that reads back right wins.
  for (std::int64_t probe : {local - 86400, local, local + 86400}) {
    int off = OffsetAt(probe);
    std::int64_t u = local - off;
    if (OffsetAt(u) == off) return Time::FromUnix(u, nanos);
  }
  // The fallback uses the offset in force at the naive instant.
  return Time::FromUnix(local - OffsetAt(local), nanos);
}

const Zone& Beijing() {
  // A function-local static is built once, even if the first calls come from several threads.
  static const Zone zone = [] {
    if (auto z = Zone::Load("Asia/Shanghai")) return *z;
    return Zone::Fixed("CST", 8 * 3600);
  }();
  return zone;
}

void SetTimeSource(TimeSource* ts) { g_source.store(ts); }

TimeSource& Source() {
  auto* ts = g_source.load();
  return ts ? *ts : SystemTime();
}

Time Now() { return Time::FromSys(Source().WallNow()); }

Civil InBeijing(const Time& t) { return Beijing().ToCivil(t); }

std::string FormatDateTime(const Time& t) {
  if (t.IsZero()) return "";
  return fmtCivil(InBeijing(t), true, true);
}

std::string FormatDate(const Time& t) {
  if (t.IsZero()) return "";
  return fmtCivil(InBeijing(t), true, false);
}

Time ParseDBTime(std::string_view text) {
  static const RE2 rfc3339(R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?(Z|[+-]\d{2}:\d{2}))");
  static const RE2 stored(R"((\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2}))");
  int y, mo, d, h, mi, s;
  std::string frac, zone;
  auto valid = [](int mo, int d, int h, int mi, int s, int y) {
    // A Time counts nanoseconds in 64 bits: years outside 1678-2261 cannot be held.
    if (y < 1678 || y > 2261) return false;
    if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59) return false;
    auto ymd = year{y} / month{static_cast<unsigned>(mo)} / day{static_cast<unsigned>(d)};
    return ymd.ok();
  };
  re2::StringPiece in(text.data(), text.size());
  if (RE2::FullMatch(in, rfc3339, &y, &mo, &d, &h, &mi, &s, &frac, &zone) && valid(mo, d, h, mi, s, y)) {
    std::int64_t nanos = 0;
    if (!frac.empty()) {
      // The fraction is cut or padded to 9 digits, so ".5" becomes 500000000 ns and digits past
      // the ninth are dropped.
      std::string digits = frac.substr(1);
      if (digits.size() > 9) digits.resize(9);
      while (digits.size() < 9) digits.push_back('0');
      nanos = std::atoll(digits.c_str());
    }
    int off = 0;
    if (zone != "Z") {
      // For "+08:00" this reads zh 8 and zm 0, giving off 28800; subtracting it from the local
      // reading gives UTC.
      int zh = std::atoi(zone.substr(1, 2).c_str()), zm = std::atoi(zone.substr(4, 2).c_str());
      if (zh > 23 || zm > 59) return Time{};
      off = (zh * 3600 + zm * 60) * (zone[0] == '-' ? -1 : 1);
    }
    std::int64_t local = daysFromCivil(y, mo, d) * 86400 + h * 3600LL + mi * 60LL + s;
    return Time::FromUnix(local - off, nanos);
  }
  if (RE2::FullMatch(in, stored, &y, &mo, &d, &h, &mi, &s) && valid(mo, d, h, mi, s, y)) {
    // The stored form has no zone, so it is read as Beijing wall-clock time.
    return Beijing().FromCivil(y, mo, d, h, mi, s);
  }
  return Time{};
}

Civil LocalCivil(const Time& t) {
  std::time_t sec = static_cast<std::time_t>(t.Unix());
  std::tm tm{};
  // Uses the process's own time zone; tm_gmtoff gives the offset that was in force.
  localtime_r(&sec, &tm);
  Civil c;
  c.year = tm.tm_year + 1900;
  c.month = tm.tm_mon + 1;
  c.day = tm.tm_mday;
  c.hour = tm.tm_hour;
  c.minute = tm.tm_min;
  c.second = tm.tm_sec;
  c.weekday = tm.tm_wday;
  c.offset_sec = static_cast<int>(tm.tm_gmtoff);
  c.nanos = t.UnixNano() - t.Unix() * 1000000000LL;
  return c;
}

std::string LocalDateTime(const Time& t) { return fmtCivil(LocalCivil(t), true, true); }
std::string LocalDate(const Time& t) { return fmtCivil(LocalCivil(t), true, false); }
std::string LocalTimeOfDay(const Time& t) { return fmtCivil(LocalCivil(t), false, true); }

}  // namespace vo28::clock
