#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

/// A block of decoded frames at the output rate, tagged with the play that produced it.
struct AudioBlock {
    static constexpr int kFrames = 512;

    std::uint64_t generation = 0;  ///< the play (of one player) these frames belong to
    int frames = 0;                ///< frames used in `samples`, 0 only in a last block
    bool last = false;             ///< the final block of that play
    float samples[2 * kFrames];    ///< interleaved stereo
};

/// The decode-ahead buffer of one player: a lock-free ring of blocks with one producer (the
/// decoder thread) and one consumer (the audio thread). Both counters only grow; the slot of
/// index i is i modulo the capacity. Blocks of an older play are skipped by the consumer, so a
/// new play never waits for the ring to be emptied by anyone else.
class BlockRing {
public:
    /// Allocates every block up front; `capacity` is rounded up to a power of two.
    explicit BlockRing(int capacity) {
        int size = 1;
        while (size < capacity) size *= 2;
        m_mask = static_cast<std::uint64_t>(size) - 1;
        m_blocks = std::make_unique<AudioBlock[]>(static_cast<std::size_t>(size));
    }

    std::uint64_t capacity() const { return m_mask + 1; }

    // Producer side.

    /// Index the next published block will get.
    std::uint64_t writeIndex() const { return m_write.load(std::memory_order_relaxed); }
    /// Index of the oldest block not yet consumed. Acquire pairs with the release in pop(): a
    /// block counted as consumed is no longer being read, so its slot may be overwritten.
    std::uint64_t readIndexForProducer() const { return m_read.load(std::memory_order_acquire); }
    /// The slot to fill next, or nullptr when the ring is full.
    AudioBlock *slotToFill() {
        const std::uint64_t write = m_write.load(std::memory_order_relaxed);
        if (write - readIndexForProducer() > m_mask) return nullptr;
        return &m_blocks[write & m_mask];
    }
    /// Hands the slot returned by slotToFill() to the consumer. Release makes the samples and
    /// the tags written into it visible before the consumer sees the new index.
    void publish() {
        m_write.store(m_write.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    // Consumer side.

    /// The oldest published block, or nullptr when there is none. Acquire pairs with the
    /// release in publish().
    const AudioBlock *front() const {
        const std::uint64_t read = m_read.load(std::memory_order_relaxed);
        if (read == m_write.load(std::memory_order_acquire)) return nullptr;
        return &m_blocks[read & m_mask];
    }
    /// Releases the front block back to the producer.
    void pop() {
        m_read.store(m_read.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

private:
    std::unique_ptr<AudioBlock[]> m_blocks;
    std::uint64_t m_mask = 0;
    alignas(64) std::atomic<std::uint64_t> m_write{0};
    alignas(64) std::atomic<std::uint64_t> m_read{0};
};
