// One libFuzzer target: MOVOLA_FUZZ_TARGET names the reader it feeds (see parser_entries.h).
#include "parser_entries.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

movola::fuzz::Entry entryOfThisTarget() {
    for (const movola::fuzz::Target &target : movola::fuzz::targets()) {
        if (std::strcmp(target.name, MOVOLA_FUZZ_TARGET) == 0) {
            return target.entry;
        }
    }
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const movola::fuzz::Entry entry = entryOfThisTarget();
    // Not copied: a read past the input's end is then a finding of its own.
    (void)entry(QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    return 0;
}
