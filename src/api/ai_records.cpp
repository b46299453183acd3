/*
 * Turns chat requests into compact JSON and reads chat replies and model lists back through the
 * jsonm member readers. Decoding first parses the whole body, then hands each named member to a
 * reader. The readers nest: a choice is read through its message into an AIChatMessage, and a
 * model entry is read down to its id string. The temperature is clamped before it is written.
 */
#include "api/ai_records.h"

#include <cmath>
#include <cstdint>

#include "api/json_members.h"

namespace vo28::api {

namespace {

using jsonm::Json;

Error readMessage(const Json& j, AIChatMessage& m) {
  return jsonm::ReadObject(j, "AIChatMessage",
                           {{"role", jsonm::Str(m.Role, "AIChatMessage.role")},
                            {"content", jsonm::Str(m.Content, "AIChatMessage.content")}});
}

Error readChoice(const Json& j, AIChatMessage& m) {
  // A choice yields only its "message" object, read straight into the same AIChatMessage, so each
  // entry of AIChatReply::Choices is that message.
  return jsonm::ReadObject(j, "AIChatChoice", {{"message", [&m](const Json& v) { return readMessage(v, m); }}});
}

Error readModel(const Json& j, std::string& id) {
  return jsonm::ReadObject(j, "AIModel", {{"id", jsonm::Str(id, "AIModel.id")}});
}

}  // namespace

double ClampAITemperature(double t) {
  // NaN fails every comparison, so it is tested first. For example NaN → 0, -0.5 → 0, 3.5 → 2, 0.7
  // → 0.7.
  if (std::isnan(t) || t < 0) return 0;
  if (t > 2) return 2;
  return t;
}

std::string MarshalAIChatRequest(std::string_view model, const std::vector<AIChatMessage>& messages,
                                 double temperature) {
  Json body = Json::object();
  body["model"] = std::string(model);
  Json list = Json::array();
  for (const auto& m : messages) {
    Json o = Json::object();
    o["role"] = m.Role;
    o["content"] = m.Content;
    list.push_back(std::move(o));
  }
  body["messages"] = std::move(list);
  double t = ClampAITemperature(temperature);
  // A NaN or negative input has been clamped to 0 by now, so it also leaves the member out.
  if (t != 0) {
    // A whole number is written without a fraction ("2", not "2.0"), as the services expect.
    if (t == std::floor(t)) {
      body["temperature"] = static_cast<std::int64_t>(t);
    } else {
      body["temperature"] = t;
    }
  }
  return jsonm::Dump(body);
}

Error DecodeAIChatReply(std::string_view body, AIChatReply& out) {
  auto parsed = jsonm::Parse(body);
  if (parsed.err) return parsed.err;
  // Each element of "choices" goes through readChoice and is appended to out.Choices in the order
  // given.
  return jsonm::ReadObject(parsed.value, "AIChatReply",
                           {{"choices", jsonm::List<AIChatMessage>(out.Choices, "AIChatReply.choices", readChoice)}});
}

Error DecodeAIModelList(std::string_view body, AIModelListResponse& out) {
  auto parsed = jsonm::Parse(body);
  if (parsed.err) return parsed.err;
  return jsonm::ReadObject(parsed.value, "AIModelListResponse",
                           {{"data", jsonm::List<std::string>(out.IDs, "AIModelListResponse.data", readModel)}});
}

}  // namespace vo28::api
