// The editing timeline: one group with one track per kind of stream, one
// source clip per input that has that kind.
#include "errors/exception.h"
#include "recompress/recompressor.h"

void CRecompressor::CreateGroupWithTrack(CComPtr<IAMTimelineObj>& pGroupObj, CComPtr<IAMTimelineObj>& pTrackObj,
                                         COwnedMediaType& mt) {
    CHECK_HR(m_pTimeLine->CreateEmptyNode(&pGroupObj, TIMELINE_MAJOR_TYPE_GROUP));
    CHECK_HR(m_pTimeLine->AddGroup(pGroupObj));
    QI_ASSERT(IAMTimelineGroup, pGroup, pGroupObj);
    CHECK_HR(pGroup->SetMediaType(&mt));
    CHECK_HR(m_pTimeLine->CreateEmptyNode(&pTrackObj, TIMELINE_MAJOR_TYPE_TRACK));
    QI_ASSERT(IAMTimelineComp, pComp, pGroup);
    CHECK_HR(pComp->VTrackInsBefore(pTrackObj, -1));
    pComp.Release();
    pGroup.Release();
}

void CRecompressor::AddSourceClip(CComPtr<IAMTimelineTrack>& rpTrack, const std::wstring& wsSrc, double fStart,
                                  double fLen) {
    CComPtr<IAMTimelineObj> pSourceObj;
    CHECK_HR(m_pTimeLine->CreateEmptyNode(&pSourceObj, TIMELINE_MAJOR_TYPE_SOURCE));
    CHECK_HR(rpTrack->SrcAdd(pSourceObj));
    // Conversions truncate toward zero; the stop comes from the sum of the
    // seconds, not from the converted start plus a converted length.
    CHECK_HR(pSourceObj->SetStartStop(fStart * UNITS, (fStart + fLen) * UNITS));
    QI_ASSERT(IAMTimelineSrc, pSrc, pSourceObj);
    CHECK_HR(pSrc->SetMediaTimes(0, fLen * UNITS));
    CHECK_HR(pSrc->SetMediaName(CComBSTR(wsSrc.c_str())));
    pSrc.Release();
    pSourceObj.Release();
}
