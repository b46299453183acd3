#include "api/ai_client.h"

#include <chrono>
#include <thread>

#include <curl/curl.h>

#include "api/agent_session.h"
#include "core/format.h"

namespace vo28::api {

namespace {

constexpr auto kResendDelay = std::chrono::milliseconds(600);

Result<std::string> baseOf(std::string_view base_url) {
  std::string base = trimBase(base_url);
  if (base.empty()) return Error::New("AI URL 不能为空");
  return base;
}

Request newRequest(std::string method, std::string url, std::string_view key) {
  Request req;
  req.method = std::move(method);
  req.url = std::move(url);
  req.header.Set("Accept", "application/json");
  std::string k(TrimSpace(key));
  if (!k.empty()) req.header.Set("Authorization", "Bearer " + k);
  return req;
}

}  // namespace

bool isBodyReadDeadline(const Error& err) {
  if (!err) return false;
  if (err.Is(ContextDeadlineExceeded())) return true;
  if (ToLowerASCII(err.message()).find("deadline exceeded") != std::string::npos) return true;
  // The transport reads the whole answer in one exchange: the client's overall limit running
  // out once the connection carries the answer is libcurl's transfer time-out ("... bytes
  // received"). Time-outs of the connect phase and of the wait for the headers are failures to
  // send and are not resent.
  if (auto* d = err.As<NetErrorDetail>()) {
    return d->kind == NetErrorDetail::Kind::Timeout && d->curl_code == CURLE_OPERATION_TIMEDOUT &&
           err.message().find("bytes received") != std::string::npos;
  }
  return false;
}

AIModelsResult FetchAIModels(const Client& c, const Context& ctx, std::string_view base_url, std::string_view key) {
  AIModelsResult out;
  auto base = baseOf(base_url);
  if (base.err) {
    out.err = base.err;
    return out;
  }
  std::string url = base.value + "/models";
  if (auto u = ParseURL(url); u.err) {
    out.err = u.err;
    return out;
  }
  auto r = c.Do(ctx, newRequest("GET", url, key));
  if (r.err) {
    out.err = r.err;
    return out;
  }
  out.body = r.value.body;
  out.resp = std::move(r.value);
  AIModelListResponse list;
  if (Error err = DecodeAIModelList(out.body, list)) {
    out.err = err;
    return out;
  }
  for (const auto& id : list.IDs) {
    std::string t(TrimSpace(id));
    if (!t.empty()) out.models.push_back(std::move(t));
  }
  return out;
}

AIChatResult FetchAIChatCompletionWithTemp(const Client& c, const Context& ctx, std::string_view base_url,
                                           std::string_view key, std::string_view model, double temperature,
                                           const std::vector<AIChatMessage>& messages) {
  AIChatResult out;
  auto base = baseOf(base_url);
  if (base.err) {
    out.err = base.err;
    return out;
  }
  std::string m(TrimSpace(model));
  if (m.empty()) {
    out.err = Error::New("AI 模型不能为空");
    return out;
  }
  std::string url = base.value + "/chat/completions";
  if (auto u = ParseURL(url); u.err) {
    out.err = u.err;
    return out;
  }
  Request req = newRequest("POST", url, key);
  req.header.Set("Content-Type", "application/json");
  req.body = MarshalAIChatRequest(m, messages, temperature);

  auto r = c.Do(ctx, req);
  if (r.err && isBodyReadDeadline(r.err)) {
    // A stalled answer is asked for once more with the identical request. The wait is not cut
    // short by cancellation; a cancelled context makes the resend fail at once.
    std::this_thread::sleep_for(kResendDelay);
    auto again = c.Do(ctx, req);
    if (again.err) {
      out.err = r.err;
      return out;
    }
    r = std::move(again);
  }
  if (r.err) {
    out.err = r.err;
    return out;
  }
  out.body = r.value.body;
  out.resp = std::move(r.value);
  AIChatReply reply;
  if (Error err = DecodeAIChatReply(out.body, reply)) {
    out.err = err;
    return out;
  }
  if (reply.Choices.empty()) {
    out.err = Error::New("AI 返回为空");
    return out;
  }
  std::string text(TrimSpace(reply.Choices.front().Content));
  if (text.empty()) {
    out.err = Error::New("AI 返回内容为空");
    return out;
  }
  out.text = std::move(text);
  return out;
}

}  // namespace vo28::api
