/*
 * Gives out 32-byte aligned blocks by over-allocating 64 bytes and storing, just before each
 * block, the distance back to the raw allocation and its origin, which mem_free reads to release
 * it. The batch calls collect pointer variables and sizes in growable arrays with a running total;
 * batch_commit makes one block and writes each buffer's address, and a failure flag kept between
 * calls fails the commit.
 */
#include "base/mem.h"

#include "platform/heap.h"

#include <cstring>

namespace {

// Front of every block: the byte just before it holds the distance from the
// raw allocation (33..64), the byte before that the origin tag. A hook block
// keeps its release hook in the 8 bytes at block - 16, which the 33-byte
// minimum distance always leaves room for.
constexpr uint8_t TAG_HEAP = 0;
constexpr uint8_t TAG_HOOK = 3;
constexpr size_t RELEASE_HOOK_OFFSET = 16;

PlatHeap* g_heap;
MemAllocHook g_alloc_hook;
MemReleaseHook g_release_hook;

constexpr size_t STATIC_CAPACITY = 32;
void** g_static_ptrs[STATIC_CAPACITY];
size_t g_static_sizes[STATIC_CAPACITY];
void*** g_ptrs = g_static_ptrs;
size_t* g_sizes = g_static_sizes;
void* g_heap_pair; // the heap block holding g_ptrs and g_sizes once grown
size_t g_capacity = STATIC_CAPACITY;
size_t g_count;
size_t g_total;
bool g_failed; // a request overflowed or could not be recorded: the commit fails

size_t round_up_32(size_t v)
{
    return (v + 31) & ~static_cast<size_t>(31);
}

} // namespace

void* const MEM_HOOK_REFUSED = reinterpret_cast<void*>(~static_cast<uintptr_t>(0));

void mem_set_hooks(MemAllocHook alloc, MemReleaseHook release)
{
    g_alloc_hook = alloc;
    g_release_hook = release;
}

namespace {

void* alloc_block(size_t size, bool zeroed)
{
    if (size == 0 || size == 0xFFFFFFFFu || size > SIZE_MAX - 64)
        return nullptr;
    uint8_t tag = TAG_HEAP;
    void* raw = nullptr;
    if (g_alloc_hook) {
        raw = g_alloc_hook(size + 64);
        if (raw == MEM_HOOK_REFUSED)
            return nullptr;
        if (raw)
            tag = TAG_HOOK;
    }
    if (!raw) {
        if (!g_heap)
            g_heap = plat_heap_create();
        if (!g_heap)
            return nullptr;
        raw = zeroed ? plat_heap_alloc_zeroed(g_heap, size + 64) : plat_heap_alloc(g_heap, size + 64);
        if (!raw)
            return nullptr;
    } else if (zeroed) {
        // A hook block is cleared here for a zeroed request, all size + 64 bytes; the heap path
        // asks the heap for zeroed memory instead.
        std::memset(raw, 0, size + 64);
    }
    uintptr_t address = reinterpret_cast<uintptr_t>(raw);
    // A distance of 33..64 puts the block on a multiple of 32 with size bytes still inside: a raw
    // address ending in 0x08 gives 64 - 8 = 56.
    size_t distance = 64 - (address & 31);
    uint8_t* block = static_cast<uint8_t*>(raw) + distance;
    block[-1] = static_cast<uint8_t>(distance);
    block[-2] = tag;
    // Storing the release hook with the block means mem_free uses the hook installed at
    // allocation, even if mem_set_hooks has changed it since.
    if (tag == TAG_HOOK) {
        MemReleaseHook release = g_release_hook;
        std::memcpy(block - RELEASE_HOOK_OFFSET, &release, sizeof release);
    }
    return block;
}

void* batch_commit(size_t head_size, bool zeroed)
{
    // The batch state is taken and cleared before any check, so every return leaves an empty
    // batch, and the pointer variables are written only after the block exists.
    size_t head = round_up_32(head_size);
    size_t total = g_total;
    g_total = 0;
    size_t count = g_count;
    g_count = 0;
    bool failed = g_failed;
    g_failed = false;
    if (failed || total > SIZE_MAX / 2 - head)
        return nullptr;
    uint8_t* block = static_cast<uint8_t*>(alloc_block(total + head, zeroed));
    if (!block)
        return nullptr;
    uint8_t* next = block + head;
    for (size_t i = 0; i < count; i++) {
        *g_ptrs[i] = next;
        next += g_sizes[i];
    }
    return block;
}

} // namespace

void* mem_alloc(size_t size)
{
    return alloc_block(size, false);
}

void mem_free(void* block)
{
    if (!block)
        return;
    uint8_t* b = static_cast<uint8_t*>(block);
    uint8_t* raw = b - b[-1];
    if (b[-2] == TAG_HOOK) {
        MemReleaseHook release;
        std::memcpy(&release, b - RELEASE_HOOK_OFFSET, sizeof release);
        if (release)
            release(raw);
        return;
    }
    plat_heap_free(g_heap, raw);
}

void mem_batch_add(void** out_ptr, size_t size)
{
    // Growing moves both arrays into one block, pointers then sizes, and frees the previous grown
    // block (null the first time, which mem_free ignores).
    if (g_count == g_capacity) {
        size_t capacity = g_capacity * 2;
        void* pair = mem_alloc(capacity * (sizeof(void**) + sizeof(size_t)));
        if (!pair) {
            g_failed = true;
            return;
        }
        void*** ptrs = static_cast<void***>(pair);
        size_t* sizes = reinterpret_cast<size_t*>(ptrs + capacity);
        std::memcpy(ptrs, g_ptrs, g_count * sizeof *ptrs);
        std::memcpy(sizes, g_sizes, g_count * sizeof *sizes);
        mem_free(g_heap_pair);
        g_heap_pair = pair;
        g_ptrs = ptrs;
        g_sizes = sizes;
        g_capacity = capacity;
    }
    // Unsigned arithmetic throughout: the stagger wraps modulo 32 slots.
    if (size > SIZE_MAX / 2) {
        g_failed = true;
        size = 0;
    }
    size_t aligned = round_up_32(size);
    // A first request of 100 bytes with total 0 gives aligned 128, 0 - 4 + 1 wrapping to a value
    // that is 29 modulo 32 (2^64 is a multiple of 32), stagger 928 and reserved 1056; the padding
    // moves where the next buffer starts.
    size_t stagger = ((g_total / 32 - aligned / 32 + 1) % 32) * 32;
    size_t reserved = aligned + stagger;
    if (reserved > SIZE_MAX / 2 - g_total)
        g_failed = true;
    else
        g_total += reserved;
    g_ptrs[g_count] = out_ptr;
    g_sizes[g_count] = reserved;
    g_count++;
}

void* mem_batch_commit(size_t head_size)
{
    return batch_commit(head_size, false);
}

void* mem_batch_commit_zeroed(size_t head_size)
{
    return batch_commit(head_size, true);
}

void mem_batch_cancel()
{
    g_total = 0;
    g_count = 0;
    g_failed = false;
}

size_t mem_batch_total()
{
    return g_total;
}

size_t mem_batch_capacity()
{
    return g_capacity;
}
