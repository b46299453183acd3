/*
 * Turns the body of a current-issue answer into a CurrentInstall. The text is parsed leniently,
 * and then each field is looked up by its exact key. Three helpers decide how far a value of
 * another JSON kind is accepted: issue numbers take text or numbers, the result and template code
 * take only text, and the state and both counters go through intFromJSON.
 */
#include "api/current_install.h"

#include "api/json_values.h"

namespace vo28::api {

namespace {

// An issue number: a text unchanged, a number as the digits of its integer part.
std::string issueText(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  // An integer is written as its plain digits, so 1234567 gives "1234567".
  if (it->is_number_integer()) return it->dump();
  // A fractional issue number keeps only its integer part, so 123.9 gives "123".
  if (it->is_number_float()) return std::to_string(truncToInt64(it->get<double>()));
  return {};
}

std::string textOnly(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::int64_t intField(const Json& obj, const char* key) {
  auto it = obj.find(key);
  // A missing key gives 0. Otherwise intFromJSON decides, so the text "15" reads as 15 and 3.7
  // reads as 3.
  if (it == obj.end()) return 0;
  return intFromJSON(*it);
}

}  // namespace

Result<CurrentInstall> ParseCurrentInstallJSON(std::string_view body) {
  std::string err;
  auto doc = parseJsonLoose(body, &err);
  if (!doc) return Error::New(err);
  if (doc->is_null()) return CurrentInstall{};
  if (!doc->is_object()) return Error::New("json: cannot unmarshal " + std::string(doc->type_name()) + " into CurrentInstall");
  CurrentInstall ci;
  ci.Installments = issueText(*doc, "Installments");
  ci.PreInstallments = issueText(*doc, "PreInstallments");
  ci.PreLotteryResult = textOnly(*doc, "PreLotteryResult");
  ci.TemplateCode = textOnly(*doc, "TemplateCode");
  ci.State = intField(*doc, "State");
  ci.CloseTimeStamp = intField(*doc, "CloseTimeStamp");
  ci.OpenTimeStamp = intField(*doc, "OpenTimeStamp");
  return ci;
}

}  // namespace vo28::api
