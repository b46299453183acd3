/*
 * Builds the fake external API as three routes: the users page, one user's current-issue bets, and
 * the batch of many users' bets. All three check in the same order. A canned reply set for the
 * path wins first; then the X-API-ID and X-API-Key headers must match or the answer is 401; then a
 * built-in answer is sent. Kind chooses between the partner and bot shapes of the bet fields.
 * Canned replies are kept in replies_ under mu_, because the test thread sets them while handler
 * threads read them.
 */
#include "kit/fake_platform.h"

#include <cstdlib>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace vo28::testkit {

namespace {
using Json = nlohmann::ordered_json;

// Builds one bet order. Partner orders also carry game_code, game_class and play_item_rate. The
// amount goes in as a string, so the JSON holds it as a string.
Json order(int id, const std::string& issue, const std::string& amount, bool partner) {
  Json o = {{"id", id}, {"issue_nbr", issue}};
  if (partner) {
    o["game_code"] = "VO28";
    o["game_type"] = "PC28";
    o["game_class"] = "大小单双";
    o["play_type"] = "大小";
    o["play_subtype"] = "大";
    o["play_path"] = "大小/大";
    o["play_item_rate"] = "1.98";
  } else {
    o["game_type"] = "PC28";
    o["play_type"] = "大小";
    o["play_subtype"] = "大";
    o["play_path"] = "大小/大";
  }
  o["bet_amount"] = amount;
  o["created_at"] = "2026-01-02 03:04:05";
  return o;
}
}  // namespace

FakePlatform::FakePlatform(Kind kind, std::string api_id, std::string api_key)
    : kind_(kind), id_(std::move(api_id)), key_(std::move(api_key)) {
  const bool partner = kind_ == Kind::Partner;
  // On a mismatch it writes the 401 answer itself, so the route only has to return.
  auto authorised = [this](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("X-API-ID") == id_ && req.get_header_value("X-API-Key") == key_) return true;
    res.status = 401;
    res.set_content(R"({"status":"error","msg":"unauthorized"})", "application/json");
    return false;
  };

  Get(kUsersPath, [this, authorised](const httplib::Request& req, httplib::Response& res) {
    // The canned reply is checked before authorisation, so it is served even to a request without
    // the API headers.
    if (canned(req.path, &res) || !authorised(req, res)) return;
    // atol gives 0 for a missing or non-numeric value, so page and page_size echo back as 0 in
    // that case. page=3 echoes "page":3.
    long page = std::atol(req.get_param_value("page").c_str());
    long size = std::atol(req.get_param_value("page_size").c_str());
    Json list = Json::array();
    // Always two users whatever page is asked: ids 1 and 2, user_id 100 and 101, tg_user_id 7000
    // and 7001, with a total of 2.
    for (int i = 0; i < 2; ++i) {
      list.push_back({{"id", i + 1}, {"user_id", 100 + i}, {"bot_id", std::atol(req.get_param_value("bot_id").c_str())},
                      {"tg_user_id", 7000 + i}, {"tg_chat_id", 0}, {"username", "user" + std::to_string(i)},
                      {"full_name", "用户" + std::to_string(i)}, {"status", "active"}, {"internal_user", 0},
                      {"usdt_balance", "12.50"}, {"blocked", 0}, {"created_at", "2026-01-01 00:00:00"}});
    }
    Json reply = {{"status", "ok"}, {"list", list}, {"total", 2}, {"page", page}, {"page_size", size}, {"msg", ""}};
    res.set_content(reply.dump(), "application/json");
  });

  Get(kBetsPath, [this, authorised, partner](const httplib::Request& req, httplib::Response& res) {
    if (canned(req.path, &res) || !authorised(req, res)) return;
    // A partner reply always has bot_id 0, while a bot reply echoes the bot_id parameter.
    Json reply = {{"status", "ok"}, {"bot_id", partner ? 0 : std::atol(req.get_param_value("bot_id").c_str())}};
    if (partner) {
      reply["user_id"] = std::atol(req.get_param_value("user_id").c_str());
      reply["account"] = req.get_param_value("account");
    } else {
      reply["tg_bot_user"] = 55;
      reply["tg_user_id"] = std::atol(req.get_param_value("tg_user_id").c_str());
    }
    reply["issue_nbr"] = "3300123";
    reply["order_count"] = 1;
    // One order with id 9 and amount "20.00" in issue 3300123.
    reply["bet_orders"] = Json::array({order(9, "3300123", "20.00", partner)});
    reply["msg"] = "";
    res.set_content(reply.dump(), "application/json");
  });

  Post(kBatchPath, [this, authorised, partner](const httplib::Request& req, httplib::Response& res) {
    if (canned(req.path, &res) || !authorised(req, res)) return;
    // Parsing does not throw: a malformed body leaves results empty and the reply's bot_id at 0.
    Json body = Json::parse(req.body, nullptr, false);
    Json results = Json::array();
    if (body.is_object() && body.contains("users") && body["users"].is_array()) {
      // Order ids run 1, 2, … across users in the order of the posted array. Three users get
      // orders 1, 2 and 3.
      int n = 0;
      for (const auto& u : body["users"]) {
        Json r = {{"status", "ok"}};
        if (partner) {
          r["user_id"] = u.value("user_id", 0);
          r["account"] = u.value("account", "");
        } else {
          // The bot form reads tg_bot_user_id from the posted user and echoes it back as
          // tg_bot_user. A missing field becomes 0.
          r["tg_bot_user"] = u.value("tg_bot_user_id", 0);
          r["tg_user_id"] = u.value("tg_user_id", 0);
        }
        r["order_count"] = 1;
        r["bet_orders"] = Json::array({order(++n, "3300123", "5", partner)});
        results.push_back(r);
      }
    }
    // user_count is the number of results, so two posted users give 2 and a malformed body gives
    // 0.
    Json reply = {{"status", "ok"}, {"bot_id", body.is_object() ? body.value("bot_id", 0) : 0},
                  {"issue_nbr", "3300123"}, {"user_count", results.size()}, {"results", results}, {"msg", ""}};
    res.set_content(reply.dump(), "application/json");
  });

  Start();
}

void FakePlatform::SetReply(const std::string& path, std::string body, int status) {
  std::lock_guard lk(mu_);
  // The empty location makes canned() write the body rather than a redirect.
  replies_[path] = Canned{std::move(body), status, {}};
}

void FakePlatform::SetRedirect(const std::string& path, std::string location) {
  std::lock_guard lk(mu_);
  // The non-empty location is what makes canned() take the redirect branch. The body stays empty.
  replies_[path] = Canned{{}, 302, std::move(location)};
}

// The response is passed as void* so the header does not need httplib's types; it is cast back
// here.
bool FakePlatform::canned(const std::string& path, void* r) {
  auto& res = *static_cast<httplib::Response*>(r);
  std::lock_guard lk(mu_);
  auto it = replies_.find(path);
  if (it == replies_.end()) return false;
  res.status = it->second.status;
  if (!it->second.location.empty()) {
    // A redirect sets only the status and Location header, with no body.
    res.set_header("Location", it->second.location);
    return true;
  }
  res.set_content(it->second.body, "application/json");
  return true;
}

// Stops first, because the handlers use replies_ and mu_, which go away before the base destructor
// runs.
FakePlatform::~FakePlatform() { Stop(); }

}  // namespace vo28::testkit
