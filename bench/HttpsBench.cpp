// 20 pages over HTTPS from a real nginx that keeps connections alive, each
// page a new connection and handshake as the fetcher opens one per page:
// Kestrel's fetcher against curl fetching the same 20 addresses, one process
// after the other, in the same run. Both check the certificate against the
// same private CA.
//   build-bench/bench/https_bench
// Runs as root (the pages are on port 443 of a loopback address).

#include "BenchSupport.h"

#include "grab/PageFetcher.h"
#include "net/SocketsLibrary.h"
#include "peers/NginxServer.h"
#include "peers/TestCertificates.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr int Pages = 20;
constexpr const char* Curl = "/usr/bin/curl";
constexpr const char* Ours = "BM_KestrelFetchesOverHttps/real_time";
constexpr const char* Anchor = "BM_CurlFetchesOverHttps/real_time";

std::unique_ptr<kestrel::test::TestCertificates> g_certificates;
std::unique_ptr<kestrel::test::NginxServer> g_nginx;
std::vector<std::string> g_addresses;

// 20 pages of 500 entries each, about 10 KB a page.
void servePages(const kestrel::test::NginxServer& nginx) {
    for (int page = 0; page < Pages; ++page) {
        std::string list;
        for (int entry = 0; entry < 500; ++entry)
            list += "10." + std::to_string(page) + "." + std::to_string(entry / 250) + "." +
                    std::to_string(entry % 250) + ":3128\n";
        std::string path = "/list" + std::to_string(page) + ".txt";
        nginx.addPage(path, list);
        g_addresses.push_back("https://" + nginx.address() + path);
    }
}

void countPages(benchmark::State& state) {
    state.counters["ms_per_page"] = benchmark::Counter(
        static_cast<double>(Pages) * 1e-3,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_KestrelFetchesOverHttps(benchmark::State& state) {
    const kestrel::ProxySettings direct;
    for (auto _ : state) {
        for (const std::string& address : g_addresses) {
            kestrel::PageReply reply = kestrel::FetchPageReply(address, {}, direct);
            if (reply.Status != "200")
                state.SkipWithError(("no page: " + reply.Failure).c_str());
        }
    }
    countPages(state);
}

// curl as a shell script would run it: a process a page, the body thrown away.
bool curlFetches(const std::string& address) {
    std::string ca = g_certificates->caFile().string();
    std::vector<std::string> words = {Curl, "--silent", "--fail",    "--cacert",
                                      ca,   "--output", "/dev/null", address};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, Curl, nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_CurlFetchesOverHttps(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& address : g_addresses)
            if (!curlFetches(address))
                state.SkipWithError("curl failed (is Debian's curl installed?)");
    }
    countPages(state);
}

BENCHMARK(BM_KestrelFetchesOverHttps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlFetchesOverHttps)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (!kestrel::bench::initialize(argc, argv, {}))
        return 1;
    kestrel::SocketsScope sockets;
    g_certificates = std::make_unique<kestrel::test::TestCertificates>();
    setenv("SSL_CERT_FILE", g_certificates->caFile().c_str(), 1);
    g_nginx = std::make_unique<kestrel::test::NginxServer>(
        kestrel::test::NginxOptions{.Tls = g_certificates->forAddress()});
    servePages(*g_nginx);
    std::printf("%d pages over HTTPS from nginx at %s:443 (keep-alive on), a connection and a "
                "handshake each; goal: Kestrel's time a page at most curl's\n",
                Pages, g_nginx->address().c_str());

    kestrel::bench::MedianReporter reporter("ms_per_page");
    kestrel::bench::runBetweenLoadAverages(reporter, [&] {
        std::printf("Milliseconds a page:\n");
        kestrel::bench::printMedians(reporter, {Ours, Anchor}, 40, 10, 1.0);
        auto ours = reporter.median(Ours);
        auto anchor = reporter.median(Anchor);
        if (ours && anchor)
            std::printf("  Kestrel / curl, time a page: %.2f; goal (at most 1) %s\n",
                        *ours / *anchor, *ours <= *anchor ? "met" : "not met");
    });
    g_nginx.reset();
    g_certificates.reset();
    benchmark::Shutdown();
    return 0;
}
