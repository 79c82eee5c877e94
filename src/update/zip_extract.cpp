/*
 * Unpacks a ZIP archive held in memory as chunks into a directory. The chunks become libzip buffer
 * fragments and must stay alive while the archive is open. Each entry name must pass
 * safe_entry_path and must not be a Unix symbolic link. Directories are created, and file entries
 * are streamed to disk in 64 KiB pieces. The first problem stops extraction and leaves files
 * already written in place; libzip errors have kind archive and filesystem errors kind io.
 */
#include <zip.h>

#include <fstream>
#include <memory>
#include <vector>

#include "update/store.h"

namespace quorvel::update {
namespace {

constexpr zip_uint8_t k_unix = ZIP_OPSYS_UNIX;
constexpr zip_uint32_t k_file_type_mask = 0170000;
constexpr zip_uint32_t k_symlink_type = 0120000;

struct ArchiveDeleter {
    void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
struct EntryDeleter {
    void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};

Unexpected<UpdateError> archive_error(std::string message) {
    return update_fail(UpdateErrorKind::archive, std::move(message));
}

// The Unix mode sits in the upper 16 bits of the external attributes. Masking the file-type bits
// and comparing with the link type finds a symbolic link. Entries recorded on other systems, or
// whose attributes cannot be read, are not treated as links.
bool is_symlink_entry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
    return system == k_unix && ((attributes >> 16) & k_file_type_mask) == k_symlink_type;
}

Expected<void, UpdateError> unpack_file(zip_t* archive, zip_uint64_t index, const std::string& name,
                                        const std::filesystem::path& target) {
    const std::unique_ptr<zip_file_t, EntryDeleter> entry(zip_fopen_index(archive, index, 0));
    if (!entry) return archive_error(std::string(zip_strerror(archive)) + " (entry `" + name + "`)");
    std::error_code error;
    // symlink_status does not follow links, so any existing path, even a dangling link, counts as
    // a duplicate. So does a status that cannot be read, since it is reported as none rather than
    // not_found.
    if (std::filesystem::symlink_status(target, error).type() != std::filesystem::file_type::not_found) {
        return archive_error("entry `" + name + "` appears twice in the archive");
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) return update_fail(UpdateErrorKind::io, io_message(std::make_error_code(std::errc::io_error), target));
    std::vector<char> buffer(64 * 1024);
    while (true) {
        const zip_int64_t read = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (read < 0) return archive_error(std::string(zip_file_strerror(entry.get())) + " (entry `" + name + "`)");
        if (read == 0) break;
        out.write(buffer.data(), static_cast<std::streamsize>(read));
        if (!out)
            return update_fail(UpdateErrorKind::io, io_message(std::make_error_code(std::errc::io_error), target));
    }
    // Closing flushes the stream, so write errors that show only on flush are caught by the check
    // after it.
    out.close();
    if (!out) return update_fail(UpdateErrorKind::io, io_message(std::make_error_code(std::errc::io_error), target));
    return {};
}

}  // namespace

Expected<void, UpdateError> extract_zip(const ByteChunks& archive_bytes, const std::filesystem::path& directory) {
    std::vector<zip_buffer_fragment_t> fragments;
    for (const auto piece : archive_bytes.pieces()) {
        // libzip takes non-const pointers but only reads an archive opened read-only.
        fragments.push_back({reinterpret_cast<zip_uint8_t*>(const_cast<std::byte*>(piece.data())), piece.size()});
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_fragment_create(fragments.data(), fragments.size(), 0, &error);
    if (!source) {
        std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        return archive_error(std::move(message));
    }
    const std::unique_ptr<zip_t, ArchiveDeleter> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    // On failure zip_open_from_source leaves the source with the caller, so it is freed here. On
    // success the archive owns it, and zip_discard releases both.
    if (!archive) {
        zip_source_free(source);
        std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        return archive_error(std::move(message));
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // A negative count, which signals an error, yields no iterations, so nothing is extracted and
    // the call succeeds.
    for (zip_uint64_t index = 0; count > 0 && index < static_cast<zip_uint64_t>(count); ++index) {
        const char* raw_name = zip_get_name(archive.get(), index, 0);
        if (!raw_name) return archive_error(zip_strerror(archive.get()));
        const std::string name = raw_name;
        const auto relative = safe_entry_path(name);
        if (!relative) return archive_error("entry `" + name + "` would be unpacked outside the target directory");
        if (is_symlink_entry(archive.get(), index)) {
            return archive_error("entry `" + name + "` is a symbolic link, which an update may not contain");
        }
        const std::filesystem::path target = directory / *relative;
        std::error_code fs_error;
        // Names ending in '/' are directory entries. For a file entry only its parent directory is
        // created, and an existing directory is not an error.
        const bool is_directory = name.ends_with('/');
        std::filesystem::create_directories(is_directory ? target : target.parent_path(), fs_error);
        if (fs_error) return update_fail(UpdateErrorKind::io, io_message(fs_error, target));
        if (is_directory) continue;
        if (auto unpacked = unpack_file(archive.get(), index, name, target); !unpacked) return unpacked;
    }
    return {};
}

}  // namespace quorvel::update
