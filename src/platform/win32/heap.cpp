#include "platform/heap.h"

#include <windows.h>

// A private, growable, serialised heap: the codec's blocks stay apart from
// the C runtime's small allocations.
struct PlatHeap {
    HANDLE handle;
};

PlatHeap* plat_heap_create()
{
    HANDLE h = HeapCreate(0, 0, 0);
    if (!h)
        return nullptr;
    PlatHeap* heap = static_cast<PlatHeap*>(HeapAlloc(h, 0, sizeof(PlatHeap)));
    if (!heap) {
        HeapDestroy(h);
        return nullptr;
    }
    heap->handle = h;
    return heap;
}

void* plat_heap_alloc(PlatHeap* heap, size_t size)
{
    return HeapAlloc(heap->handle, 0, size);
}

void* plat_heap_alloc_zeroed(PlatHeap* heap, size_t size)
{
    return HeapAlloc(heap->handle, HEAP_ZERO_MEMORY, size);
}

void plat_heap_free(PlatHeap* heap, void* block)
{
    if (block)
        HeapFree(heap->handle, 0, block);
}
