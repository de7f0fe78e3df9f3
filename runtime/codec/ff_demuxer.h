// The FFmpeg side of codec::Demuxer (demuxer.h), inside the codec module only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/codec/av_ptr.h"
#include "runtime/codec/demuxer.h"

namespace rk::codec::ff {

class Demuxer final : public codec::Demuxer {
    // Lets the factory use std::make_unique while nobody else constructs one.
    class Key {
        friend class Demuxer;
        Key() = default;
    };

public:
    explicit Demuxer(Key);
    static HRESULT Open(const std::string& path, std::unique_ptr<codec::Demuxer>& out, std::string* error = nullptr);
    ~Demuxer() override;
    const std::vector<StreamInfo>& Streams() const override { return m_streams; }
    REFERENCE_TIME Duration() const override { return m_duration; }
    HRESULT ReadPacket(Packet& packet) override;
    HRESULT Seek(REFERENCE_TIME time) override;
    const std::string& LastError() const override { return m_lastError; }

private:
    HRESULT OpenFile(const std::string& path);

    AvPtr<AVFormatContext> m_fmt;
    AvPtr<AVPacket> m_packet;
    std::vector<StreamInfo> m_streams;
    std::vector<int> m_streamMap;  // container stream index -> ours, -1 = left out
    REFERENCE_TIME m_duration = 0;
    std::string m_lastError;
};

}  // namespace rk::codec::ff
