#include "platform/heap.h"

#include <cstdlib>

// The system allocator is already serialised and per-process; the heap handle
// only exists so that a platform with real private heaps can use one.
struct PlatHeap {
    int unused;
};

PlatHeap* plat_heap_create()
{
    static PlatHeap heap;
    return &heap;
}

void* plat_heap_alloc(PlatHeap*, size_t size)
{
    return std::malloc(size);
}

void* plat_heap_alloc_zeroed(PlatHeap*, size_t size)
{
    return std::calloc(1, size);
}

void plat_heap_free(PlatHeap*, void* block)
{
    std::free(block);
}
