#pragma once
// Whose login the captcha prompt is for (the agent back office's re-login sets it for its run).

#include <string>

namespace vo28::accounts {

void setCaptchaPromptLabel(std::string label);
std::string captchaPromptLabel();

// While one lives, logins on the calling thread are silent reconnects: the captcha prompt
// answers nothing at once. Counted per thread (the prompt runs on the login's own task), so
// that overlapping silent reconnects, and an operator's connect during one, each keep theirs.
class SilentCaptchaScope {
 public:
  SilentCaptchaScope();
  ~SilentCaptchaScope();
  SilentCaptchaScope(const SilentCaptchaScope&) = delete;
  SilentCaptchaScope& operator=(const SilentCaptchaScope&) = delete;
};
// True inside a SilentCaptchaScope of the calling thread.
bool captchaSilentHere();

// The dialog texts that do not depend on widgets.
// "手动输入验证码" with " · <label>" when a label is set.
std::string captchaDialogTitle(const std::string& label);
// "<label or 登录>：请照着下面的验证码手动输入（输错会自动换一张，最多 3 次）".
std::string captchaDialogHeading(const std::string& label);
// The text in place of an image that cannot be shown.
std::string captchaFallbackLabel(const std::string& path);
// The hint under the image: where it was saved, or the code's shape when it was not.
std::string captchaHint(const std::string& path);

}  // namespace vo28::accounts
