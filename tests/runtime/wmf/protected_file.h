// Marks an ffmpeg-made file as protected the way a DRM packager would: a
// Content Encryption or Extended Content Encryption object inserted into its
// Header Object, whose size and object count are adjusted.
#pragma once

#include <string>

namespace wmf_test {

enum class Encryption { Content, ExtendedContent };

bool AddEncryptionObject(const std::string& path, Encryption kind);

}  // namespace wmf_test
