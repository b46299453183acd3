#pragma once
// Records of the OpenAI-compatible chat-completion service: the chat request body, the chat
// reply and the model list. Replies are read strictly (see api/json_members.h).

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vo28::api {

struct AIChatMessage {
  std::string Role;     // role: "system" or "user"
  std::string Content;  // content
};

struct AIChatReply {
  std::vector<AIChatMessage> Choices;  // the message of each choice, in order
};

struct AIModelListResponse {
  std::vector<std::string> IDs;  // data[].id as given
};

// The compact JSON body {model, messages, temperature}; the temperature is clamped to 0..2 and
// left out when it is 0.
std::string MarshalAIChatRequest(std::string_view model, const std::vector<AIChatMessage>& messages,
                                 double temperature);
double ClampAITemperature(double t);

Error DecodeAIChatReply(std::string_view body, AIChatReply& out);
Error DecodeAIModelList(std::string_view body, AIModelListResponse& out);

}  // namespace vo28::api
