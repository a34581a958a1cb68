#include "report/modules/report_module.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>

namespace basinpost::report {

namespace {

// BASINPOST_MODULE_DIR_FROM_PROGRAM: the module directory of the installed layout, relative to
// the directory of the program, fixed by the build from its install directories.
#ifndef BASINPOST_MODULE_DIR_FROM_PROGRAM
#error "BASINPOST_MODULE_DIR_FROM_PROGRAM must name the installed module directory"
#endif

std::string message_start(const ReportModule& module) {
  return std::string("basinpost-report: ") + module.option + ": ";
}

// The program's own file, as the kernel knows it: its real path, whatever name it was started by.
Status own_file(const ReportModule& module, std::string& path) {
  std::string self(PATH_MAX, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= self.size()) {
    return Status::failure(message_start(module) + "cannot find the program's own directory: " +
                           system_reason(length < 0 ? errno : ENAMETOOLONG));
  }
  self.resize(static_cast<std::size_t>(length));
  path = std::move(self);
  return Status();
}

// The first of `places` that exists; the last when none does, so that the loader's reason names
// where an installed program looks.
std::string chosen_place(const std::vector<std::string>& places) {
  for (const std::string& place : places) {
    std::error_code error;
    if (std::filesystem::exists(place, error)) return place;
  }
  return places.back();
}

}  // namespace

std::vector<std::string> module_places(const std::string& program, const std::string& file) {
  const std::filesystem::path dir = std::filesystem::path(program).parent_path();
  return {(dir / file).string(),
          (dir / BASINPOST_MODULE_DIR_FROM_PROGRAM / file).lexically_normal().string()};
}

Status load_report_module(const ReportModule& module, const void*& table) {
  table = nullptr;
  std::string program;
  if (Status s = own_file(module, program); !s.ok()) return s;
  const std::string path = chosen_place(module_places(program, module.file));
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    return Status::failure(message_start(module) + "cannot load " + module.what + " " + path +
                           ": " + (reason != nullptr ? reason : "unknown reason"));
  }
  using Entry = const void* (*)();
  const auto entry = reinterpret_cast<Entry>(::dlsym(handle, module.entry));
  const void* found = entry != nullptr ? entry() : nullptr;
  // Every table begins with its version.
  if (found == nullptr || *static_cast<const int*>(found) != module.version) {
    return Status::failure(message_start(module) + path + " is not " + module.what +
                           " of this basinpost-report");
  }
  table = found;
  return Status();
}

}  // namespace basinpost::report
