#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

/// A fixed-size, lock-free queue for exactly one producer thread and one consumer thread.
/// Neither side allocates or blocks; push fails when the queue is full.
template <typename T, std::size_t Capacity>
class SpscQueue {
    static_assert((Capacity & (Capacity - 1)) == 0, "Capacity must be a power of two");
    static_assert(std::is_trivially_copyable_v<T>, "items are copied between threads");

public:
    /// Producer side. False when the queue is full; the item is then not queued.
    bool push(const T &item) {
        const std::size_t write = m_write.load(std::memory_order_relaxed);
        // Acquire pairs with the consumer's release in pop(): the slot it freed is no longer
        // being read when we overwrite it.
        if (write - m_read.load(std::memory_order_acquire) == Capacity) return false;
        m_items[write & (Capacity - 1)] = item;
        // Release publishes the item written above before the consumer can see the new index.
        m_write.store(write + 1, std::memory_order_release);
        return true;
    }

    /// Consumer side. False when the queue is empty.
    bool pop(T &item) {
        const std::size_t read = m_read.load(std::memory_order_relaxed);
        // Acquire pairs with the producer's release in push(): the item is fully written.
        if (read == m_write.load(std::memory_order_acquire)) return false;
        item = m_items[read & (Capacity - 1)];
        // Release tells the producer the slot has been copied out and may be reused.
        m_read.store(read + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<T, Capacity> m_items{};
    // Separate cache lines, so the two threads do not fight over one line.
    alignas(64) std::atomic<std::size_t> m_write{0};
    alignas(64) std::atomic<std::size_t> m_read{0};
};
