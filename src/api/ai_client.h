#pragma once
// The client of the OpenAI-compatible chat-completion service: the model list and one chat
// completion, with the operator's key as a bearer token. The key is never logged here; a
// caller's log line shows it through MaskSecret (api/secret_mask.h).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/ai_records.h"
#include "api/http_client.h"
#include "core/context.h"

namespace vo28::api {

inline constexpr std::string_view kAIDefaultModel = "deepseek-chat";

struct AIModelsResult {
  std::vector<std::string> models;
  std::string body;
  std::optional<Response> resp;
  Error err;
};

struct AIChatResult {
  std::string text;
  std::string body;
  std::optional<Response> resp;
  Error err;
};

AIModelsResult FetchAIModels(const Client& c, const Context& ctx, std::string_view base_url, std::string_view key);

AIChatResult FetchAIChatCompletionWithTemp(const Client& c, const Context& ctx, std::string_view base_url,
                                           std::string_view key, std::string_view model, double temperature,
                                           const std::vector<AIChatMessage>& messages);

// Whether an exchange failed while the answer's body was being read against a deadline
// (the only failure that earns the chat call its one resend).
bool isBodyReadDeadline(const Error& err);

}  // namespace vo28::api
