#pragma once
#include <memory>
#include <optional>

#include "bridge/file_scope.h"
#include "bridge/fs_service.h"
#include "bridge/resources.h"
#include "shell/app_data_files.h"
#include "shell/desktop.h"
#include "shell/instance_channel.h"
#include "shell/service_registry.h"
#include "update/settings.h"

namespace quorvel {

// What the built-in services share with the rest of the program.
struct ServiceDependencies {
    Desktop& desktop;
    FileWriteScope& file_scope;
    ResourceTable& resources;
    EmitToChannel emit;
    WindowShell& shell;
    InstanceChannel& instances;
    AppDataFiles& app_data;
    std::shared_ptr<std::optional<update::UpdaterSettings>> updater_settings;  // filled when the services initialise
    RunInOrder run_file_work;  // where the fs commands touch the disk
    RunLater run_file_work_later;
};

// Registers the seven built-in services in their order.
Result<void> register_builtin_services(ServiceRegistry& registry, const ServiceDependencies& dependencies);

}  // namespace quorvel
