/*
 * Forms the single-instance names by adding a fixed suffix to the identifier, so launches with one
 * identifier agree on them.
 */
#include "shell/instance_names.h"

namespace quorvel {

InstanceNames instance_names(std::string_view identifier) {
    const std::string base(identifier);
    return {.mutex = base + "-sim", .window_class = base + "-sic", .window_title = base + "-siw"};
}

}  // namespace quorvel
