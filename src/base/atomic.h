// Word-sized fields shared between the main thread and the workers live in
// plain records (records are zeroed and copied as a whole), so they are
// accessed through these helpers rather than declared std::atomic.
#pragma once
#include <cstdint>

inline uint32_t atomic_load_u32(const uint32_t* p)
{
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

inline void atomic_store_u32(uint32_t* p, uint32_t v)
{
    __atomic_store_n(p, v, __ATOMIC_RELEASE);
}

// Returns the new value.
inline uint32_t atomic_add_u32(uint32_t* p, uint32_t v)
{
    return __atomic_add_fetch(p, v, __ATOMIC_ACQ_REL);
}

inline uint32_t atomic_sub_u32(uint32_t* p, uint32_t v)
{
    return __atomic_sub_fetch(p, v, __ATOMIC_ACQ_REL);
}

inline int32_t atomic_load_i32(const int32_t* p)
{
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

inline void atomic_store_i32(int32_t* p, int32_t v)
{
    __atomic_store_n(p, v, __ATOMIC_RELEASE);
}

inline uint64_t atomic_load_u64(const uint64_t* p)
{
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

inline uint64_t atomic_add_u64(uint64_t* p, uint64_t v)
{
    return __atomic_add_fetch(p, v, __ATOMIC_ACQ_REL);
}
