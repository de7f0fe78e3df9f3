// One status line on standard error while a join runs, when standard error
// is a terminal: the share of the inputs' total length done, the elapsed
// time, the speed as a multiple of real time and the time left. It is
// redrawn in place a few times a second at most and erased when the run
// ends, so that the lines printed after it stand as they would without it.
// Nothing at all is written when standard error is not a terminal.
#pragma once

#include <chrono>
#include <string>

#include "platform/types.h"
#include "runtime/base/mutex.h"

class CProgressLine {
public:
    CProgressLine();
    ~CProgressLine();
    CProgressLine(const CProgressLine&) = delete;
    CProgressLine& operator=(const CProgressLine&) = delete;

    // Starts the clock; llTotal is the inputs' total length in 100-ns units
    // (none known: no line is drawn).
    void Begin(LONGLONG llTotal) EXCLUDES(m_mutex);
    // How far the output has got, in 100-ns units; any thread may call it.
    void Update(LONGLONG llDone) EXCLUDES(m_mutex);
    // Erases the line; later updates draw nothing until the next Begin.
    void End() EXCLUDES(m_mutex);

private:
    using Clock = std::chrono::steady_clock;
    void EraseLocked() REQUIRES(m_mutex);

    rk::base::Mutex m_mutex;
    const bool m_bTerminal;
    bool m_bActive GUARDED_BY(m_mutex) = false;
    bool m_bDrawn GUARDED_BY(m_mutex) = false;
    LONGLONG m_llTotal GUARDED_BY(m_mutex) = 0;
    Clock::time_point m_tStart GUARDED_BY(m_mutex);
    Clock::time_point m_tLastDraw GUARDED_BY(m_mutex);
};

// The text of the line: "<n>% done, <elapsed> elapsed, <speed>x real time,
// <left> left", times as m:ss (h:mm:ss from an hour on); speed and time left
// read "--" until there is something to measure them by.
std::string FormatProgress(LONGLONG llDone, LONGLONG llTotal, double fElapsedSeconds);
