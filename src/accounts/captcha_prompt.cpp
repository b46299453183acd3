// The manual captcha prompt: one dialog at a time, none while reconnecting silently, and a
// login waits at most 90 s for the operator.
#include <filesystem>

#include "accounts/captcha.h"
#include "accounts/engine.h"
#include "api/member_login.h"
#include "core/format.h"
#include "platform/paths.h"

namespace vo28::accounts {

using namespace std::chrono_literals;

void Engine::installManualCaptchaHook() {
  api::SetManualCaptchaHook([this](const std::string& image) { return promptManualCaptcha(image); });
  hookInstalled_ = true;
  logf("打码: 已注册「自动打码失败 → 人工输入」兜底");
}

void Engine::setDataDir(std::string dir) {
  std::lock_guard lk(dataDirMu_);
  opts_.DataDir = std::move(dir);
}

std::filesystem::path Engine::captchaImagePath() const {
  std::string dir;
  {
    std::lock_guard lk(dataDirMu_);
    dir = std::string(TrimSpace(opts_.DataDir));
  }
  if (!dir.empty()) return std::filesystem::path(dir) / "captcha.png";
  // Never a fixed name in the shared temporary folder: the operator's own private folder.
  auto user = opts_.UserDir.empty() ? platform::UserKeyDir() : opts_.UserDir;
  return user / "captcha.png";
}

std::string Engine::promptManualCaptcha(const std::string& image) {
  if (image.empty()) return "";
  if (captchaSilentHere() || !api::CaptchaInteractive()) {
    logf("打码: 当前是自动重连/后台续期，不弹验证码框（需要时请手动点「连接」/「登录」）");
    return "";
  }
  std::unique_lock lk(captchaMu_, std::try_to_lock);
  if (!lk.owns_lock()) {
    logf("打码: 已有验证码框在等待输入，本次跳过（避免多个账号同时弹框）");
    return "";
  }
  auto path = captchaImagePath();
  logf("打码: 自动识别失败，弹出人工输入框（图片 {} 字节，存到 {}）", image.size(), path.string());
  std::string saved = path.string();
  Error err = platform::MakeDirs(path.parent_path());
  if (!err) err = platform::WriteFile(path, image);
  if (!err) {
    // A file left from an older run keeps its mode on rewrite: make it private again.
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
    if (ec) err = Error::New(ec.message());
  }
  if (err) saved.clear();

  // One slot: the dialog hands its answer over without waiting, also after we stopped waiting.
  struct Slot {
    std::mutex mu;
    std::optional<std::string> answer;
    std::stop_source done;
  };
  auto slot = std::make_shared<Slot>();
  host_.requestCaptchaDialog(image, saved, [slot](std::string text) {
    std::lock_guard l(slot->mu);
    if (slot->answer) return;
    slot->answer = std::move(text);
    slot->done.request_stop();
  });
  {
    // The window closing ends the wait as well.
    std::stop_callback onShutdown(stopping_.get_token(), [slot] { slot->done.request_stop(); });
    ts_.SleepUntil(ts_.SteadyNow() + kCaptchaWait, slot->done.get_token());
  }
  {
    std::lock_guard l(slot->mu);
    if (slot->answer) return std::string(TrimSpace(*slot->answer));
  }
  if (stopping_.stop_requested()) return "";
  logf("打码: 等待手动输入超时（90 秒），本次连接放弃");
  return "";
}

}  // namespace vo28::accounts
