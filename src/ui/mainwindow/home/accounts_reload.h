#pragma once
// Pure pieces of the account table reload and of the start-up resume.
#include <optional>
#include <string>
#include <unordered_map>

#include "api/http_client.h"
#include "ui/account/table_model.h"
#include "ui/mainwindow/shell/account_store.h"

namespace vo28::ui::mainwindow {

// The table row of a stored account; `pause_reason` is its stored pause-reason value.
account::Row rowFromAccount(const AccountRecord& a, const std::string& pause_reason);
// "已连接" for a connected account with a session cookie; none otherwise.
std::optional<std::string> statusTextOf(const AccountRecord& a);
std::string pauseReasonKey(std::int64_t id);
// "<reason>@HH:MM" in Beijing time.
std::string pauseReasonValue(const std::string& reason);

// Where the resumed poller of a connected account talks to.
struct ResumeTarget {
  std::string Base, Referer, Origin, Handicap, LotteryType, CookieHeader;
};
std::string cookieHeaderOf(const AccountRecord& a);
// The log line of an account whose protected fields could not be read: the account and the
// field names, never a value. Empty when every field was read.
std::string unreadableFieldsLine(const AccountRecord& a);
// The account's member-site client: its proxy, browser cookie and browser user agent. With an
// unreadable proxy every request fails: the account never goes out without its proxy.
api::Client siteClient(const AccountRecord& a);
// None when the site URL lacks a scheme or a host.
std::optional<ResumeTarget> resumeTargetOf(const AccountRecord& a);

}  // namespace vo28::ui::mainwindow
