#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/heap.h"
#include "platform/paths.h"
#include "platform/protect.h"

namespace fs = std::filesystem;
using namespace vo28;

namespace {

fs::path tempDir() {
  char tmpl[] = "/tmp/vo28-platform-XXXXXX";
  return fs::path(mkdtemp(tmpl));
}

mode_t modeOf(const fs::path& p) {
  struct stat sb {};
  stat(p.c_str(), &sb);
  return sb.st_mode & 0777;
}

class Protection : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tempDir();
    platform::SetKeyFileForTesting(dir_ / "keys" / "data.key");
  }
  fs::path dir_;
};

TEST_F(Protection, RoundTripAndKeyFileIsPrivate) {
  for (const std::string& plain : std::vector<std::string>{"secret", "密码 with spaces", std::string(5000, 'x'), std::string("a\0b", 3)}) {
    auto p = platform::Protect(plain);
    ASSERT_TRUE(p.ok()) << p.err.message();
    EXPECT_TRUE(platform::IsProtected(p.value));
    EXPECT_EQ(p.value.find(plain), std::string::npos);
    auto r = platform::Reveal(p.value);
    ASSERT_TRUE(r.ok()) << r.err.message();
    EXPECT_EQ(r.value, plain);
  }
  EXPECT_EQ(modeOf(dir_ / "keys" / "data.key"), 0600u);
  EXPECT_EQ(modeOf(dir_ / "keys"), 0700u);
  // The same text protects differently each time (random nonce).
  EXPECT_NE(platform::Protect("same").value, platform::Protect("same").value);
}

TEST_F(Protection, EmptyAndUnprotectedValues) {
  EXPECT_EQ(platform::Protect("").value, "");
  EXPECT_EQ(platform::Reveal("").value, "");
  for (std::string stored : std::vector<std::string>{"plain-password", "token=abc; __cf_bm=x", "socks5://u:p@1.2.3.4:1080"}) {
    EXPECT_FALSE(platform::IsProtected(stored));
    auto r = platform::Reveal(stored);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value, stored);
  }
}

TEST_F(Protection, DamagedOrForeignValuesAreErrors) {
  auto p = platform::Protect("secret").value;
  std::string damaged = p;
  // A character inside the nonce (the last base64 characters may carry unused bits).
  auto at = platform::kProtectedPrefix.size() + 4;
  damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(platform::Reveal(damaged).ok());
  EXPECT_FALSE(platform::Reveal(std::string(platform::kProtectedPrefix) + "***").ok());
  // Another user's key cannot read it.
  platform::SetKeyFileForTesting(dir_ / "other.key");
  EXPECT_FALSE(platform::Reveal(p).ok());
  // The original key still can, once it is in use again.
  platform::SetKeyFileForTesting(dir_ / "keys" / "data.key");
  EXPECT_EQ(platform::Reveal(p).value, "secret");
}

TEST(Paths, ConfigDirFollowsHome) {
  auto dir = tempDir();
  const char* old = std::getenv("HOME");
  std::string saved = old ? old : "";
  setenv("HOME", dir.c_str(), 1);
  EXPECT_EQ(platform::ConfigDir(), dir / "VO28");
  setenv("HOME", saved.c_str(), 1);
}

TEST(Paths, FilesAndFoldersArePrivate) {
  auto dir = tempDir();
  ASSERT_FALSE(platform::MakeDirs(dir / "a" / "b"));
  EXPECT_EQ(modeOf(dir / "a"), 0700u);
  ASSERT_FALSE(platform::WriteFile(dir / "a" / "b" / "f.txt", "hello"));
  EXPECT_EQ(modeOf(dir / "a" / "b" / "f.txt"), 0600u);
  EXPECT_EQ(platform::ReadFile(dir / "a" / "b" / "f.txt").value, "hello");
  // A symbolic link is not followed on write.
  fs::create_symlink(dir / "target", dir / "link");
  EXPECT_TRUE(platform::WriteFile(dir / "link", "x"));
  EXPECT_FALSE(fs::exists(dir / "target"));
  // A file in the way of a folder is an error.
  EXPECT_TRUE(platform::MakeDirs(dir / "a" / "b" / "f.txt" / "c"));
}

}  // namespace

namespace {

// The trimmer gives freed memory back at its interval, once after a jump of the clock however
// far it went, and its end does not wait for the next turn.
TEST(HeapTrimmerTest, TrimsEveryIntervalAndEndsAtOnce) {
  vo28::VirtualTime vt;
  std::atomic<int> trims{0};
  {
    vo28::platform::HeapTrimmer trimmer(vt, std::chrono::seconds(30), [&] { ++trims; });
    ASSERT_TRUE(vt.WaitForQuiet(1));
    // The clock moves by `seconds`; then the trims so far. The jump of three intervals at once
    // (a machine that slept) gives one trim, and the next turn keeps the interval's rhythm.
    const struct {
      int seconds, trims;
    } steps[] = {{29, 0}, {1, 1}, {90, 2}, {29, 2}, {1, 3}};
    for (const auto& step : steps) {
      vt.Advance(std::chrono::seconds(step.seconds));
      ASSERT_TRUE(vt.WaitForQuiet(1));
      EXPECT_EQ(trims.load(), step.trims) << "after " << step.seconds << " s more";
    }
  }
  EXPECT_EQ(trims.load(), 3);
  // The real trim runs (and frees nothing it should not).
  vo28::platform::ReleaseFreeHeap();
}

// The heap tests look at glibc's own heap, which a sanitizer build replaces by its allocator.
#if defined(__GLIBC__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define VO28_GLIBC_HEAP 1
#endif

#ifdef VO28_GLIBC_HEAP
// A large block is mapped apart even after a larger one was freed: glibc by default raises its
// bound to the size of that freed block, and the next large buffers would be carved from the
// heap, where the small blocks allocated around them pin the space.
TEST(HeapConfigTest, LargeBlocksStayOutOfTheHeapAfterALargerOneIsFreed) {
  vo28::platform::ConfigureHeap();
  void* big = std::malloc(8 << 20);
  ASSERT_NE(big, nullptr);
  static_cast<volatile char*>(big)[0] = 1;
  std::free(big);
  const std::size_t mappedBefore = ::mallinfo2().hblkhd;
  void* large = std::malloc(1 << 20);
  ASSERT_NE(large, nullptr);
  static_cast<volatile char*>(large)[0] = 1;
  EXPECT_GE(::mallinfo2().hblkhd, mappedBefore + (1 << 20));
  std::free(large);
}
#endif

#ifdef VO28_GLIBC_HEAP
long residentKB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The trim runs only when the heap keeps more free than the bound, and then gives the free
// pages back. Freed 16 KB blocks with a small block kept after each stay in the heap as holes
// the C library keeps for reuse, resident, until a trim.
TEST(HeapTrimTest, GivesFreePagesBackOnlyAboveTheBound) {
  constexpr int kHoles = 3072;  // 48 MB
  std::vector<void*> holes, kept;
  for (int i = 0; i < kHoles; ++i) {
    holes.push_back(std::malloc(16 << 10));
    ASSERT_NE(holes.back(), nullptr);
    std::memset(holes.back(), 1, 16 << 10);
    kept.push_back(std::malloc(64));
  }
  for (void* p : holes) std::free(p);
  const std::size_t freeBytes = vo28::platform::FreeHeapBytes();
  ASSERT_GE(freeBytes, std::size_t{kHoles} * (16 << 10));

  const long before = residentKB();
  EXPECT_FALSE(vo28::platform::ReleaseFreeHeapAbove(freeBytes + (1 << 20)));
  EXPECT_GT(residentKB(), before - 8 * 1024) << "nothing is given back below the bound";
  EXPECT_TRUE(vo28::platform::ReleaseFreeHeapAbove(freeBytes - (1 << 20)));
  // Only the whole pages inside each hole go back: three of a 16 KB hole's four at least.
  EXPECT_LT(residentKB(), before - 32 * 1024) << "the holes' pages went back";
  for (void* p : kept) std::free(p);
}
#endif

}  // namespace
