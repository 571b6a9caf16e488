#pragma once

#include "PageFetcher.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrel {

class SocketStop;

// A page's reply as a worker brought it back.
struct FetchedPage {
    PageReply Reply;
    // From the start of the fetch to its reply.
    std::chrono::milliseconds Took{0};
};

// Fetches a page and notes how long it took.
FetchedPage FetchTimed(const PageFetch& fetch, std::string_view address);

// Fetches pages on worker threads, at most `jobs` at a time, and hands their
// replies back in the order they were asked for. Only the fetch runs on a
// worker: whoever asks keeps everything else on its own thread. Once the
// replies waiting to be taken hold `heldBytes` of bodies, no further page
// starts until some are taken, but for the oldest page asked, which is
// fetched whatever they hold.
//
// The fetch must be safe to call from several threads at once. Each fetch
// runs under its own SocketStop, so abandoning one closes its sockets at
// once, wherever it waits.
class FetchAhead {
public:
    FetchAhead(PageFetch fetch, int jobs, std::size_t heldBytes = DefaultMaxReplyBytes);
    // Abandons what is still under way and waits for the workers to end.
    ~FetchAhead();
    FetchAhead(const FetchAhead&) = delete;
    FetchAhead& operator=(const FetchAhead&) = delete;

    // Starts fetching `address` as soon as a worker is free.
    void ask(std::string address);
    // Replies asked for and not yet taken.
    std::size_t outstanding() const;
    // Waits at most `wait` for the oldest reply not yet taken; whether it
    // has come. Only with a reply outstanding.
    bool waitNext(std::chrono::milliseconds wait);
    // The oldest reply not yet taken, waiting for it as long as it takes; an
    // error its fetch raised is raised here instead.
    FetchedPage take();
    // Ends every fetch under way (its sockets are shut down) and drops those
    // not started; none of their replies is handed back. Returns at once.
    void abandon();
    // Waits at most `wait` for every worker to be done with its fetch;
    // whether all are.
    bool waitIdle(std::chrono::milliseconds wait);

private:
    struct Job;

    void work();
    std::shared_ptr<Job> nextJob();
    // Whether a worker may start the next page waiting.
    bool mayStart() const;
    void finish(Job& job, FetchedPage page, std::exception_ptr error);

    PageFetch m_fetch;
    const std::size_t m_jobs;
    const std::size_t m_heldBytes;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Job>> m_asked;   // in the order asked, not yet taken
    std::deque<std::shared_ptr<Job>> m_waiting; // asked and not yet started
    std::size_t m_busy = 0;                     // workers inside a fetch
    std::size_t m_held = 0;                     // body bytes of replies waiting to be taken
    bool m_ending = false;
    std::vector<std::thread> m_workers;
};

} // namespace kestrel
