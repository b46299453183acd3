// The display time of a draw: "MM-DD HH:MM" in Beijing time when the source's text is a
// date and time we can read, else the source's text (shortened when it looks like one).

#include <chrono>

#include "clock/clock.h"
#include "core/format.h"
#include "siterows/lotteryresult.h"

namespace vo28::siterows::lotteryresult::detail {

namespace {

struct Stamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int64_t nanos = 0;
  bool zoned = false;  // an RFC 3339 offset follows
  int offsetSec = 0;
};

bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

bool validCivil(const Stamp& t) {
  using namespace std::chrono;
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23 || t.minute > 59 || t.second > 59) return false;
  return (year{t.year} / month{static_cast<unsigned>(t.month)} / day{static_cast<unsigned>(t.day)}).ok();
}

// "YYYY-MM-DD hh:mm:ss[.frac]" or with T in place of the blank; with `zoned` allowed, an
// RFC 3339 offset (Z or +hh:mm) may follow a T form.
std::optional<Stamp> readStamp(std::string_view s) {
  Stamp t;
  if (!digits(s, 0, 4, t.year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, t.month) || s[7] != '-' ||
      !digits(s, 8, 2, t.day) || (s[10] != ' ' && s[10] != 'T') || !digits(s, 11, 2, t.hour) || s[13] != ':' ||
      !digits(s, 14, 2, t.minute) || s[16] != ':' || !digits(s, 17, 2, t.second)) {
    return std::nullopt;
  }
  std::size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    std::size_t start = ++i;
    std::int64_t scale = 100000000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      t.nanos += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  if (i < s.size()) {
    if (s[10] != 'T') return std::nullopt;
    t.zoned = true;
    if (s[i] == 'Z' && i + 1 == s.size()) {
      t.offsetSec = 0;
    } else {
      int zh = 0, zm = 0;
      if (i + 6 != s.size() || (s[i] != '+' && s[i] != '-') || !digits(s, i + 1, 2, zh) || s[i + 3] != ':' ||
          !digits(s, i + 4, 2, zm) || zh > 23 || zm > 59) {
        return std::nullopt;
      }
      t.offsetSec = (zh * 3600 + zm * 60) * (s[i] == '-' ? -1 : 1);
    }
  }
  if (!validCivil(t)) return std::nullopt;
  return t;
}

// Some sites write the hour without its leading zero ("2024-05-06 7:08:09"). Such a text
// is read with the zero put back; cutting it by byte positions would split the fields.
std::optional<Stamp> readStampLenient(std::string_view s) {
  if (auto t = readStamp(s)) return t;
  if (s.size() >= 18 && (s[10] == ' ' || s[10] == 'T') && s[11] >= '0' && s[11] <= '9' && s[12] == ':') {
    std::string padded(s.substr(0, 11));
    padded += '0';
    padded += s.substr(11);
    return readStamp(padded);
  }
  return std::nullopt;
}

std::string two(int v) { return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)}; }

}  // namespace

std::string formatDrawTime(std::string_view text) {
  std::string_view s = TrimSpace(text);
  if (s.empty()) return "--";
  if (auto t = readStampLenient(s)) {
    // Worked in seconds: the years 0000-9999 of the source lie outside what a clock::Time
    // (nanoseconds in 64 bits) can hold.
    using namespace std::chrono;
    const clock::Zone& bj = clock::Beijing();
    auto date = sys_days{year{t->year} / month{static_cast<unsigned>(t->month)} / day{static_cast<unsigned>(t->day)}};
    std::int64_t wall = date.time_since_epoch().count() * 86400LL + t->hour * 3600LL + t->minute * 60LL + t->second;
    std::int64_t unix = 0;
    if (t->zoned) {
      unix = wall - t->offsetSec;
    } else {
      // A Beijing wall-clock reading: the offset in force at that reading.
      int off = bj.OffsetAt(wall);
      if (int at = bj.OffsetAt(wall - off); at != off) off = at;
      unix = wall - off;
    }
    std::int64_t shown = unix + bj.OffsetAt(unix);
    std::int64_t dayNo = shown >= 0 ? shown / 86400 : -((-shown + 86399) / 86400);
    std::int64_t secOfDay = shown - dayNo * 86400;
    year_month_day ymd{sys_days{days{dayNo}}};
    return two(static_cast<int>(static_cast<unsigned>(ymd.month()))) + "-" + two(static_cast<int>(static_cast<unsigned>(ymd.day()))) +
           " " + two(static_cast<int>(secOfDay / 3600)) + ":" + two(static_cast<int>(secOfDay / 60 % 60));
  }
  if (s.size() < 16) return std::string(s);
  if ((s[4] == '-' || s[4] == '/') && s[7] == s[4] && s[10] == ' ') {
    return std::string(s.substr(5, 5)) + " " + std::string(s.substr(11, 5));
  }
  return std::string(s);
}

}  // namespace vo28::siterows::lotteryresult::detail
