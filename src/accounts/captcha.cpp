#include "accounts/captcha.h"

#include <mutex>

#include "core/fiber.h"
#include "core/format.h"

namespace vo28::accounts {

namespace {
std::mutex g_labelMu;
std::string g_label;
// The silent scopes open on this task: a connect waits for answers and goes on on whichever
// worker is free, so the count follows the task, not the thread.
std::int64_t& silentRuns() { return fiber::TaskLocal(fiber::kTaskSilentCaptcha); }
}  // namespace

SilentCaptchaScope::SilentCaptchaScope() { ++silentRuns(); }
SilentCaptchaScope::~SilentCaptchaScope() { --silentRuns(); }
bool captchaSilentHere() { return silentRuns() > 0; }

void setCaptchaPromptLabel(std::string label) {
  std::lock_guard lk(g_labelMu);
  g_label = std::move(label);
}

std::string captchaPromptLabel() {
  std::lock_guard lk(g_labelMu);
  return g_label;
}

std::string captchaDialogTitle(const std::string& label) {
  auto l = TrimSpace(label);
  return l.empty() ? std::string("手动输入验证码") : "手动输入验证码 · " + std::string(l);
}

std::string captchaDialogHeading(const std::string& label) {
  auto l = TrimSpace(label);
  return (l.empty() ? std::string("登录") : std::string(l)) + "：请照着下面的验证码手动输入（输错会自动换一张，最多 3 次）";
}

std::string captchaFallbackLabel(const std::string& path) { return "（图片显示失败，请打开 " + path + " 查看）"; }

std::string captchaHint(const std::string& path) {
  return path.empty() ? std::string("请输入验证码（4 位字母或数字）") : "看不清可以关闭本窗口，图片已存到：" + path;
}

}  // namespace vo28::accounts
