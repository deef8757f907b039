// The process heap behind the codec's block allocator.
#pragma once
#include <cstddef>

struct PlatHeap;

// Creates a private heap; null on failure. Heaps are never destroyed.
PlatHeap* plat_heap_create();
// Allocates size bytes (no alignment promise beyond the system's); null on failure.
void* plat_heap_alloc(PlatHeap* heap, size_t size);
// The same, zero-filled; a large block comes as fresh pages that are not
// touched until they are used.
void* plat_heap_alloc_zeroed(PlatHeap* heap, size_t size);
void plat_heap_free(PlatHeap* heap, void* block);
