// Scripted readers, writer and editor, and the creation functions that hand
// them out.
#include "fakes.h"

#include <algorithm>
#include <cstring>

#include "fake_profile.h"

namespace fake {

namespace {

// IWMHeaderInfo3 with a codec list and the "Is_Protected" attribute.
class HeaderInfoFake : public IWMHeaderInfo3 {
public:
    std::vector<CodecDef> m_codecs;
    // Set by Editor::Open from the script; it stays false in a reader and in a writer.
    bool m_bProtected = false;
    // Turned on by the writer alone, so that AddCodecInfo on a reader or an editor is refused.
    bool m_bRecordAdded = false;

    HRESULT GetAttributeCount(WORD, WORD* pc) override {
        *pc = 1;
        return S_OK;
    }
    HRESULT GetAttributeByIndex(WORD, WORD*, WCHAR*, WORD*, WMT_ATTR_DATATYPE*, BYTE*, WORD*) override {
        return E_NOTIMPL;
    }
    HRESULT GetAttributeByName(WORD* pwStreamNum, LPCWSTR pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                               WORD* pcbLength) override {
        // Stream 0 stands for the file as a whole; any other stream or attribute name fails.
        if (*pwStreamNum != 0 || std::wstring(pszName) != g_wszWMProtected) return E_FAIL;
        // There is no size query here: the caller must bring a buffer with room for a 4-byte BOOL.
        if (!pValue || *pcbLength < 4) return E_INVALIDARG;
        BOOL b = m_bProtected ? TRUE : FALSE;
        std::memcpy(pValue, &b, 4);
        *pType = WMT_TYPE_BOOL;
        *pcbLength = 4;
        return S_OK;
    }
    HRESULT SetAttribute(WORD, LPCWSTR, WMT_ATTR_DATATYPE, const BYTE*, WORD) override { return E_NOTIMPL; }
    HRESULT GetMarkerCount(WORD* pc) override {
        *pc = 0;
        return S_OK;
    }
    HRESULT GetScriptCount(WORD* pc) override {
        *pc = 0;
        return S_OK;
    }
    HRESULT GetCodecInfoCount(DWORD* pc) override {
        *pc = static_cast<DWORD>(m_codecs.size());
        return S_OK;
    }
    // Meant to be called twice: with a null pwszName it gives the sizes, with buffers it copies
    // the record.
    HRESULT GetCodecInfo(DWORD i, WORD* pcchName, WCHAR* pwszName, WORD* pcchDescription, WCHAR* pwszDescription,
                         WMT_CODEC_INFO_TYPE* pType, WORD* pcbInfo, BYTE* pbInfo) override {
        if (i >= m_codecs.size()) return E_INVALIDARG;
        const CodecDef& c = m_codecs[i];
        WORD cchName = static_cast<WORD>(c.name.size() + 1);
        WORD cchDescription = static_cast<WORD>(c.description.size() + 1);
        WORD cbInfo = static_cast<WORD>(c.info.size());
        // A script can make the size query report something other than the truth. For the name
        // "abc" the real size is 4 with its terminator; a reported 2 leads a caller that trusts it
        // to the E_INVALIDARG below, a reported 10 is accepted and comes back as 3.
        if (!pwszName) {
            *pcchName = c.cchNameReported ? c.cchNameReported : cchName;
            *pcchDescription = cchDescription;
            *pcbInfo = c.cbInfoReported ? c.cbInfoReported : cbInfo;
            *pType = c.type;
            return S_OK;
        }
        if (*pcchName < cchName || *pcchDescription < cchDescription || *pcbInfo < cbInfo) return E_INVALIDARG;
        std::wmemcpy(pwszName, c.name.c_str(), cchName);
        std::wmemcpy(pwszDescription, c.description.c_str(), cchDescription);
        if (cbInfo) std::memcpy(pbInfo, c.info.data(), cbInfo);
        // Lengths without the terminator, as the caller stores its own.
        *pcchName = cchName - 1;
        *pcchDescription = cchDescription - 1;
        *pcbInfo = cbInfo;
        *pType = c.type;
        return S_OK;
    }
    HRESULT GetAttributeCountEx(WORD w, WORD* pc) override { return GetAttributeCount(w, pc); }
    HRESULT AddAttribute(WORD, LPCWSTR, WORD*, WMT_ATTR_DATATYPE, WORD, const BYTE*, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT AddCodecInfo(WCHAR* pwszName, WCHAR* pwszDescription, WMT_CODEC_INFO_TYPE type, WORD cbInfo,
                         BYTE* pbInfo) override {
        if (!m_bRecordAdded) return E_NOTIMPL;
        // Copies the strings and bytes, so the record outlives the caller's buffers.
        CodecDef c{pwszName, pwszDescription, type, std::vector<BYTE>(pbInfo, pbInfo + cbInfo)};
        std::lock_guard lock(TheWorld().mutex);
        TheWorld().codecsAdded.push_back(c);
        return S_OK;
    }

protected:
    // Protected, so this part can be destroyed only along with the object derived from it.
    ~HeaderInfoFake() = default;
};

}  // namespace
}  // namespace fake

template <>
struct rk_iid_of<fake::HeaderInfoFake> {
    // Lets HeaderInfoFake stand in an Object's interface list by answering to whatever
    // IWMHeaderInfo3 answers to. The specialisation has to come before the classes that use it
    // there.
    static bool Matches(REFIID riid) { return rk_iid_of<IWMHeaderInfo3>::Matches(riid); }
};

namespace fake {
namespace {

// Runs queued work on a thread of its own, in order.
class Worker {
public:
    Worker() : m_thread([this] { Loop(); }) {}
    // Work already queued still runs, since Loop leaves only when the queue is empty. The worker
    // thread must not destroy its own Worker, as it would then join itself.
    ~Worker() {
        {
            std::lock_guard lock(m_mutex);
            m_bQuit = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    void Post(std::function<void()> f) {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(f));
        }
        m_cv.notify_all();
    }
    // Waits until everything posted so far has run (not from the worker itself).
    void Drain() {
        // On the worker thread the current task keeps m_bBusy set, so waiting here would never
        // end.
        if (std::this_thread::get_id() == m_thread.get_id()) return;
        std::unique_lock lock(m_mutex);
        // An empty queue is not enough: a task is taken off the queue before it runs, and m_bBusy
        // covers that time.
        m_cvIdle.wait(lock, [&] { return m_tasks.empty() && !m_bBusy; });
    }

private:
    void Loop() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [&] { return m_bQuit || !m_tasks.empty(); });
            if (m_tasks.empty()) return;
            auto f = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Set under the same lock as the removal, so Drain cannot see an empty queue and an
            // idle worker in between.
            m_bBusy = true;
            // Released while the task runs, so that the task itself can post more work.
            lock.unlock();
            f();
            lock.lock();
            m_bBusy = false;
            m_cvIdle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv, m_cvIdle;
    std::deque<std::function<void()>> m_tasks;
    bool m_bQuit = false;
    bool m_bBusy = false;
    // Declared last: the thread starts in the constructor and at once uses the members above,
    // which must exist by then.
    std::thread m_thread;
};

// Cuts each wide character down to one char, which is enough for plain ASCII names.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// Plays an InputScript back to a callback. Calls are logged on the caller's thread, while status
// and samples go out from the worker in the order they were posted. The playback fields from
// m_nNext to m_bEnded are touched only by posted tasks, so they need no lock.
class Reader final : public rk::com::Object<Reader, IWMReader, IWMReaderAdvanced, HeaderInfoFake> {
public:
    // Finishes the queued tasks while the object is still whole, since they hold a plain this
    // pointer.
    ~Reader() override { m_worker.reset(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // The profile is an object of its own and exists only after an Open whose script reports
        // success; before that the request goes to the base like any other.
        if (riid == IID_IWMProfile && m_pProfile) return m_pProfile->QueryInterface(riid, ppv);
        return Object::QueryInterface(riid, ppv);
    }

    // An unknown name fails at once and without a callback. A known one returns S_OK, and the
    // script's hrOpen, good or bad, arrives later with WMT_OPENED.
    HRESULT Open(const WCHAR* pwszURL, IWMReaderCallback* pCallback, void*) override {
        World& w = TheWorld();
        {
            std::lock_guard lock(w.mutex);
            auto it = w.inputs.find(pwszURL);
            if (it == w.inputs.end()) return E_INVALIDARG;
            m_name = pwszURL;
            // A copy, so that a later ResetWorld does not change an open reader.
            m_script = it->second;
        }
        m_codecs = m_script.codecs;
        if (SUCCEEDED(m_script.hrOpen)) {
            m_pProfile = MakeProfile(m_script.streams);
            std::lock_guard lock(w.mutex);
            w.readerProfiles[m_name] = m_pProfile;
        }
        m_pCallback = pCallback;
        m_pCallbackAdv = pCallback;
        Post([this] { Status(WMT_OPENED, m_script.hrOpen); });
        return S_OK;
    }
    HRESULT Close() override {
        TheWorld().Log(Tag() + "Close");
        // The callbacks are released on the worker, behind everything posted earlier, so no
        // earlier task finds them gone. A reader without a callback sends no WMT_CLOSED.
        Post([this] {
            if (m_pCallback) Status(WMT_CLOSED, S_OK);
            m_pCallbackAdv.Release();
            m_pCallback.Release();
        });
        // Makes Close return after WMT_CLOSED has gone out. Called from inside a callback it does
        // not wait, and the closing task runs once that callback returns.
        m_worker->Drain();
        return S_OK;
    }
    HRESULT GetOutputCount(DWORD*) override { return E_NOTIMPL; }
    HRESULT Start(QWORD, QWORD, float, void*) override {
        TheWorld().Log(Tag() + "Start");
        // Rewinds the script, so a second Start plays the samples from the beginning.
        Post([this] {
            m_nNext = 0;
            m_qwDeliveredEnd = 0;
            m_bEnded = false;
            m_bRunning = true;
            Status(WMT_STARTED, S_OK);
        });
        return S_OK;
    }
    HRESULT Stop() override {
        TheWorld().Log(Tag() + "Stop");
        // Times posted before the stop are still delivered; those posted after it find m_bRunning
        // false.
        Post([this] {
            m_bRunning = false;
            Status(WMT_STOPPED, S_OK);
        });
        return S_OK;
    }
    HRESULT Pause() override { return E_NOTIMPL; }
    HRESULT Resume() override { return E_NOTIMPL; }

    HRESULT SetUserProvidedClock(BOOL f) override {
        m_bUserClock = f;
        return S_OK;
    }
    HRESULT GetUserProvidedClock(BOOL* p) override {
        *p = m_bUserClock;
        return S_OK;
    }
    HRESULT DeliverTime(QWORD t) override {
        {
            // Recorded when the call is made, even if the reader is not running and Deliver then
            // drops the time.
            std::lock_guard lock(TheWorld().mutex);
            TheWorld().deliverTimes[m_name].push_back(t);
        }
        Post([this, t] { Deliver(t); });
        return S_OK;
    }
    // Accepted without effect, like the other calls here that return S_OK: Deliver hands out every
    // scripted sample whatever was selected.
    HRESULT SetManualStreamSelection(BOOL) override { return S_OK; }
    HRESULT GetManualStreamSelection(BOOL*) override { return E_NOTIMPL; }
    HRESULT SetStreamsSelected(WORD, WORD*, WMT_STREAM_SELECTION*) override { return E_NOTIMPL; }
    HRESULT GetStreamSelected(WORD, WMT_STREAM_SELECTION*) override { return E_NOTIMPL; }
    HRESULT SetReceiveSelectionCallbacks(BOOL) override { return S_OK; }
    HRESULT GetReceiveSelectionCallbacks(BOOL*) override { return E_NOTIMPL; }
    HRESULT SetReceiveStreamSamples(WORD, BOOL) override { return S_OK; }
    HRESULT GetReceiveStreamSamples(WORD, BOOL*) override { return E_NOTIMPL; }

private:
    std::string Tag() const { return Narrow(m_name) + ":"; }
    void Post(std::function<void()> f) { m_worker->Post(std::move(f)); }

    void Status(WMT_STATUS s, HRESULT hr) {
        static const std::map<int, const char*> names = {{WMT_ERROR, "ERROR"},     {WMT_OPENED, "OPENED"},
                                                         {WMT_END_OF_FILE, "EOF"}, {WMT_STARTED, "STARTED"},
                                                         {WMT_STOPPED, "STOPPED"}, {WMT_CLOSED, "CLOSED"}};
        // Logged before the callback runs, as in "a.wmv:>OPENED". A status that is not in the
        // table makes at() throw, so a new one has to be added there first.
        TheWorld().Log(Tag() + ">" + names.at(s));
        m_pCallback->OnStatus(s, hr, WMT_TYPE_DWORD, nullptr, nullptr);
    }

    // As the runtime's reader: samples up to the clock, then the end of the
    // file once the clock has passed the end of every sample delivered.
    void Deliver(QWORD t) {
        if (!m_bRunning || m_bEnded) return;
        // Stops at the first sample later than t, so a script must list its samples in order of
        // time.
        while (m_nNext < m_script.samples.size() && m_script.samples[m_nNext].time <= t) {
            const SampleDef& s = m_script.samples[m_nNext++];
            m_pCallbackAdv->OnStreamSample(s.stream, s.time, s.duration, s.flags, nullptr, nullptr);  // no bytes needed
            // The maximum is needed because samples of different streams can overlap, and a later
            // one may end earlier.
            m_qwDeliveredEnd = std::max(m_qwDeliveredEnd, s.time + s.duration);
            // m_nNext is 1 only right after the first sample, so at most one decoded sample is
            // sent per start.
            if (m_script.bDecodedSample && m_nNext == 1) m_pCallback->OnSample(0, s.time, 0, 0, nullptr, nullptr);
        }
        // Take samples at 0, 100 and 200, each 100 long. Time 150 delivers two and answers OnTime;
        // time 200 delivers the third, which ends at 300, so OnTime again; time 300 ends the file.
        // A script with no samples ends at the first time delivered.
        if (m_nNext < m_script.samples.size() || t < m_qwDeliveredEnd) {
            m_pCallbackAdv->OnTime(t, nullptr);
            return;
        }
        m_bEnded = true;
        Status(WMT_END_OF_FILE, S_OK);
        // What the script adds after the end of the file tests how the callback copes with late
        // calls.
        if (m_script.bErrorAfterEnd) Status(WMT_ERROR, m_script.hrErrorAfterEnd);
        if (m_script.bOnTimeAfterEnd) m_pCallbackAdv->OnTime(t, nullptr);
    }

    std::wstring m_name;
    InputScript m_script;
    CComPtr<IWMProfile> m_pProfile;
    CComPtr<IWMReaderCallback> m_pCallback;
    CComQIPtr<IWMReaderCallbackAdvanced> m_pCallbackAdv;
    BOOL m_bUserClock = FALSE;
    size_t m_nNext = 0;
    QWORD m_qwDeliveredEnd = 0;
    bool m_bRunning = false;
    bool m_bEnded = false;
    // Declared last, so it is created after the state its tasks use and would be destroyed before
    // it.
    std::unique_ptr<Worker> m_worker = std::make_unique<Worker>();
};

class Writer final : public rk::com::Object<Writer, IWMWriter, IWMWriterAdvanced, HeaderInfoFake> {
public:
    Writer() { m_bRecordAdded = true; }

    HRESULT SetProfileByID(REFGUID) override { return E_NOTIMPL; }
    HRESULT SetProfile(IWMProfile* p) override {
        m_pProfile = p;
        std::lock_guard lock(TheWorld().mutex);
        TheWorld().pWriterProfile = p;
        return S_OK;
    }
    HRESULT SetOutputFilename(const WCHAR* pwsz) override {
        std::lock_guard lock(TheWorld().mutex);
        TheWorld().outputName = pwsz;
        return S_OK;
    }
    // One input per stream of the profile, so SetProfile must have been called first.
    HRESULT GetInputCount(DWORD* p) override { return m_pProfile->GetStreamCount(p); }
    HRESULT GetInputProps(DWORD, IWMInputMediaProps**) override { return E_NOTIMPL; }
    HRESULT SetInputProps(DWORD i, IWMInputMediaProps* p) override {
        // Null properties tell a writer that the input's samples arrive already compressed; no
        // other kind of input is taken here.
        if (p) return E_INVALIDARG;
        std::lock_guard lock(TheWorld().mutex);
        TheWorld().inputPropsSet.push_back(i);
        return S_OK;
    }
    HRESULT BeginWriting() override {
        TheWorld().Log("w:BeginWriting");
        return S_OK;
    }
    HRESULT EndWriting() override {
        TheWorld().Log("w:EndWriting");
        return S_OK;
    }
    HRESULT AllocateSample(DWORD, INSSBuffer**) override { return E_NOTIMPL; }
    HRESULT WriteSample(DWORD, QWORD, DWORD, INSSBuffer*) override { return E_NOTIMPL; }
    HRESULT Flush() override { return E_NOTIMPL; }

    HRESULT WriteStreamSample(WORD wStreamNum, QWORD cnsStreamTime, DWORD, QWORD cnsSampleDuration, DWORD dwFlags,
                              INSSBuffer* pSample) override {
        World& w = TheWorld();
        std::lock_guard lock(w.mutex);
        // nFailWrite counts from 0 for each writer: with 2, the third write returns hrFailWrite
        // and is not recorded, and the fourth succeeds again. The initial -1 matches no write.
        if (static_cast<int>(m_cWrites++) == w.nFailWrite) return w.hrFailWrite;
        w.written.push_back({wStreamNum, cnsStreamTime, cnsSampleDuration, dwFlags, pSample});
        return S_OK;
    }
    HRESULT SetLiveSource(BOOL) override { return S_OK; }
    HRESULT IsRealTime(BOOL*) override { return E_NOTIMPL; }
    HRESULT GetWriterTime(QWORD*) override { return E_NOTIMPL; }
    HRESULT SetSyncTolerance(DWORD) override { return S_OK; }
    HRESULT GetSyncTolerance(DWORD*) override { return E_NOTIMPL; }

private:
    CComPtr<IWMProfile> m_pProfile;
    unsigned m_cWrites = 0;
};

class Editor final : public rk::com::Object<Editor, IWMMetadataEditor, HeaderInfoFake> {
public:
    HRESULT Open(const WCHAR* pwsz) override {
        World& w = TheWorld();
        std::lock_guard lock(w.mutex);
        auto it = w.inputs.find(pwsz);
        // A missing file fails here with 0x80070002, whereas Reader::Open answers E_INVALIDARG.
        if (it == w.inputs.end()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        m_bProtected = it->second.bProtected;
        return S_OK;
    }
    HRESULT Close() override { return S_OK; }
    HRESULT Flush() override { return S_OK; }
};

}  // namespace

// Takes the mutex itself, so the fakes call it outside their own locked blocks.
void World::Log(const std::string& entry) {
    std::lock_guard lock(mutex);
    log.push_back(entry);
}

// Returns a copy, so a test can read it while a worker goes on logging.
std::vector<std::string> World::Log() {
    std::lock_guard lock(mutex);
    return log;
}

World& TheWorld() {
    // Never deleted, so a worker still running at program exit finds it intact.
    static World* pWorld = new World;
    return *pWorld;
}

// To be called before a test fills in its script. With hrFailWrite back at E_FAIL, a test that
// wants a failing write has to set only nFailWrite.
void ResetWorld() {
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    w.inputs.clear();
    w.log.clear();
    w.cReadersCreated = w.cWritersCreated = 0;
    w.nFailWrite = -1;
    w.hrFailWrite = E_FAIL;
    w.written.clear();
    w.codecsAdded.clear();
    w.inputPropsSet.clear();
    w.outputName.clear();
    w.pWriterProfile = nullptr;
    w.deliverTimes.clear();
    w.readerProfiles.clear();
}

}  // namespace fake

// Counts the reader, then passes its one reference to the caller through Detach. The lock covers
// the count alone and is released before the reader is made.
HRESULT WMCreateReader(IUnknown*, DWORD, IWMReader** ppReader) {
    {
        std::lock_guard lock(fake::TheWorld().mutex);
        ++fake::TheWorld().cReadersCreated;
    }
    *ppReader = fake::Reader::Make().Detach();
    return S_OK;
}

HRESULT WMCreateWriter(IUnknown*, IWMWriter** ppWriter) {
    {
        std::lock_guard lock(fake::TheWorld().mutex);
        ++fake::TheWorld().cWritersCreated;
    }
    *ppWriter = fake::Writer::Make().Detach();
    return S_OK;
}

// Editors are handed over in the same way but not counted.
HRESULT WMCreateEditor(IWMMetadataEditor** ppEditor) {
    *ppEditor = fake::Editor::Make().Detach();
    return S_OK;
}
