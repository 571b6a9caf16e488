/*
 * Runs page fetches on a small pool of worker threads and hands the replies back strictly in the
 * order they were asked for. ask queues each job on m_asked, the hand-back order, and on
 * m_waiting, the start order. A worker pops m_waiting in nextJob, fetches, and finish marks the
 * job Done; take waits for the front of m_asked. Every queue and counter is shared under m_lock,
 * and each change is signalled on m_changed.
 */
#include "FetchAhead.h"

#include "net/SocketStop.h"

#include <algorithm>

namespace kestrel {

struct FetchAhead::Job {
    std::string Address;
    std::shared_ptr<SocketStop> Stop = std::make_shared<SocketStop>();
    bool Done = false;
    bool Abandoned = false;
    FetchedPage Page;
    std::exception_ptr Error;
};

FetchedPage FetchTimed(const PageFetch& fetch, std::string_view address) {
    const auto start = std::chrono::steady_clock::now();
    FetchedPage fetched{fetch(address)};
    fetched.Took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return fetched;
}

FetchAhead::FetchAhead(PageFetch fetch, int jobs, std::size_t heldBytes)
    : m_fetch(std::move(fetch)), m_jobs(static_cast<std::size_t>(std::max(jobs, 1))),
      m_heldBytes(heldBytes) {}

FetchAhead::~FetchAhead() {
    // Abandoning first stops the fetches under way, so the joins below do not wait out a slow
    // page; m_ending then releases idle workers from nextJob.
    abandon();
    {
        std::lock_guard lock(m_lock);
        m_ending = true;
    }
    m_changed.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

void FetchAhead::ask(std::string address) {
    auto job = std::make_shared<Job>();
    job->Address = std::move(address);
    {
        std::lock_guard lock(m_lock);
        m_asked.push_back(job);
        // With m_jobs 3, two workers started, one busy and this job the only one waiting, 1 + 1 is
        // not above 2, so the idle worker takes it.
        m_waiting.push_back(std::move(job));
        // A worker is started only when every one there is has work.
        if (m_workers.size() < m_jobs && m_busy + m_waiting.size() > m_workers.size())
            m_workers.emplace_back([this] { work(); });
    }
    m_changed.notify_all();
}

std::size_t FetchAhead::outstanding() const {
    std::lock_guard lock(m_lock);
    return m_asked.size();
}

bool FetchAhead::waitNext(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, wait, [this] { return m_asked.front()->Done; });
}

FetchedPage FetchAhead::take() {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return m_asked.front()->Done; });
    std::shared_ptr<Job> job = std::move(m_asked.front());
    m_asked.pop_front();
    // Only jobs still in m_asked can have added bytes, as abandon clears it, so this matches what
    // finish added; the notify lets a page held back by the budget start.
    m_held -= job->Page.Reply.Body.size();
    lock.unlock();
    m_changed.notify_all();
    // The error reaches the caller's thread here; its empty reply added nothing to m_held.
    if (job->Error)
        std::rethrow_exception(job->Error);
    return std::move(job->Page);
}

void FetchAhead::abandon() {
    std::lock_guard lock(m_lock);
    for (const std::shared_ptr<Job>& job : m_asked) {
        job->Abandoned = true;
        job->Stop->pull();
    }
    m_asked.clear();
    m_waiting.clear();
    // Jobs still running keep their Job through the worker's pointer; finish sees Abandoned and
    // adds nothing to the zeroed count.
    m_held = 0;
}

bool FetchAhead::waitIdle(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, wait, [this] { return m_busy == 0 && m_waiting.empty(); });
}

// A worker takes the pages in the order asked, until the pool ends.
void FetchAhead::work() {
    while (std::shared_ptr<Job> job = nextJob()) {
        SocketStop::Scope scope(job->Stop);
        FetchedPage page;
        std::exception_ptr error;
        try {
            page = FetchTimed(m_fetch, job->Address);
        } catch (...) {
            error = std::current_exception();
        }
        finish(*job, std::move(page), error);
    }
}

std::shared_ptr<FetchAhead::Job> FetchAhead::nextJob() {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return m_ending || mayStart(); });
    if (m_ending)
        return nullptr;
    std::shared_ptr<Job> job = std::move(m_waiting.front());
    m_waiting.pop_front();
    // Counting the job busy under the lock that pops it means waitIdle never sees it neither
    // waiting nor busy.
    ++m_busy;
    return job;
}

bool FetchAhead::mayStart() const {
    if (m_waiting.empty())
        return false;
    // The oldest page asked starts even over budget, since take waits on it first and nothing else
    // would free room; the check comes before the fetch, so m_held may end above m_heldBytes.
    return m_held < m_heldBytes || m_waiting.front() == m_asked.front();
}

void FetchAhead::finish(Job& job, FetchedPage page, std::exception_ptr error) {
    {
        std::lock_guard lock(m_lock);
        // An abandoned page's reply is held by no one.
        if (!job.Abandoned)
            m_held += page.Reply.Body.size();
        job.Page = std::move(page);
        job.Error = error;
        // Done is set only after the page and error are stored, under the lock take reads them
        // under.
        job.Done = true;
        --m_busy;
    }
    m_changed.notify_all();
}

} // namespace kestrel
