// Build step: writes the codec settings template xvid.res into the program folder.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "codec/codec_template.h"

// Exit codes: 2 for a wrong argument count, 1 when the file cannot be opened or fully written, 0
// on success.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_xvid_res <output file>\n");
        return 2;
    }
    const auto& record = codec_settings::kTemplate;
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "make_xvid_res: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const bool written = std::fwrite(record.data(), 1, record.size(), file) == record.size();
    // Closed even when the write fell short; a failing close also counts as a failed write.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "make_xvid_res: %s: write failed\n", argv[1]);
        // No partial template is left behind.
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
