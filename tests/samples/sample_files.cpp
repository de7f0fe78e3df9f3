/*
 * Finds the sample media files in a folder and measures them with ffprobe, so that tests have
 * figures to compare against. Each query goes through Compact, which turns ffprobe's text into key
 * and value rows; Packets and Streams turn those rows into structures, and ContentEnd and
 * FrameAllowance derive times in seconds from them. Nothing is cached, so every call runs ffprobe
 * again, and ContentEnd also runs it once more for each audio stream it measures.
 */
#include "tests/samples/sample_files.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/support/files.h"
#include "tests/support/shell.h"

namespace rk::samples {
namespace {

namespace fs = std::filesystem;
using rk::testsupport::Quote;
using rk::testsupport::Run;

// ffprobe's compact lines, "section|key=value|key=value", as maps.
std::vector<std::map<std::string, std::string>> Compact(const std::string& args) {
    std::vector<std::map<std::string, std::string>> rows;
    // The arguments go through a shell, so callers must pass paths through Quote. Error text is
    // dropped and never becomes a row.
    std::istringstream lines(Run("ffprobe -v error -of compact " + args + " 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        std::map<std::string, std::string> row;
        std::istringstream fields(line);
        std::string field;
        std::getline(fields, field, '|');  // the section's name
        while (std::getline(fields, field, '|')) {
            const auto eq = field.find('=');
            // Splits at the first '=' only, so a value may contain further ones; a field without
            // any is skipped.
            if (eq != std::string::npos) row[field.substr(0, eq)] = field.substr(eq + 1);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Returns true only if the whole text is a number. A missing, empty or "N/A" value leaves the
// output untouched, but "12x" stores 12 and still returns false, so callers must go by the result.
bool Number(const std::map<std::string, std::string>& row, const std::string& key, double& value) {
    auto it = row.find(key);
    if (it == row.end() || it->second.empty() || it->second == "N/A") return false;
    char* end = nullptr;
    value = std::strtod(it->second.c_str(), &end);
    return end && *end == '\0';
}

// Reads rates such as "30000/1001" as about 29.97. A zero denominator, as in "0/0", gives 0
// instead of a division by zero.
double Ratio(const std::string& text) {
    const auto slash = text.find('/');
    if (slash == std::string::npos) return std::atof(text.c_str());
    const double den = std::atof(text.c_str() + slash + 1);
    return den > 0 ? std::atof(text.c_str()) / den : 0;
}

}  // namespace

std::string Folder() { return rk::testsupport::SamplesDir(); }

std::vector<std::string> Files() {
    std::vector<std::string> files;
    const std::string folder = Folder();
    // No folder gives an empty list; directory_iterator would throw on an empty path.
    if (folder.empty()) return files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".wma" || ext == ".wmv" || ext == ".asf"))
            files.push_back(entry.path().string());
    }
    // Directory order is unspecified, so sorting keeps the list the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

std::string Name(const std::string& path) { return fs::path(path).filename().string(); }

std::vector<Packet> Packets(const std::string& path) {
    std::vector<Packet> packets;
    for (const auto& row : Compact("-show_entries packet=stream_index,pts_time,pos,size,flags -show_data_hash md5 " +
                                   Quote(path))) {
        Packet p;
        double v = 0;
        if (Number(row, "stream_index", v)) p.stream = static_cast<int>(v);
        // A packet without a timestamp stays in the list, marked by this flag, so check it before
        // using time.
        p.bHasTime = Number(row, "pts_time", p.time);
        if (Number(row, "pos", v)) p.pos = static_cast<long long>(v);
        if (Number(row, "size", v)) p.size = static_cast<long long>(v);
        auto flags = row.find("flags");
        p.bKey = flags != row.end() && !flags->second.empty() && flags->second[0] == 'K';
        auto hash = row.find("data_hash");
        if (hash != row.end()) p.hash = hash->second;
        packets.push_back(p);
    }
    return packets;
}

// Keeps the packets' order, which lets callers take the first timed one or the last one.
std::vector<Packet> Of(const std::vector<Packet>& packets, int stream) {
    std::vector<Packet> of;
    for (const Packet& p : packets)
        if (p.stream == stream) of.push_back(p);
    return of;
}

std::vector<Stream> Streams(const std::string& path) {
    std::vector<Stream> streams;
    for (const auto& row :
         Compact("-show_entries stream=index,codec_type,codec_name,sample_rate,bit_rate,avg_frame_rate:stream_disposition=attached_pic " +
                 Quote(path))) {
        Stream s;
        double v = 0;
        if (Number(row, "index", v)) s.index = static_cast<int>(v);
        if (row.count("codec_type")) s.type = row.at("codec_type");
        if (row.count("codec_name")) s.codec = row.at("codec_name");
        if (Number(row, "sample_rate", v)) s.rate = static_cast<int>(v);
        if (Number(row, "bit_rate", v)) s.bitRate = static_cast<long long>(v);
        if (row.count("avg_frame_rate")) s.frameRate = Ratio(row.at("avg_frame_rate"));
        s.bAttachedPicture = Number(row, "disposition:attached_pic", v) && v != 0;
        streams.push_back(s);
    }
    return streams;
}

// Cover art appears as a stream of its own; leaving it out keeps a still picture from affecting
// the measured times.
std::vector<Stream> MediaStreams(const std::string& path) {
    std::vector<Stream> streams = Streams(path);
    streams.erase(std::remove_if(streams.begin(), streams.end(), [](const Stream& s) { return s.bAttachedPicture; }),
                  streams.end());
    return streams;
}

// Takes the later of two measures: the start of the last timed packet in any media stream, and the
// end of each audio stream counted in decoded samples. A video frame's own length is not added.
// With no timed packets the result is 0.
double ContentEnd(const std::string& path) {
    const std::vector<Packet> packets = Packets(path);
    double end = 0;
    std::vector<Stream> streams = MediaStreams(path);
    for (const Packet& p : packets)
        if (p.bHasTime && std::any_of(streams.begin(), streams.end(), [&](const Stream& s) { return s.index == p.stream; }))
            end = std::max(end, p.time);
    for (const Stream& s : MediaStreams(path)) {
        if (s.type != "audio" || s.rate <= 0) continue;
        const std::vector<Packet> of = Of(packets, s.index);
        auto first = std::find_if(of.begin(), of.end(), [](const Packet& p) { return p.bHasTime; });
        if (first == of.end()) continue;
        long long samples = 0;
        // Sums the samples of the decoded frames, as packet times tell only where a packet starts.
        // For example, 45056 samples at 44100 Hz after a first packet at 0 end at about 1.02
        // seconds.
        for (const auto& row : Compact("-select_streams " + std::to_string(s.index) + " -show_entries frame=nb_samples " +
                                       Quote(path))) {
            double v = 0;
            if (Number(row, "nb_samples", v)) samples += static_cast<long long>(v);
        }
        end = std::max(end, first->time + static_cast<double>(samples) / s.rate);
    }
    return end;
}

// Gives the longest single frame among the media streams, in seconds; a stream whose frame length
// cannot be worked out adds 0.
double FrameAllowance(const std::string& path) {
    const std::vector<Packet> packets = Packets(path);
    double allowance = 0;
    for (const Stream& s : MediaStreams(path)) {
        double frame = 0;
        if (s.type == "video") {
            // 25 frames per second gives 0.04; a rate outside 1 to 120, including an unknown one
            // read as 0, counts as half a second.
            frame = s.frameRate >= 1 && s.frameRate <= 120 ? 1 / s.frameRate : 0.5;
        } else if (s.type == "audio" && s.rate > 0) {
            // Matches codec names that begin with "wma". Voice is kept out and falls through to
            // the bit rate estimate below.
            if (s.codec.rfind("wma", 0) == 0 && s.codec != "wmavoice") {
                frame = 4096.0 / s.rate;
            } else if (s.codec == "mp3") {
                frame = 1152.0 / s.rate;
            } else if (s.bitRate > 0) {
                const std::vector<Packet> of = Of(packets, s.index);
                // Estimates the length from the last packet: 1000 bytes at 16000 bits per second
                // last 0.5 seconds.
                if (!of.empty()) frame = static_cast<double>(of.back().size) * 8 / static_cast<double>(s.bitRate);
            }
        }
        allowance = std::max(allowance, frame);
    }
    return allowance;
}

}  // namespace rk::samples
