/*
 * Finds an embedded file by exact key with a linear scan, and returns null when no key matches.
 */
#include "startpage/file_table.h"

namespace quorvel::startpage {

const EmbeddedFile* EmbeddedFileTable::find(std::string_view key) const {
    for (const EmbeddedFile& file : files) {
        if (file.key == key) return &file;
    }
    return nullptr;
}

}  // namespace quorvel::startpage
