// One status line on standard error while a join runs, when standard error
// is a terminal: the share of the inputs' total length done, the elapsed
// time, the speed as a multiple of real time and the time left. It is
// redrawn in place a few times a second at most and erased when the run
// ends, so that the lines printed after it stand as they would without it.
// Nothing at all is written when standard error is not a terminal.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "platform/types.h"

class CProgressLine {
public:
    CProgressLine();
    ~CProgressLine();
    CProgressLine(const CProgressLine&) = delete;
    CProgressLine& operator=(const CProgressLine&) = delete;

    // Starts the clock; llTotal is the inputs' total length in 100-ns units
    // (none known: no line is drawn).
    void Begin(LONGLONG llTotal);
    // How far the output has got, in 100-ns units; any thread may call it.
    void Update(LONGLONG llDone);
    // Erases the line; later updates draw nothing until the next Begin.
    void End();

private:
    using Clock = std::chrono::steady_clock;
    void EraseLocked();

    std::mutex m_mutex;
    const bool m_bTerminal;
    bool m_bActive = false;
    bool m_bDrawn = false;
    LONGLONG m_llTotal = 0;
    Clock::time_point m_tStart;
    Clock::time_point m_tLastDraw;
};

// The text of the line: "<n>% done, <elapsed> elapsed, <speed>x real time,
// <left> left", times as m:ss (h:mm:ss from an hour on); speed and time left
// read "--" until there is something to measure them by.
std::string FormatProgress(LONGLONG llDone, LONGLONG llTotal, double fElapsedSeconds);
