// Aligned block allocator and the batch allocator that carves one block into
// many buffers. Every block is 32-byte aligned.
#pragma once
#include <cstddef>
#include <cstdint>

// Returns a 32-byte aligned block of size bytes, or null. Sizes 0 and
// 0xFFFFFFFF give null without allocating. Safe from any thread once the
// first block was allocated on the main thread (the heap is created lazily).
void* mem_alloc(size_t size);
// Releases a block from mem_alloc or mem_batch_commit; null is ignored.
void mem_free(void* block);

// Optional hooks offered every request first. The allocate hook gets the raw
// size (the request + 64); it returns null to let the heap serve the request,
// MEM_HOOK_REFUSED to fail it, or a block that the release hook frees later.
typedef void* (*MemAllocHook)(size_t size);
typedef void (*MemReleaseHook)(void* raw);
extern void* const MEM_HOOK_REFUSED;
void mem_set_hooks(MemAllocHook alloc, MemReleaseHook release);

// Batch allocation, main thread only, during an open: reserve buffers for
// pointer variables, then commit them all in one block that the caller frees
// with one mem_free. Consecutive buffers are staggered so that their start
// addresses fall on different offsets modulo 1 KB.
void mem_batch_add(void** out_ptr, size_t size);
// Allocates head_size bytes for the caller followed by every reserved buffer,
// stores each buffer's address in its pointer variable and resets the batch.
// On failure returns null, leaves the pointer variables untouched and resets
// the batch as well.
void* mem_batch_commit(size_t head_size);
// The same with the whole block zero-filled, without touching pages the
// system hands out zeroed (large picture planes stay unused until decoded).
void* mem_batch_commit_zeroed(size_t head_size);

// Forgets every reserved request without allocating (an open that fails
// between its reservations and the commit).
void mem_batch_cancel();

// The batch's running total and capacity, for tests.
size_t mem_batch_total();
size_t mem_batch_capacity();
