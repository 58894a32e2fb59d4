#pragma once
// The error manager of the plain libjpeg encodes and decodes that the JPEG tests compare the codec
// with: written here, apart from the codec's own, so that the reference does not share its faults.

#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

namespace vorla::imageio::test {

struct ReferenceError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

inline void referenceExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ReferenceError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

} // namespace vorla::imageio::test
