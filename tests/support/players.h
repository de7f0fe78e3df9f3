// Plays a file to its end in other programs' ASF demuxers, GStreamer's
// asfdemux and VLC's asf module, with dummy outputs: two more readings of
// what the tool writes that share no code with ours or with ffmpeg's.
#pragma once

#include <iosfwd>
#include <set>
#include <string>

namespace rk::testsupport {

enum class Player { GStreamer, Vlc };

const char* PlayerName(Player player);
// For GoogleTest's messages.
void PrintTo(Player player, std::ostream* os);

struct PlayResult {
    std::string skipped;  // why the player could not be run; empty when it ran
    bool ended = false;   // played to the end and exited 0, through the ASF demuxer
    int streams = 0;      // audio and video streams that the ASF demuxer announced
    // The demuxer's warnings and errors and the decoders' errors, one line
    // each, with digits masked so that the same complaint about another file
    // or position reads alike.
    std::set<std::string> complaints;
    std::string log;  // all the player printed, for failure messages
};

// Plays `path` in the player, ended after `timeoutSeconds` at most. The file
// must be readable by any user: VLC refuses to run as root, so under root it
// runs as nobody (and is skipped when it cannot).
// VLC plays at `vlcRate` times real time (GStreamer's fake sinks do not
// wait); long files take a higher rate.
PlayResult Play(Player player, const std::string& path, int timeoutSeconds = 60, int vlcRate = 4);

}  // namespace rk::testsupport
