// Scopes of named kernel objects and where their files live.
#pragma once

#include "platform/export.h"

#include <string>
#include <string_view>
#include <system_error>

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// A named object belongs to the user's scope ("Local\..." names) or to the service scope
/// ("Service_..." and "Global\..." names). Each scope is one private runtime folder.
enum class Scope { User, Service };

/// The scope a kernel-object name chooses by its prefix.
Scope scopeOfName(std::string_view kernelName);

/// The suffix that `VEK_NAMESPACE` adds to every scope ("" when unset), so that the processes
/// of one test meet while tests running in parallel do not.
std::string namespaceSuffix();

/// The runtime folder of a scope, created on first use. The user's folder is
/// `$XDG_RUNTIME_DIR/vek` (mode 0700), or a private folder in the temporary folder whose owner
/// and mode are checked; the service folder is `/run/vek` (mode 0770, product group) or
/// `$VEK_SERVICE_RUNTIME_DIR`. `VEK_NAMESPACE` is appended as "-" + its value.
std::error_code runtimeDirectory(Scope scope, std::string& out);

/// The folder `runtimeDirectory` gives a scope when `VEK_NAMESPACE` is `ns`; nothing is made.
std::string runtimeDirectoryPath(Scope scope, std::string_view ns);

/// The file name of a named object inside its scope's folder: the kernel name with every `\`
/// turned into `.`.
std::string objectFileName(std::string_view kernelName);

/// The full path of the file that carries the named object.
std::error_code objectPath(std::string_view kernelName, std::string& out);

}  // namespace vek::platform
VEK_PLATFORM_API_END
