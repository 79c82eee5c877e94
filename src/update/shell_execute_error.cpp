/*
 * Turns a ShellExecuteW return code into a message: a few codes use the system's text with the
 * number appended, others get a fixed text, and any code not listed gets a text naming it.
 */
#include "update/shell_execute_error.h"

namespace quorvel::update {

std::string shell_execute_failure_message(long code, const std::function<std::string(long)>& system_message) {
    switch (code) {
        case 0:
            return "the system is out of memory or resources";
        case 2:
        case 3:
        case 5:
        case 8:
        case 11:
            // Example: for 5, the result is system_message(5) followed by " (os error 5)".
            return system_message(code) + " (os error " + std::to_string(code) + ")";
        case 26:
            return "a sharing violation occurred";
        case 27:
        case 31:
            return "no application is associated with the installer";
        case 28:
        case 29:
        case 30:
            return "the DDE transaction failed";
        case 32:
            return "the specified DLL was not found";
        default:
            return "ShellExecuteW failed with code " + std::to_string(code);
    }
}

}  // namespace quorvel::update
