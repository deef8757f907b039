/*
 * Tests the platform mutex, event and thread wrappers, then the I/O workers built on them. A
 * worker from iot_create holds services, each an IoService node with two callbacks. The due
 * callback returns an urgency, or 0 for nothing to do, and the run callback does one unit of work.
 * Workers do nothing until iot_resume. TestService logs each unit's id to a shared vector under a
 * mutex, so tests can compare the order of units and, through the tick passed to run, tell whether
 * units fell in the same pass. Other tests cover held services, pause, stop, a refused mutex and
 * which removals stop a worker.
 */
#include "input/file_input.h"
#include "input/iothread.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Polls until done() holds; false after five seconds.
bool eventually(const std::function<bool()>& done)
{
    // A fixed deadline turns a hung worker into a failed test instead of a hung test run.
    auto give_up = SteadyClock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (SteadyClock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void pause_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// --- Platform objects ---

TEST(PlatformSync, MutexIsRecursiveForItsOwnerAndReleasedOnlyByIt)
{
    PlatMutex* mutex = plat_mutex_create();
    ASSERT_NE(mutex, nullptr);
    // A wait of 0 only tries and returns 1 when the mutex is taken.
    ASSERT_EQ(plat_mutex_wait(mutex, 0), 1);
    ASSERT_EQ(plat_mutex_wait(mutex, 0), 1); // again, by the owner

    // The attempt runs on a new thread, which never owns the mutex. Its unlock must return what
    // its wait did: 0 after a failed try, and 1 when it took the mutex and so may release it.
    auto other_try = [mutex] {
        int got = 0;
        std::thread([&] {
            got = plat_mutex_wait(mutex, 0);
            EXPECT_EQ(plat_mutex_unlock(mutex), got); // a non-owner cannot release
        }).join();
        return got;
    };
    EXPECT_EQ(other_try(), 0);
    EXPECT_EQ(plat_mutex_unlock(mutex), 1);
    EXPECT_EQ(other_try(), 0) << "one release of two acquisitions keeps it held";
    EXPECT_EQ(plat_mutex_unlock(mutex), 1);
    // After two acquisitions and two releases the count is zero, so a third unlock returns 0.
    EXPECT_EQ(plat_mutex_unlock(mutex), 0) << "nothing left to release";
    EXPECT_EQ(other_try(), 1);
    plat_mutex_destroy(mutex);
}

TEST(PlatformSync, WaitAnyTakesTheFirstFreeAndWaitsForARelease)
{
    PlatMutex* m[3] = {plat_mutex_create(), plat_mutex_create(), plat_mutex_create()};
    std::atomic<int> stage{0};
    // The holder takes m[0] and m[2], which leaves m[1] as the only free mutex, so the
    // zero-timeout wait_any returns index 1.
    std::thread holder([&] {
        plat_mutex_wait(m[0], PLAT_WAIT_FOREVER);
        plat_mutex_wait(m[2], PLAT_WAIT_FOREVER);
        stage = 1;
        while (stage != 2)
            pause_ms(1);
        // Once main has released m[1] the holder takes it as well, so by stage 3 all three mutexes
        // are held.
        plat_mutex_wait(m[1], PLAT_WAIT_FOREVER); // after main released it
        stage = 3;
        while (stage != 4)
            pause_ms(1);
        plat_mutex_unlock(m[2]);
        plat_mutex_unlock(m[1]);
        plat_mutex_unlock(m[0]);
    });
    ASSERT_TRUE(eventually([&] { return stage == 1; }));
    EXPECT_EQ(plat_mutex_wait_any(m, 3, 0), 1);
    plat_mutex_unlock(m[1]);
    stage = 2;
    ASSERT_TRUE(eventually([&] { return stage == 3; }));

    auto start = SteadyClock::now();
    EXPECT_EQ(plat_mutex_wait_any(m, 3, 30), -1);
    // All three are held, so the 30 ms wait fails with -1. 29 ms leaves room for clock rounding.
    EXPECT_GE(SteadyClock::now() - start, std::chrono::milliseconds(29));

    stage = 4; // the holder releases 2, then 1, then 0
    // Any index may be won as the holder lets go, so the test only checks that it is valid and
    // releases that mutex.
    int got = plat_mutex_wait_any(m, 3, PLAT_WAIT_FOREVER);
    EXPECT_GE(got, 0);
    plat_mutex_unlock(m[got]);
    holder.join();
    for (PlatMutex* mutex : m)
        plat_mutex_destroy(mutex);
}

TEST(PlatformSync, EventResetsWhenAWaitConsumesIt)
{
    PlatEvent* event = plat_event_create();
    EXPECT_EQ(plat_event_wait(event, 0), 0);
    plat_event_set(event);
    plat_event_set(event); // not counted: one wait consumes both
    EXPECT_EQ(plat_event_wait(event, 0), 1);
    EXPECT_EQ(plat_event_wait(event, 0), 0);

    // The wait below blocks until this thread sets the event about 20 ms later.
    std::thread setter([event] {
        pause_ms(20);
        plat_event_set(event);
    });
    EXPECT_EQ(plat_event_wait(event, PLAT_WAIT_FOREVER), 1);
    setter.join();
    plat_event_destroy(event);
}

TEST(PlatformSync, ThreadsStartSuspendedAndTakeTheirPriority)
{
    struct Probe {
        std::atomic<int> ran{0};
        std::atomic<int> priority{99};
    };
    auto body = [](void* arg) {
        Probe* probe = static_cast<Probe*>(arg);
        probe->priority = plat_thread_current_priority();
        probe->ran = 1;
    };
    Probe normal, low, never_resumed;
    PlatThread* a = plat_thread_create(body, &normal, 12288, PLAT_PRIORITY_NORMAL);
    PlatThread* b = plat_thread_create(body, &low, 12288, PLAT_PRIORITY_BELOW_NORMAL);
    PlatThread* c = plat_thread_create(body, &never_resumed, 12288, PLAT_PRIORITY_NORMAL);
    ASSERT_TRUE(a && b && c);
    EXPECT_NE(plat_thread_id(a), plat_thread_id(b));
    // The threads get 20 ms in which to run, but none may, since they start suspended.
    pause_ms(20);
    EXPECT_EQ(normal.ran + low.ran, 0) << "created threads wait for their resume";
    plat_thread_resume(a);
    plat_thread_resume(b);
    plat_thread_join(a);
    plat_thread_join(b);
    // Per the test's message, c was never resumed, yet joining it still runs its body, so all
    // three probes report a run.
    plat_thread_join(c); // joining a thread that never started runs it to its end
    EXPECT_EQ(normal.ran + low.ran + never_resumed.ran, 3);
    EXPECT_EQ(normal.priority, PLAT_PRIORITY_NORMAL);
    EXPECT_EQ(low.priority, PLAT_PRIORITY_BELOW_NORMAL);
}

// --- Workers ---

// A service that wants `want` units of work at a fixed urgency and logs
// every unit it does.
struct TestService {
    // node.owner is pointed back at the TestService, so the callbacks can recover it from the
    // IoService pointer.
    IoService node{};
    uint32_t urgency = 1;
    int id = 0;
    // want and done are atomic because the main thread sets and reads them while the worker reads
    // them in test_due and test_run.
    std::atomic<int> want{0};
    std::atomic<int> done{0};
    std::atomic<uint32_t> last_tick{0};
    // on_work runs before want is lowered, so it can make another service due in the middle of a
    // pass.
    std::function<void(TestService&)> on_work; // runs inside the unit of work
};

std::mutex g_log_lock;
std::vector<int> g_log;

uint32_t test_due(IoService* node, uint32_t)
{
    TestService* s = static_cast<TestService*>(node->owner);
    return s->want > 0 ? s->urgency : 0;
}

void test_run(IoService* node, uint32_t tick)
{
    TestService* s = static_cast<TestService*>(node->owner);
    {
        std::lock_guard<std::mutex> held(g_log_lock);
        g_log.push_back(s->id);
    }
    if (s->on_work)
        s->on_work(*s);
    // last_tick records the pass tick, and equal ticks across services mean they were served in
    // the same pass.
    s->last_tick = tick;
    s->want -= 1;
    s->done += 1;
}

// owner is set before the node is added, as a running worker may call test_due as soon as it sees
// the service.
void add(TestService& s, IoThread* worker)
{
    s.node.owner = &s;
    iot_add_service(test_due, test_run, &s.node, worker);
}

std::vector<int> take_log()
{
    std::lock_guard<std::mutex> held(g_log_lock);
    std::vector<int> log;
    log.swap(g_log);
    return log;
}

// Removes one service; with its last service the worker is stopped.
uint32_t remove(TestService& s, IoThread* worker)
{
    // The return value is a bit mask of the workers stopped, as the tests bear out: bit 0 for the
    // second worker argument and bit 1 for the first. Flag 1 stops a worker left with no services.
    return iot_remove_services(nullptr, worker, &s.node, nullptr, 1);
}

TEST(IoThread, WorkersWakeOnTheirPeriodAndTheSoundWorkerRunsBelowNormal)
{
    struct Wakes {
        IoService node{};
        std::mutex lock;
        std::vector<SteadyClock::time_point> times;
        std::atomic<int> priority{99};
    };
    // Each ask records its time and the calling thread's priority. Returning 0 means run is never
    // called, so the asks alone mark the worker's wakes.
    auto due = [](IoService* node, uint32_t) -> uint32_t {
        Wakes* w = static_cast<Wakes*>(node->owner);
        std::lock_guard<std::mutex> held(w->lock);
        w->times.push_back(SteadyClock::now());
        w->priority = plat_thread_current_priority();
        return 0;
    };
    auto run = [](IoService*, uint32_t) {};
    struct Case {
        int32_t rate;
        uint32_t period;
        int priority;
    } cases[] = {{5, 200, PLAT_PRIORITY_NORMAL}, {-13, 76, PLAT_PRIORITY_BELOW_NORMAL}};
    Wakes wakes[2];
    IoThread* workers[2];
    for (int i = 0; i < 2; ++i) {
        // Per the case table, rate 5 gives a 200 ms period at normal priority, and rate -13 gives
        // 76 ms at below-normal priority.
        workers[i] = iot_create(cases[i].rate);
        ASSERT_NE(workers[i], nullptr);
        EXPECT_EQ(iot_period_ms(workers[i]), cases[i].period);
        wakes[i].node.owner = &wakes[i];
        iot_add_service(due, run, &wakes[i].node, workers[i]);
        iot_resume(workers[i]);
    }
    for (Wakes& w : wakes) {
        ASSERT_TRUE(eventually([&] {
            std::lock_guard<std::mutex> held(w.lock);
            return w.times.size() >= 6;
        }));
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(iot_remove_services(nullptr, workers[i], &wakes[i].node, nullptr, 1), 1u);
        std::vector<long> gaps;
        for (size_t k = 1; k < wakes[i].times.size(); ++k)
            gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(wakes[i].times[k] -
                                                                                 wakes[i].times[k - 1])
                               .count());
        // Sorting puts the shortest gap at the front and the median in the middle. A median under
        // 1.5 periods tolerates a few late wakes.
        std::sort(gaps.begin(), gaps.end());
        long period = cases[i].period;
        // A wait never ends early; a busy machine may only make it late.
        EXPECT_GE(gaps.front(), period - 1) << "rate " << cases[i].rate;
        EXPECT_LT(gaps[gaps.size() / 2], period + period / 2) << "rate " << cases[i].rate;
        EXPECT_EQ(wakes[i].priority, cases[i].priority) << "rate " << cases[i].rate;
    }
}

TEST(IoThread, APassServesTheMostUrgentFirstAndAsksAgainAfterEachUnit)
{
    IoThread* worker = iot_create(50);
    ASSERT_NE(worker, nullptr);
    TestService low, high, late;
    low.id = 1, low.urgency = 10, low.want = 2;
    high.id = 2, high.urgency = 30, high.want = 2;
    late.id = 3, late.urgency = 20;
    // The top service makes another one more urgent than the rest while it works.
    high.on_work = [&late](TestService&) { late.want = 1; };
    add(low, worker);
    add(high, worker);
    add(late, worker);
    // Clears entries left by earlier tests.
    take_log();
    iot_resume(worker);
    ASSERT_TRUE(eventually([&] { return low.done == 2; }));
    EXPECT_EQ(take_log(), (std::vector<int>{2, 2, 3, 1, 1}));
    EXPECT_EQ(low.last_tick, high.last_tick) << "all of it happens in one pass";
    // Only the last removal leaves the worker empty, so only it returns 1.
    EXPECT_EQ(remove(low, worker), 0u);
    EXPECT_EQ(remove(high, worker), 0u);
    EXPECT_EQ(remove(late, worker), 1u);
}

TEST(IoThread, AServiceHeldByTheMainThreadWaitsWithinThePassOrUntilAPause)
{
    for (bool pause_while_held : {false, true}) {
        SCOPED_TRACE(pause_while_held ? "paused while held" : "released while held");
        IoThread* worker = iot_create(50);
        TestService high, low;
        high.id = 1, high.urgency = 30, high.want = 1;
        low.id = 2, low.urgency = 10, low.want = 1;
        add(low, worker);
        add(high, worker);
        // The main thread holds high's lock, so the worker serves low and then keeps asking within
        // the same pass while high is due but held.
        ASSERT_EQ(iot_try_lock(&high.node), 1);
        iot_resume(worker);
        ASSERT_TRUE(eventually([&] { return low.done == 1; }));
        pause_ms(30);
        EXPECT_EQ(high.done, 0);
        if (pause_while_held) {
            iot_pause(worker, nullptr); // must end the pass that keeps asking
            iot_unlock(&high.node);
            pause_ms(60);
            EXPECT_EQ(high.done, 0) << "a paused worker does no work";
            iot_resume(worker);
        } else {
            iot_unlock(&high.node);
        }
        ASSERT_TRUE(eventually([&] { return high.done == 1; }));
        if (pause_while_held)
            EXPECT_GT(high.last_tick, low.last_tick);
        else
            EXPECT_EQ(high.last_tick, low.last_tick) << "the pass went on until the lock came free";
        EXPECT_EQ(remove(low, worker), 0u);
        EXPECT_EQ(remove(high, worker), 1u);
    }
}

TEST(IoThread, PauseAndStopWaitForTheUnitInProgressAndEndTheBusyPass)
{
    IoThread* worker = iot_create(50);
    TestService busy;
    // test_due never returns 0 here, so the pass ends only through pause or stop.
    busy.want = 1 << 30; // never satisfied: the pass would run forever
    busy.on_work = [](TestService&) { pause_ms(1); };
    add(busy, worker);
    iot_resume(worker);
    ASSERT_TRUE(eventually([&] { return busy.done > 5; }));
    iot_pause(worker, nullptr);
    int frozen = busy.done;
    pause_ms(80);
    EXPECT_EQ(busy.done, frozen) << "no unit runs while paused";
    iot_resume(worker);
    ASSERT_TRUE(eventually([&] { return busy.done > frozen + 5; }));
    iot_stop(worker); // returns although the service always wants more
    frozen = busy.done;
    pause_ms(30);
    EXPECT_EQ(busy.done, frozen);
    plat_mutex_destroy(busy.node.mutex); // stopping a worker leaves its services' mutexes
}

TEST(IoThread, NoWorkerAndNoServiceWithoutItsMutex)
{
    // With a factory that returns null, both worker creation and adding a service fail. Passing
    // nullptr puts the default factory back.
    PlatMutex* (*refuse)() = [] { return static_cast<PlatMutex*>(nullptr); };
    iot_set_mutex_create(refuse);
    EXPECT_EQ(iot_create(50), nullptr);
    iot_set_mutex_create(nullptr);

    IoThread* worker = iot_create(50);
    ASSERT_NE(worker, nullptr);
    TestService refused, accepted;
    refused.want = accepted.want = 5;
    refused.node.owner = &refused;
    iot_set_mutex_create(refuse);
    EXPECT_EQ(iot_add_service(test_due, test_run, &refused.node, worker), 0);
    iot_set_mutex_create(nullptr);
    EXPECT_EQ(iot_service_count(worker), 0u);
    add(accepted, worker);
    EXPECT_EQ(iot_service_count(worker), 1u);
    iot_resume(worker);
    ASSERT_TRUE(eventually([&] { return accepted.done == 5; }));
    EXPECT_EQ(refused.done, 0) << "the worker never sees the refused service";
    EXPECT_EQ(remove(accepted, worker), 1u);
}

TEST(IoThread, MoreServicesThanOneLockAttemptTakesAreAllServedInOnePass)
{
    IoThread* worker = iot_create(50);
    // There are more services than a single lock attempt can take. Urgency rises with the index,
    // so the expected log runs from the last index down to 0, all on one tick.
    std::vector<TestService> services(PLAT_WAIT_MAX + 4);
    for (size_t i = 0; i < services.size(); ++i) {
        services[i].id = static_cast<int>(i);
        services[i].urgency = 100 + static_cast<uint32_t>(i);
        services[i].want = 1;
        add(services[i], worker);
    }
    take_log();
    iot_resume(worker);
    ASSERT_TRUE(eventually([&] { return services.front().done == 1; }));
    std::vector<int> expected;
    for (int i = static_cast<int>(services.size()) - 1; i >= 0; --i)
        expected.push_back(i);
    EXPECT_EQ(take_log(), expected);
    for (TestService& s : services)
        EXPECT_EQ(s.last_tick, services.front().last_tick);
    for (size_t i = 0; i + 1 < services.size(); ++i)
        EXPECT_EQ(remove(services[i], worker), 0u);
    EXPECT_EQ(remove(services.back(), worker), 1u);
}

TEST(IoThread, RingsBelowHalfFillFirstEmptiestFirstAndTheRestGetOneChunkPerTick)
{
    // Three rings of ten chunks, standing at 45 %, 10 % and 70 %. A unit of
    // work here adds one chunk, as the input's idle read would.
    struct Ring {
        // The fill callback casts owner straight to Ring*, which relies on input sitting at the
        // start of Ring.
        FileInput input{}; // first: the service's owner is the input, as in a stream
        int id;
    };
    static std::mutex lock;
    // These are static because the lambdas become plain function pointers for iot_add_service and
    // cannot capture.
    static std::vector<std::pair<int, uint32_t>> served; // ring, tick
    auto fill = [](IoService* service, uint32_t tick) {
        Ring* ring = static_cast<Ring*>(service->owner);
        ring->input.buffered += FIN_CHUNK;
        service->last_tick = tick;
        std::lock_guard<std::mutex> held(lock);
        served.emplace_back(ring->id, tick);
    };
    Ring rings[3];
    // Out of ten chunks, the rings start at 4.5, 1 and 7 chunks.
    const uint32_t start[3] = {4 * FIN_CHUNK + FIN_CHUNK / 2, FIN_CHUNK, 7 * FIN_CHUNK};
    IoThread* worker = iot_create(50);
    for (int i = 0; i < 3; i++) {
        rings[i].id = i;
        rings[i].input.buffer_size = rings[i].input.wanted = 10 * FIN_CHUNK;
        rings[i].input.buffered = start[i];
        rings[i].input.service.owner = &rings[i].input;
        iot_add_service(fin_job_due, fill, &rings[i].input.service, worker);
    }
    iot_resume(worker);
    auto count = [] {
        std::lock_guard<std::mutex> held(lock);
        return served.size();
    };
    ASSERT_TRUE(eventually([&] { return count() >= 9; }));
    iot_pause(worker, nullptr);
    ASSERT_GE(served.size(), 9u);
    // First pass: ring 1 up to half full chunk after chunk, then ring 0 past
    // half, then ring 2 once.
    const uint32_t first = served[0].second;
    // Ring 1 needs four chunks to get from 1 to 5 of 10. Ring 0 then goes from 4.5 to 5.5, and
    // ring 2 gets one chunk.
    const std::vector<int> first_pass = {1, 1, 1, 1, 0, 2};
    for (size_t i = 0; i < first_pass.size(); i++) {
        EXPECT_EQ(served[i].first, first_pass[i]) << "unit " << i;
        EXPECT_EQ(served[i].second, first) << "unit " << i;
    }
    // Second pass: every ring above half full gets exactly one chunk.
    std::vector<int> second;
    // Units 6 to 8 form the second pass, with one chunk per ring in any order, hence the sort.
    for (size_t i = first_pass.size(); i < 9; i++) {
        EXPECT_EQ(served[i].second, first + 1);
        second.push_back(served[i].first);
    }
    std::sort(second.begin(), second.end());
    EXPECT_EQ(second, (std::vector<int>{0, 1, 2}));
    for (int i = 0; i < 3; i++)
        iot_remove_services(nullptr, worker, &rings[i].input.service, nullptr, 1);
}

TEST(IoThread, RemovingServicesStopsOnlyWorkersLeftEmpty)
{
    // Input worker with two services, sound worker with one.
    IoThread* input = iot_create(50);
    // As in the period test, a negative rate makes the below-normal sound worker.
    IoThread* sound = iot_create(-50);
    TestService in_a, in_b, snd;
    add(in_a, input);
    add(in_b, input);
    add(snd, sound);
    iot_resume(input);
    iot_resume(sound);
    EXPECT_EQ(iot_service_count(input), 2u);

    // Both removed, only the sound worker is left empty.
    EXPECT_EQ(iot_remove_services(sound, input, &in_a.node, &snd.node, 1), 2u);
    EXPECT_EQ(in_a.node.mutex, nullptr);
    EXPECT_EQ(snd.node.mutex, nullptr);
    EXPECT_EQ(iot_service_count(input), 1u);
    in_b.want = 3;
    ASSERT_TRUE(eventually([&] { return in_b.done == 3; })) << "the input worker still runs";

    // Without flag bit 0 an empty worker stays; it can take a service again.
    EXPECT_EQ(iot_remove_services(nullptr, input, &in_b.node, nullptr, 0), 0u);
    EXPECT_EQ(iot_service_count(input), 0u);
    TestService again;
    again.want = 1;
    add(again, input);
    ASSERT_TRUE(eventually([&] { return again.done == 1; }));

    // Both workers left empty at once.
    IoThread* sound2 = iot_create(-50);
    TestService snd2;
    add(snd2, sound2);
    iot_resume(sound2);
    // Both workers are emptied, so both bits are set: 3.
    EXPECT_EQ(iot_remove_services(sound2, input, &again.node, &snd2.node, 1), 3u);
}

TEST(IoThread, WorkersThatNeverRanCanBeStoppedOrEmptied)
{
    // Never resumed: the stop runs the thread only to let it end, so the
    // service it was given is neither asked nor served.
    IoThread* idle = iot_create(5);
    ASSERT_NE(idle, nullptr);
    TestService never;
    never.want = 1;
    add(never, idle);
    iot_stop(idle);
    EXPECT_EQ(never.done, 0);
    // Unlike the other services, never's node.priority is still 0, since it was never asked.
    EXPECT_EQ(never.node.priority, 0u) << "not even asked";
    plat_mutex_destroy(never.node.mutex); // stopping a worker leaves its services' mutexes

    IoThread* unstarted = iot_create(5);
    TestService s;
    add(s, unstarted);
    // A worker that never ran, or one that is paused, is still stopped when its last service is
    // removed with flag 1.
    EXPECT_EQ(remove(s, unstarted), 1u);

    IoThread* paused = iot_create(5);
    TestService p;
    add(p, paused);
    iot_resume(paused);
    iot_pause(paused, nullptr);
    EXPECT_EQ(remove(p, paused), 1u);
}

} // namespace
