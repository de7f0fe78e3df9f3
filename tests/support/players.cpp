#include "tests/support/players.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <regex>
#include <sstream>

#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/shell.h"

namespace rk::testsupport {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool Installed(const std::string& program) {
    int code = 0;
    Run("command -v " + program + " >/dev/null 2>&1", &code);
    return code == 0;
}

// Digits vary with the file and the position in it, not with the complaint.
std::string MaskDigits(std::string text) {
    for (char& c : text)
        if (std::isdigit(static_cast<unsigned char>(c))) c = '#';
    return text;
}

std::string FileUri(const std::string& path) {
    std::string uri = "file://";
    for (unsigned char c : std::filesystem::absolute(path).string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

// Runs the command under `timeout`; its standard output, then its standard
// error, in `out`.
RunResult RunBounded(const std::string& command, const std::string& scratch, int timeoutSeconds) {
    RunResult r = RunCaptured("timeout -k 5 " + std::to_string(timeoutSeconds) + " " + command, scratch);
    r.out += r.err;
    if (r.status == 124 || r.status == 137) r.out += "\n(timed out after " + std::to_string(timeoutSeconds) + " s)\n";
    return r;
}

// GStreamer's debug lines: "<time> <pid> <thread> <LEVEL> <category> <file>:<line>:<function>:[<object>] <text>".
// asfdemux logs at INFO how it reads the file (its streams, its end). Its
// warnings (some of its source files log in the default category), the
// decoders' (category libav) and every error are complaints.
PlayResult PlayGStreamer(const std::string& path, int timeoutSeconds) {
    PlayResult result;
    if (!Installed("gst-launch-1.0")) {
        result.skipped = "gst-launch-1.0 is not installed (scripts/setup installs gstreamer1.0-tools)";
        return result;
    }
    const RunResult run = RunBounded("env GST_DEBUG_NO_COLOR=1 GST_DEBUG='*:2,asfdemux:4' gst-launch-1.0 -q playbin uri=" +
                                         Quote(FileUri(path)) + " video-sink=fakesink audio-sink=fakesink",
                                     ScratchFor(path, ".gst"), timeoutSeconds);
    result.log = run.out;
    static const std::regex kDebugLine(
        R"(^\S+\s+\d+\s+0x[0-9a-f]+\s+([A-Z]+)\s+(\S+)\s+([^:\s]+):\d+:(\w+):(<[^>]*>)?\s*(.*)$)");
    bool sawEnd = false;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_match(line, m, kDebugLine)) {
            const std::string level = m[1], category = m[2], file = m[3], function = m[4], text = m[6];
            const bool demuxer = category == "asfdemux" || file.rfind("asf", 0) == 0 || file.rfind("gstasf", 0) == 0;
            if (category == "asfdemux" && level == "INFO") {
                if (text.rfind("Adding video stream ", 0) == 0 || text.rfind("Adding audio stream ", 0) == 0)
                    ++result.streams;
                if (Has(text, "Sending EOS")) sawEnd = true;
            }
            if ((level == "WARN" && (demuxer || category == "libav")) || level == "ERROR")
                result.complaints.insert(MaskDigits(level + " " + file + " " + function + ": " + text));
        } else if (line.rfind("ERROR:", 0) == 0 || line.rfind("WARNING:", 0) == 0) {
            // A message on the pipeline's bus, printed by gst-launch itself.
            result.complaints.insert(MaskDigits(line));
        }
    }
    result.ended = run.status == 0 && sawEnd;
    return result;
}

// How to run VLC here: as we are, or as nobody when we are root (VLC
// refuses to run as root). Empty `skipped` when it can run.
struct VlcUser {
    std::string prefix, skipped;
};

VlcUser VlcRunner() {
    if (::geteuid() != 0) return {};
    int code = 0;
    Run("command -v runuser >/dev/null 2>&1 && id -u nobody >/dev/null 2>&1", &code);
    if (code != 0) return {"", "VLC refuses to run as root, and there is no user nobody to run it as"};
    return {"runuser -u nobody -- ", ""};
}

// VLC's messages: "[<object>] <module> <kind> <level>: <text>", for example
// "[...] asf demux warning: ...". Played faster than real time, with late
// pictures still decoded and shown (to the dummy output).
PlayResult PlayVlc(const std::string& path, int timeoutSeconds, int rate) {
    PlayResult result;
    if (!Installed("cvlc")) {
        result.skipped = "cvlc is not installed (scripts/setup installs vlc-bin and vlc-plugin-base)";
        return result;
    }
    const VlcUser user = VlcRunner();
    if (!user.skipped.empty()) {
        result.skipped = user.skipped;
        return result;
    }
    int readable = 0;
    Run(user.prefix + "test -r " + Quote(path), &readable);
    if (readable != 0) {
        result.log = "VLC's user cannot read " + path;
        return result;
    }
    const RunResult run = RunBounded(user.prefix +
                                         "cvlc -I dummy --demux=asf --vout=dummy --aout=dummy --play-and-exit -vv "
                                         "--rate=" + std::to_string(rate) + " --no-avcodec-hurry-up --no-drop-late-frames --no-skip-frames " +
                                         Quote(path),
                                     ScratchFor(path, ".vlc"), timeoutSeconds);
    result.log = run.out;
    static const std::regex kMessage(R"(^\[[0-9a-f]+\] (.+) (debug|warning|error): (.*)$)");
    bool usedAsf = false, sawEnd = false;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, kMessage)) continue;
        const std::string source = m[1], level = m[2], text = m[3];
        if (source == "main demux" && text == "using demux module \"asf\"") usedAsf = true;
        if (source == "main input" && text == "EOF reached") sawEnd = true;
        if (source == "asf demux" && text.rfind("added new ", 0) == 0 && Has(text, " stream")) ++result.streams;
        const bool asf = source.rfind("asf ", 0) == 0;
        const bool decoder = source.size() >= 8 && source.compare(source.size() - 8, 8, " decoder") == 0;
        if ((asf && level != "debug") || (decoder && level == "error"))
            result.complaints.insert(MaskDigits(source + " " + level + ": " + text));
    }
    result.ended = run.status == 0 && usedAsf && sawEnd;
    return result;
}

}  // namespace

const char* PlayerName(Player player) { return player == Player::GStreamer ? "GStreamer" : "VLC"; }

void PrintTo(Player player, std::ostream* os) { *os << PlayerName(player); }

PlayResult Play(Player player, const std::string& path, int timeoutSeconds, int vlcRate) {
    return player == Player::GStreamer ? PlayGStreamer(path, timeoutSeconds) : PlayVlc(path, timeoutSeconds, vlcRate);
}

}  // namespace rk::testsupport
