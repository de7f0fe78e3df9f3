// AM_MEDIA_TYPE helpers with the COM task allocator: copying and freeing the
// format block, whole records handed out by enumerators, and an owning value.
#pragma once

#include <utility>

#include "platform/mediatypes.h"

namespace rk::dshow {

// Deep copy: dst gets its own format block (CoTaskMemAlloc) and a reference
// on pUnk. Whatever dst held is not freed. E_OUTOFMEMORY leaves dst with
// no format block.
HRESULT CopyMediaType(AM_MEDIA_TYPE& dst, const AM_MEDIA_TYPE& src);
// Frees the format block and pUnk; the record itself stays.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// A record and its format block, both from the task allocator (what
// IEnumMediaTypes::Next hands out); null when out of memory.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE& src);
// Frees what CreateMediaType made.
void DeleteMediaType(AM_MEDIA_TYPE* pmt);

// Field-by-field equality including the format bytes (pUnk ignored).
bool MediaTypesEqual(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b);
// A partial type (GUID_NULL fields are wildcards) matches a full one.
bool MediaTypeMatchesPartial(const AM_MEDIA_TYPE& full, const AM_MEDIA_TYPE& partial);
// Major type, subtype and format type are all given.
bool IsFullySpecified(const AM_MEDIA_TYPE& mt);

// An owning AM_MEDIA_TYPE: copies deeply, frees with the task allocator.
class AmMediaType {
public:
    AmMediaType() : m_mt{} {}
    explicit AmMediaType(const AM_MEDIA_TYPE& mt) : m_mt{} { CopyMediaType(m_mt, mt); }
    AmMediaType(const AmMediaType& o) : AmMediaType(o.m_mt) {}
    AmMediaType(AmMediaType&& o) noexcept : m_mt(std::exchange(o.m_mt, AM_MEDIA_TYPE{})) {}
    AmMediaType& operator=(const AmMediaType& o) {
        if (this != &o) {
            AmMediaType copy(o);
            std::swap(m_mt, copy.m_mt);
        }
        return *this;
    }
    AmMediaType& operator=(AmMediaType&& o) noexcept {
        std::swap(m_mt, o.m_mt);
        return *this;
    }
    ~AmMediaType() { FreeMediaType(m_mt); }

    const AM_MEDIA_TYPE& Get() const { return m_mt; }
    // For out-parameters that fill a record (call Reset first if it holds one).
    AM_MEDIA_TYPE* Ptr() { return &m_mt; }
    const AM_MEDIA_TYPE* operator->() const { return &m_mt; }
    operator const AM_MEDIA_TYPE&() const { return m_mt; }
    void Reset() {
        FreeMediaType(m_mt);
        m_mt = AM_MEDIA_TYPE{};
    }

private:
    AM_MEDIA_TYPE m_mt;
};

}  // namespace rk::dshow
