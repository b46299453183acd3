// The shared transport against plain libcurl on a reused handle, over loopback HTTPS to the
// fake site, and many threads sharing one transport.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "api/http_client.h"
#include "api/transport.h"
#include "core/context.h"
#include "kit/fake_site.h"
#include "kit/test_ca.h"

namespace {

using namespace vo28;

// Members are built in the order they are declared, so `ca` exists before `site{ca}` uses it. The
// TLS site and the plain-HTTP site both answer /q with the same small JSON body, so the HTTP and
// HTTPS pairs differ only in transport. The CA root goes to `api::testing::TrustRootCA` before any
// request is made.
struct Env {
  testkit::TestCA ca;
  testkit::FakeSite site{ca};
  testkit::FakeSite plain;
  Env() {
    site.Reply("/q", 200, "{\"State\":1,\"Msg\":\"ok\"}");
    plain.Reply("/q", 200, "{\"State\":1,\"Msg\":\"ok\"}");
    api::testing::TrustRootCA(ca.CaPEM());
  }
};

// A function-local static: both servers start on the first benchmark that calls `E()` and live
// until the process exits.
Env& E() {
  static Env e;
  return e;
}

// libcurl write callback that drops the body and reports all `s * n` bytes as taken; returning
// less would make `curl_easy_perform` fail.
size_t sink(char*, size_t s, size_t n, void*) { return s * n; }

// The baseline keeps one easy handle for every iteration, so libcurl can reuse its open connection
// between requests. `CURL_BLOB_COPY` makes libcurl keep its own copy of the CA text.
void PlainCurl(benchmark::State& st, bool tls) {
  std::string url = (tls ? E().site.URL("localhost") : E().plain.URL()) + "/q";
  std::string ca = E().ca.CaPEM();
  CURL* h = curl_easy_init();
  curl_blob blob{ca.data(), ca.size(), CURL_BLOB_COPY};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, sink);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  // Tells libcurl not to use signals for its timeouts, which multithreaded programs need.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  for (auto _ : st) {
    if (curl_easy_perform(h) != CURLE_OK) st.SkipWithError("curl failed");
  }
  curl_easy_cleanup(h);
}

// The same request through the project's client, made once outside the timed loop; only
// `client.Do` and the building of each `Request` are timed.
void SharedTransport(benchmark::State& st, bool tls) {
  std::string url = (tls ? E().site.URL("localhost") : E().plain.URL()) + "/q";
  auto client = api::NewClient();
  auto ctx = Context::Background();
  for (auto _ : st) {
    api::Request r;
    r.url = url;
    auto res = client.Do(ctx, r);
    if (res.err) st.SkipWithError(res.err.message().c_str());
    // Keeps the body from being optimized away, so the read of the answer is really done.
    benchmark::DoNotOptimize(res.value.body);
  }
}

void BM_PlainCurlReusedHandle_HTTPS(benchmark::State& st) { PlainCurl(st, true); }
void BM_SharedTransport_HTTPS(benchmark::State& st) { SharedTransport(st, true); }
void BM_PlainCurlReusedHandle_HTTP(benchmark::State& st) { PlainCurl(st, false); }
void BM_SharedTransport_HTTP(benchmark::State& st) { SharedTransport(st, false); }
BENCHMARK(BM_PlainCurlReusedHandle_HTTPS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SharedTransport_HTTPS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainCurlReusedHandle_HTTP)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SharedTransport_HTTP)->Unit(benchmark::kMicrosecond);

// 200 threads on one transport for 10 s: connections opened after a warm-up round.
void BM_SharedTransport200Threads(benchmark::State& st) {
  const int threads = 200;
  std::string url = E().site.URL("localhost") + "/q";
  // The transport for an empty proxy value is read only for its `ConnectionsOpened` counter,
  // before and after the timed 10 s.
  auto proxy = api::ParseProxy("").value;
  auto transport = api::transportFor(proxy);
  for (auto _ : st) {
    std::atomic<bool> stop{false};
    std::atomic<long> requests{0}, failures{0};
    // There are `threads + 1` participants: the 200 workers and the main thread, which passes only
    // once every worker has finished its warm-up request.
    std::barrier warm(threads + 1);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
      pool.emplace_back([&] {
        auto client = api::NewClient();
        auto ctx = Context::Background();
        api::Request r;
        r.url = url;
        // Warm-up request whose result is ignored; any connection it opens is counted before
        // `opened0`.
        client.Do(ctx, r);
        warm.arrive_and_wait();
        // `stop` is checked only between requests, so a request still in flight at 10 s finishes
        // before `join`.
        while (!stop.load()) {
          auto res = client.Do(ctx, r);
          (res.err ? failures : requests).fetch_add(1);
        }
      });
    }
    warm.arrive_and_wait();
    auto opened0 = transport->ConnectionsOpened();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    stop = true;
    for (auto& t : pool) t.join();
    st.counters["requests"] = static_cast<double>(requests.load());
    st.counters["failures"] = static_cast<double>(failures.load());
    st.counters["new_conns_after_warmup"] = static_cast<double>(transport->ConnectionsOpened() - opened0);
    // Divides by the fixed 10 s sleep, not by a measured time; warm-up requests are not counted.
    st.counters["req_per_s"] = static_cast<double>(requests.load()) / 10.0;
  }
}
// One iteration, because each iteration is itself a 10 s run. Real time is used because the work
// happens on other threads.
BENCHMARK(BM_SharedTransport200Threads)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
