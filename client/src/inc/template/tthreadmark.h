// Marks the calling thread as inside a call on one object for the extent of a scope, so
// that a later call on the same thread can ask whether it runs inside such a call (it then
// must not wait for this very thread). Each domain keeps its own mark per thread; marks of
// one domain nest.
#pragma once

namespace ZEP_CommonKit {

template <class TDomain>
class TThreadMark {
public:
    explicit TThreadMark(const TDomain* pObject) : m_pPrevious(s_pCurrent) { s_pCurrent = pObject; }
    ~TThreadMark() { s_pCurrent = m_pPrevious; }
    TThreadMark(const TThreadMark&) = delete;
    TThreadMark& operator=(const TThreadMark&) = delete;

    // True on a thread that is inside a marked call on pObject.
    static bool IsInside(const TDomain* pObject) { return pObject != nullptr && s_pCurrent == pObject; }

private:
    const TDomain* m_pPrevious;
    static thread_local const TDomain* s_pCurrent;
};

template <class TDomain>
thread_local const TDomain* TThreadMark<TDomain>::s_pCurrent = nullptr;

} // namespace ZEP_CommonKit
