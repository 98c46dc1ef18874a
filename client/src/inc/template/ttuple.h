// A plain pair of values (a resource type and the interface that serves it).
#pragma once

namespace ZEP_CommonKit {

template <class First, class Second>
class TTuple {
public:
    TTuple() : m_First(), m_Second() {}
    TTuple(const First& first, const Second& second) : m_First(first), m_Second(second) {}

    const First& GetFirst() const { return m_First; }
    const Second& GetSecond() const { return m_Second; }
    void SetFirst(const First& first) { m_First = first; }
    void SetSecond(const Second& second) { m_Second = second; }

private:
    First m_First;
    Second m_Second;
};

} // namespace ZEP_CommonKit
