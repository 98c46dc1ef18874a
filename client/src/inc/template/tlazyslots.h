// The objects of a fixed pool of N, each made when its slot is first asked for and kept
// until the pool ends: a pointer handed out stays valid for the pool's life, as with a
// plain array, while a pool that is never used costs one pointer per slot. An optional
// set-up runs on each object as it is made, with its slot's index. Making is locked;
// finding a made object is one atomic load.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace ZEP_CommonKit {

template <class T, uint32_t N>
class TLazySlots {
public:
    using SetUp = std::function<void(T&, uint32_t)>;

    explicit TLazySlots(SetUp setUp = SetUp()) : m_SetUp(std::move(setUp))
    {
        for (std::atomic<T*>& object : m_apObject)
            object.store(nullptr, std::memory_order_relaxed);
    }
    ~TLazySlots()
    {
        for (std::atomic<T*>& object : m_apObject)
            delete object.load(std::memory_order_relaxed);
    }
    TLazySlots(const TLazySlots&) = delete;
    TLazySlots& operator=(const TLazySlots&) = delete;

    // The object of slot i (below N), made now when it was never asked for.
    T& operator[](uint32_t i)
    {
        T* object = m_apObject[i].load(std::memory_order_acquire);
        if (object != nullptr)
            return *object;
        std::lock_guard<std::mutex> guard(m_Make);
        object = m_apObject[i].load(std::memory_order_relaxed);
        if (object == nullptr) {
            object = new T();
            if (m_SetUp)
                m_SetUp(*object, i);
            m_apObject[i].store(object, std::memory_order_release);
        }
        return *object;
    }

    // The object of slot i when it was made; null for one never asked for or i >= N.
    T* Peek(uint32_t i) const { return i < N ? m_apObject[i].load(std::memory_order_acquire) : nullptr; }

    // A new set-up for the objects made from now on, run at once on those made before.
    void ChangeSetUp(SetUp setUp)
    {
        std::lock_guard<std::mutex> guard(m_Make);
        m_SetUp = std::move(setUp);
        for (uint32_t i = 0; i < N; ++i) {
            if (T* object = m_apObject[i].load(std::memory_order_relaxed))
                if (m_SetUp)
                    m_SetUp(*object, i);
        }
    }

    uint32_t MadeCount() const
    {
        uint32_t count = 0;
        for (const std::atomic<T*>& object : m_apObject)
            count += object.load(std::memory_order_acquire) != nullptr ? 1 : 0;
        return count;
    }

    static constexpr uint32_t Capacity() { return N; }

private:
    std::mutex m_Make;
    SetUp m_SetUp;
    std::atomic<T*> m_apObject[N];
};

} // namespace ZEP_CommonKit
