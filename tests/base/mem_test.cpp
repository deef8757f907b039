/*
 * Tests the aligned allocator and the batch allocator. mem_alloc must return 32-byte-aligned,
 * writable blocks and refuse sizes 0 and 0xFFFFFFFF. Hooks installed with mem_set_hooks serve
 * requests first, and the release hook a block was made with frees it even after the hooks change.
 * The batch functions collect pointer slots and sizes, then one commit places every buffer in a
 * single block after a head of the given size and clears the pending total.
 */
#include "base/mem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(Mem, RejectsZeroAndMinusOne)
{
    EXPECT_EQ(mem_alloc(0), nullptr);
    EXPECT_EQ(mem_alloc(0xFFFFFFFFu), nullptr);
}

TEST(Mem, BlocksAreAlignedAndWritable)
{
    std::vector<void*> blocks;
    for (size_t size : {1u, 7u, 31u, 32u, 33u, 1000u, 65536u}) {
        auto* block = static_cast<uint8_t*>(mem_alloc(size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u) << size;
        // The byte just before each block must lie in 33 to 64, whatever the requested size.
        EXPECT_GE(block[-1], 33);
        EXPECT_LE(block[-1], 64);
        block[0] = 1;
        block[size - 1] = 2;
        blocks.push_back(block);
    }
    for (void* b : blocks)
        mem_free(b);
    mem_free(nullptr);
}

namespace {
int g_released;
void* g_last_raw;
// Remembers the raw pointer it hands out, so the release hook can check that the same pointer
// comes back.
void* hook_alloc(size_t size)
{
    g_last_raw = ::operator new(size);
    return g_last_raw;
}
void hook_release(void* raw)
{
    EXPECT_EQ(raw, g_last_raw);
    g_released++;
    ::operator delete(raw);
}
void* hook_refuse(size_t)
{
    // Refusal must make mem_alloc return null rather than fall back to the default allocator.
    return MEM_HOOK_REFUSED;
}
} // namespace

TEST(Mem, HooksServeFirstAndReleaseThroughStoredHook)
{
    mem_set_hooks(hook_alloc, hook_release);
    void* block = mem_alloc(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
    EXPECT_EQ(static_cast<uint8_t*>(block)[-2], 3);
    // The release hook stored with the block is used even after the hooks change.
    mem_set_hooks(nullptr, nullptr);
    mem_free(block);
    EXPECT_EQ(g_released, 1);

    mem_set_hooks(hook_refuse, hook_release);
    EXPECT_EQ(mem_alloc(100), nullptr);
    mem_set_hooks(nullptr, nullptr);
}

TEST(MemBatch, StaggerSpreadsConsecutiveBuffers)
{
    void* a = nullptr;
    void* b = nullptr;
    mem_batch_add(&a, 32);
    EXPECT_EQ(mem_batch_total(), 32u); // stagger 0
    mem_batch_add(&b, 32);
    // The second buffer adds its 32 bytes plus a 32-byte stagger.
    EXPECT_EQ(mem_batch_total(), 96u); // 32 + stagger 32
    auto* block = static_cast<uint8_t*>(mem_batch_commit(40));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(a, block + 64); // the head rounds up to 64
    EXPECT_EQ(b, block + 64 + 32);
    EXPECT_EQ(mem_batch_total(), 0u);
    mem_free(block);
}

TEST(MemBatch, ArraysGrowByDoublingAndEveryPointerIsSet)
{
    // Each count lies just past 32, 64 or 128 pointers, so the batch arrays must grow beyond those
    // sizes while slots are added.
    for (size_t count : {33u, 65u, 200u}) {
        std::vector<void*> ptrs(count, nullptr);
        for (size_t i = 0; i < count; i++)
            mem_batch_add(&ptrs[i], i + 1);
        EXPECT_GE(mem_batch_capacity(), count);
        auto* block = static_cast<uint8_t*>(mem_batch_commit(0x20));
        ASSERT_NE(block, nullptr);
        for (size_t i = 0; i < count; i++) {
            ASSERT_NE(ptrs[i], nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(ptrs[i]) % 32, 0u);
            if (i) {
                EXPECT_GE(static_cast<uint8_t*>(ptrs[i]) - static_cast<uint8_t*>(ptrs[i - 1]),
                          static_cast<ptrdiff_t>(i)); // buffer i-1 holds i bytes
            }
            static_cast<uint8_t*>(ptrs[i])[i] = 0xAB;   // the last byte of each buffer is usable
        }
        mem_free(block);
    }
}

TEST(MemBatch, FailedCommitLeavesPointersAndResets)
{
    void* p = reinterpret_cast<void*>(0x1234);
    // Both halves add up to more than memory can hold, so the commit has to fail. The same slot is
    // used twice.
    mem_batch_add(&p, SIZE_MAX / 2);
    mem_batch_add(&p, SIZE_MAX / 2);
    EXPECT_EQ(mem_batch_commit(0), nullptr);
    // A failed commit must leave the slot holding its old value and drop the pending total.
    EXPECT_EQ(p, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(mem_batch_total(), 0u);
}

TEST(MemBatch, CancelForgetsReservations)
{
    void* stale = reinterpret_cast<void*>(0x1234);
    mem_batch_add(&stale, 100);
    mem_batch_cancel();
    void* fresh = nullptr;
    mem_batch_add(&fresh, 32);
    void* block = mem_batch_commit(32);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(stale, reinterpret_cast<void*>(0x1234));
    // Only the reservation made after the cancel is placed, directly after the 32-byte head.
    EXPECT_EQ(fresh, static_cast<uint8_t*>(block) + 32);
    mem_free(block);
}
