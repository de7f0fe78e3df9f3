// The reader's own thread and everything it touches. Commands (open, start,
// stop, close) are carried out in order on a serial worker, whose thread is
// also the only one that calls the application's callbacks; between
// commands it delivers samples as far as the clock allows, a step at a
// time. The worker's thread ends when it has had nothing to do for a
// moment, so thousands of idle readers hold no threads. Calls made from
// inside a callback (DeliverTime, Stop...) only queue work, so they never
// recurse or block.
//
// Its parts: the worker and the command queue (reader_engine.cpp), the
// application's settings (reader_settings.cpp), the commands as the
// reader's thread carries them out (reader_commands.cpp), and the delivery
// of samples (reader_delivery.cpp), which trusts only plausible sample
// times (sample_times.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/atlbase.h"
#include "platform/wmsdk.h"
#include "runtime/asf/file_reader.h"
#include "runtime/asf/picture_lengths.h"
#include "runtime/base/mutex.h"
#include "runtime/base/serial_worker.h"
#include "runtime/wmf/sample_times.h"

namespace rk::wmf {

class ReaderEngine : public std::enable_shared_from_this<ReaderEngine> {
public:
    // Called on the reader's thread once a file is open, before WMT_OPENED;
    // a failure fails the open.
    using OpenedHook = std::function<HRESULT(const asf::FileHeader&)>;

    static std::shared_ptr<ReaderEngine> Create(OpenedHook onOpened);
    ~ReaderEngine();

    // Stops the thread; queued commands are dropped. Waits for it unless
    // called on the thread itself.
    void Shutdown();

    HRESULT Open(const std::string& path, IWMReaderCallback* pCallback, void* pvContext);
    // A duration of 0 plays to the end of the file.
    HRESULT Start(QWORD cnsStart, QWORD cnsDuration);
    HRESULT Stop();
    HRESULT Close();

    HRESULT SetUserProvidedClock(BOOL fUserClock);
    BOOL GetUserProvidedClock();
    HRESULT DeliverTime(QWORD cnsTime);
    void SetManualStreamSelection(BOOL f);
    BOOL GetManualStreamSelection();
    HRESULT SetStreamSelected(WORD wStreamNum, WMT_STREAM_SELECTION selection);
    HRESULT GetStreamSelected(WORD wStreamNum, WMT_STREAM_SELECTION* pSelection);
    HRESULT SetReceiveStreamSamples(WORD wStreamNum, BOOL f);
    HRESULT GetReceiveStreamSamples(WORD wStreamNum, BOOL* pf);

    CComPtr<IWMProfile> Profile();
    void SetProfile(CComPtr<IWMProfile> pProfile);
    DWORD StreamCount();

private:
    explicit ReaderEngine(OpenedHook onOpened);

    enum class Op { Open, Start, Stop, Close };
    struct Command {
        explicit Command(Op o) : op(o) {}
        Op op;
        std::uint64_t seq = 0;
        std::string path;
        CComPtr<IWMReaderCallback> pCallback;
        void* pvContext = nullptr;
        QWORD cnsStart = 0;
        QWORD cnsDuration = 0;
    };

    // The worker and the command queue.

    // Queues the command for the reader's thread; a failure when no thread
    // can be started for it.
    HRESULT Post(Command command, std::uint64_t* pSeq = nullptr) EXCLUDES(m_mutex);
    void WaitDone(std::uint64_t seq) EXCLUDES(m_mutex);  // waits unless on the reader's thread
    bool OnReaderThread() const;
    bool ReadyToDeliver() const REQUIRES(m_mutex);
    bool KnownStream(WORD wStreamNum) const REQUIRES(m_mutex);
    // Queues a delivery step when one is due and none is queued.
    HRESULT ScheduleDelivery() REQUIRES(m_mutex);
    std::chrono::milliseconds Linger() EXCLUDES(m_mutex);

    void RunCommand(Command& command);
    void RunDelivery();

    // The commands, on the reader's thread.
    void ReleaseAll();
    void Handle(Command& command);
    void DoOpen(Command& command);
    void DoStart(QWORD cnsStart, QWORD cnsDuration);
    void DoStop();
    void DoClose();
    void Status(WMT_STATUS status, HRESULT hr);

    // The delivery, on the reader's thread: a step either reads the next
    // sample or hands it (or the clock's time) to the application.
    void DeliverStep();
    void ReadNext();
    void DeliverNext();
    void SendSample(asf::MediaObject object);
    void EndOfFile() EXCLUDES(m_mutex);
    // At the end of the file: reports it once the clock has reached the end
    // of every sample delivered, else asks for more time.
    void FinishPlay() EXCLUDES(m_mutex);

    OpenedHook m_onOpened;

    // Shared with the application's threads, under m_mutex.
    mutable base::Mutex m_mutex;
    base::CondVar m_cvDone;
    std::uint64_t m_nextSeq GUARDED_BY(m_mutex) = 1;
    std::uint64_t m_doneSeq GUARDED_BY(m_mutex) = 0;
    bool m_bQuit GUARDED_BY(m_mutex) = false;
    bool m_bDeliveryQueued GUARDED_BY(m_mutex) = false;
    bool m_bOpen GUARDED_BY(m_mutex) = false;
    bool m_bRunning GUARDED_BY(m_mutex) = false;
    bool m_bEndOfFile GUARDED_BY(m_mutex) = false;
    bool m_bUserClock GUARDED_BY(m_mutex) = false;
    bool m_bTimePending GUARDED_BY(m_mutex) = false;
    QWORD m_cnsClock GUARDED_BY(m_mutex) = 0;
    // Every sample has been delivered, but the application's clock has not
    // yet reached where the last of them ends: the end of the file waits for it.
    bool m_bDraining GUARDED_BY(m_mutex) = false;
    bool m_bHaveNext GUARDED_BY(m_mutex) = false;
    QWORD m_cnsNextTime GUARDED_BY(m_mutex) = 0;
    bool m_bManualSelection GUARDED_BY(m_mutex) = false;
    std::set<WORD> m_streams GUARDED_BY(m_mutex);  // numbers of the open file's streams
    std::map<WORD, WMT_STREAM_SELECTION> m_selection GUARDED_BY(m_mutex);
    std::set<WORD> m_receiveStreamSamples GUARDED_BY(m_mutex);
    CComPtr<IWMProfile> m_pProfile GUARDED_BY(m_mutex);

    // The reader's thread only.
    asf::Reader m_file;
    std::string m_path;  // quoted, for the notes
    QWORD m_cnsEnd = ~0ull;  // samples after this end the play
    SampleTimes m_times;
    QWORD m_cnsDeliveredEnd = 0;  // the latest end (time plus duration) of the samples delivered
    std::optional<asf::MediaObject> m_next;
    asf::PictureLengths m_pictureLengths;
    CComPtr<IWMReaderCallback> m_pCallback;
    CComQIPtr<IWMReaderCallbackAdvanced> m_pCallbackAdv;
    void* m_pvContext = nullptr;

    // Only a running reader waits a moment for its clock; any other thread
    // leaves as soon as it is idle.
    static constexpr std::chrono::milliseconds kIdleLinger{200};
    base::SerialWorker m_worker;  // last: it goes first, before what its thread touches
};

}  // namespace rk::wmf
