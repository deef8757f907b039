// A clock that only moves when a test moves it (or when code sleeps), installed
// through the platform clock hooks for the lifetime of the object.
#pragma once
#include <cstdint>

class FakeClock {
public:
    // Installs the fake sources and resets the codec clock, so the next
    // timer_ms() is a first call at fake time `start_ms`.
    explicit FakeClock(uint32_t start_ms = 1000);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    // Moves both the performance counter and the tick count.
    void advance(uint32_t ms);
    // Moves only one source, to make them disagree.
    void advance_counter_only(uint32_t ms);
    void advance_ticks_only(uint32_t ms);
    // Steps the performance counter backwards.
    void rewind_counter(uint32_t ms);
    // Pretends the machine has no performance counter.
    void remove_counter();

    uint32_t sleeps() const;
};
