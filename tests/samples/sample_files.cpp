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
    std::istringstream lines(Run("ffprobe -v error -of compact " + args + " 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        std::map<std::string, std::string> row;
        std::istringstream fields(line);
        std::string field;
        std::getline(fields, field, '|');  // the section's name
        while (std::getline(fields, field, '|')) {
            const auto eq = field.find('=');
            if (eq != std::string::npos) row[field.substr(0, eq)] = field.substr(eq + 1);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

bool Number(const std::map<std::string, std::string>& row, const std::string& key, double& value) {
    auto it = row.find(key);
    if (it == row.end() || it->second.empty() || it->second == "N/A") return false;
    char* end = nullptr;
    value = std::strtod(it->second.c_str(), &end);
    return end && *end == '\0';
}

double Ratio(const std::string& text) {
    const auto slash = text.find('/');
    if (slash == std::string::npos) return std::atof(text.c_str());
    const double den = std::atof(text.c_str() + slash + 1);
    return den > 0 ? std::atof(text.c_str()) / den : 0;
}

std::uint64_t Le(const std::vector<unsigned char>& b, std::size_t at, int cb) {
    std::uint64_t v = 0;
    for (int i = cb - 1; i >= 0; --i) v = (v << 8) | (at + i < b.size() ? b[at + i] : 0);
    return v;
}

// GUIDs as they lie in the file.
const unsigned char kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                           0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const unsigned char kContentEncryption[16] = {0xFB, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11,
                                              0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E};
const unsigned char kExtendedContentEncryption[16] = {0x14, 0xE6, 0x8A, 0x29, 0x22, 0x26, 0x17, 0x4C,
                                                      0xB9, 0x35, 0xDA, 0xE0, 0x7E, 0xE9, 0x28, 0x9C};
const unsigned char kIndexObject[16] = {0xD3, 0x29, 0xE2, 0xD6, 0xDA, 0x35, 0xD1, 0x11,
                                        0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE};

bool Is(const std::vector<unsigned char>& b, std::size_t at, const unsigned char (&guid)[16]) {
    return at + 16 <= b.size() && std::equal(guid, guid + 16, b.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

std::string Folder() {
    const char* env = std::getenv("REELKNIT_SAMPLES");
    std::string folder;
    if (env && *env) {
        folder = env;
    } else {
        const char* source = std::getenv("RK_SOURCE_DIR");
        folder = std::string(source && *source ? source : ".") + "/../shared/samples";
    }
    std::error_code ec;
    return fs::is_directory(folder, ec) ? folder : std::string();
}

std::vector<std::string> Files() {
    std::vector<std::string> files;
    const std::string folder = Folder();
    if (folder.empty()) return files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".wma" || ext == ".wmv" || ext == ".asf"))
            files.push_back(entry.path().string());
    }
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

std::vector<Stream> MediaStreams(const std::string& path) {
    std::vector<Stream> streams = Streams(path);
    streams.erase(std::remove_if(streams.begin(), streams.end(), [](const Stream& s) { return s.bAttachedPicture; }),
                  streams.end());
    return streams;
}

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
        for (const auto& row : Compact("-select_streams " + std::to_string(s.index) + " -show_entries frame=nb_samples " +
                                       Quote(path))) {
            double v = 0;
            if (Number(row, "nb_samples", v)) samples += static_cast<long long>(v);
        }
        end = std::max(end, first->time + static_cast<double>(samples) / s.rate);
    }
    return end;
}

double FrameAllowance(const std::string& path) {
    const std::vector<Packet> packets = Packets(path);
    double allowance = 0;
    for (const Stream& s : MediaStreams(path)) {
        double frame = 0;
        if (s.type == "video") {
            frame = s.frameRate >= 1 && s.frameRate <= 120 ? 1 / s.frameRate : 0.5;
        } else if (s.type == "audio" && s.rate > 0) {
            if (s.codec.rfind("wma", 0) == 0 && s.codec != "wmavoice") {
                frame = 4096.0 / s.rate;
            } else if (s.codec == "mp3") {
                frame = 1152.0 / s.rate;
            } else if (s.bitRate > 0) {
                const std::vector<Packet> of = Of(packets, s.index);
                if (!of.empty()) frame = static_cast<double>(of.back().size) * 8 / static_cast<double>(s.bitRate);
            }
        }
        allowance = std::max(allowance, frame);
    }
    return allowance;
}

FileFields ReadFields(const std::string& path) {
    FileFields f;
    const std::vector<unsigned char> b = rk::testsupport::ReadAll(path);
    if (b.size() < 30) return f;
    f.headerSize = Le(b, 16, 8);
    f.bAsf = true;
    for (std::size_t at = 30; at + 24 <= std::min<std::uint64_t>(f.headerSize, b.size());) {
        const std::uint64_t size = Le(b, at + 16, 8);
        if (size < 24) break;
        if (Is(b, at, kFileProperties)) {
            f.fileSize = Le(b, at + 40, 8);
            const std::uint64_t play = Le(b, at + 64, 8);
            f.prerollMs = Le(b, at + 80, 8);
            f.length = static_cast<double>(play) / 1e7 - static_cast<double>(f.prerollMs) / 1000;
        }
        if (Is(b, at, kContentEncryption) || Is(b, at, kExtendedContentEncryption)) f.bProtected = true;
        at += size;
    }
    f.dataSize = Le(b, f.headerSize + 16, 8);
    return f;
}

bool CutShort(const std::string& path) {
    const FileFields f = ReadFields(path);
    return f.bAsf && f.dataSize > 0 && f.headerSize + f.dataSize > fs::file_size(path);
}

TimeIndex ReadTimeIndex(const std::string& path) {
    TimeIndex index;
    const FileFields f = ReadFields(path);
    const std::vector<unsigned char> b = rk::testsupport::ReadAll(path);
    for (std::uint64_t at = f.headerSize + f.dataSize; at + 24 <= b.size();) {
        const std::uint64_t size = Le(b, at + 16, 8);
        if (size < 24 || at + size > b.size()) break;
        if (Is(b, at, kIndexObject)) {
            index.bPresent = true;
            index.intervalMs = static_cast<std::uint32_t>(Le(b, at + 24, 4));
            const std::size_t specifiers = Le(b, at + 28, 2);
            const std::uint64_t blocks = Le(b, at + 30, 4);
            std::size_t p = at + 34;
            for (std::size_t s = 0; s < specifiers; ++s, p += 4) index.streams.push_back(static_cast<std::uint16_t>(Le(b, p, 2)));
            for (std::uint64_t k = 0; k < blocks && p < at + size; ++k) {
                const std::uint64_t entries = Le(b, p, 4);
                p += 4;
                std::vector<std::uint64_t> positions;
                for (std::size_t s = 0; s < specifiers; ++s, p += 8) positions.push_back(Le(b, p, 8));
                for (std::uint64_t e = 0; e < entries && p < at + size; ++e) {
                    std::vector<std::uint64_t> row;
                    for (std::size_t s = 0; s < specifiers; ++s, p += 4) row.push_back(positions[s] + Le(b, p, 4));
                    index.offsets.push_back(row);
                }
            }
        }
        at += size;
    }
    return index;
}

}  // namespace rk::samples
