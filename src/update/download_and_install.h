#pragma once
#include "update/available_update.h"
#include "update/download.h"
#include "update/http.h"
#include "update/installer.h"

namespace quorvel::update {

// Download, verification and hand-off, strictly in this order: nothing reaches
// the disk before the signature and the signed version are accepted.
Expected<void, UpdateError> download_and_install(HttpClient& http, const AvailableUpdate& update,
                                                 const ChunkCallback& on_chunk, const FinishedCallback& on_finished,
                                                 Installer& installer);

}  // namespace quorvel::update
