/*
 * Turns a position in 100-ns units into a status line and keeps it up to date on a terminal. Begin
 * arms the object and starts the clock, Update redraws when the interval has passed, and End or
 * the destructor erases. All of them work under m_mutex; m_bActive decides whether Update draws,
 * m_bDrawn whether there is text to erase.
 */
#include "progress/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/io.h"

namespace {

constexpr double UNITS_PER_SECOND = 10000000.0;
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(200);
constexpr const char* ERASE_LINE = "\r\033[K";

std::string FormatDuration(double fSeconds) {
    // Rounded before the branch, so 3599.6 seconds becomes 3600 and prints as "1:00:00".
    long long n = std::llround(std::max(0.0, fSeconds));
    char sz[32];
    if (n >= 3600)
        std::snprintf(sz, sizeof sz, "%lld:%02lld:%02lld", n / 3600, n / 60 % 60, n % 60);
    else
        std::snprintf(sz, sizeof sz, "%lld:%02lld", n / 60, n % 60);
    return sz;
}

}  // namespace

std::string FormatProgress(LONGLONG llDone, LONGLONG llTotal, double fElapsedSeconds) {
    // A total of zero or less forces llDone to 0, which leads to 0% and the "--" text.
    llDone = std::clamp<LONGLONG>(llDone, 0, std::max<LONGLONG>(llTotal, 0));
    int nPercent = llTotal > 0 ? static_cast<int>(llDone * 100 / llTotal) : 0;
    std::string s = std::to_string(nPercent) + "% done, " + FormatDuration(fElapsedSeconds) + " elapsed, ";
    double fDone = static_cast<double>(llDone) / UNITS_PER_SECOND;
    if (llDone > 0 && fElapsedSeconds > 0.0) {
        // With 150000000 of 600000000 units after 5 seconds, 15 seconds are done: 25%, 3.0x, and
        // the other 45 seconds take 0:15.
        double fSpeed = fDone / fElapsedSeconds;
        char sz[32];
        std::snprintf(sz, sizeof sz, "%.1fx", fSpeed);
        double fLeft = (static_cast<double>(llTotal - llDone) / UNITS_PER_SECOND) / fSpeed;
        s += std::string(sz) + " real time, " + FormatDuration(fLeft) + " left";
    } else {
        s += "--x real time, -- left";
    }
    return s;
}

CProgressLine::CProgressLine() : m_bTerminal(_isatty(_fileno(stderr)) != 0) {}

CProgressLine::~CProgressLine() { End(); }

void CProgressLine::Begin(LONGLONG llTotal) {
    rk::base::MutexLock lock(m_mutex);
    EraseLocked();
    m_bActive = m_bTerminal && llTotal > 0;
    m_llTotal = llTotal;
    m_tStart = Clock::now();
    // Set back by one interval so that the first Update draws at once.
    m_tLastDraw = m_tStart - REDRAW_INTERVAL;
}

void CProgressLine::Update(LONGLONG llDone) {
    rk::base::MutexLock lock(m_mutex);
    if (!m_bActive) return;
    Clock::time_point tNow = Clock::now();
    if (tNow - m_tLastDraw < REDRAW_INTERVAL) return;
    m_tLastDraw = tNow;
    double fElapsed = std::chrono::duration<double>(tNow - m_tStart).count();
    std::string s = ERASE_LINE + FormatProgress(llDone, m_llTotal, fElapsed);
    std::fputs(s.c_str(), stderr);
    std::fflush(stderr);
    m_bDrawn = true;
}

void CProgressLine::End() {
    rk::base::MutexLock lock(m_mutex);
    EraseLocked();
    m_bActive = false;
}

void CProgressLine::EraseLocked() {
    if (!m_bDrawn) return;
    std::fputs(ERASE_LINE, stderr);
    std::fflush(stderr);
    m_bDrawn = false;
}
