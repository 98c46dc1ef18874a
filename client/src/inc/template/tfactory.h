// Creation policy and the factory of one class.
#pragma once
#include <cstdint>
#include <new>

namespace ZEP_CommonKit {

// Makes a new T by its default constructor. A failed allocation or a constructor
// that throws (anything at all) gives null; the memory of a half-built object is
// released by the new-expression itself.
template <class T, class TImpl = T>
class TCreateOpNewPolicy {
public:
    virtual T* Create()
    {
        try {
            return new (std::nothrow) TImpl();
        } catch (...) {
            return nullptr;
        }
    }
};

// What every factory of one family offers to its factory assemble: Create gives a
// pointer to the family's base class, Destroy takes one. Factories are plain
// members of their owner and are never deleted through this interface.
template <class TBase>
class TFactoryInterface {
public:
    virtual TBase* Create() = 0;
    virtual uint32_t Destroy(TBase* object) = 0;

protected:
    ~TFactoryInterface() {}
};

// The factory of class T (derived from TBase, which has a virtual destructor).
template <class T, class TPolicy = TCreateOpNewPolicy<T, T>, class TBase = T>
class TFactory : public TFactoryInterface<TBase> {
public:
    TBase* Create() override
    {
        TPolicy policy;
        return policy.Create();
    }

    // 0; a non-null object is deleted through its virtual destructor.
    uint32_t Destroy(TBase* object) override
    {
        if (object == nullptr)
            return 0;
        delete object;
        return 0;
    }
};

} // namespace ZEP_CommonKit
