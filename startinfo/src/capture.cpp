// The capture steps: each asks the system once and keeps the answer.

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/errno_text.h"
#include "startinfo/startinfo.h"

namespace startinfo::detail {

std::string capture_start_path() {
  // AT_EXECFN is the file name given to execve, exactly as given.
  // getauxval hands every entry as an integer, addresses included.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  const auto name = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  return name != nullptr ? std::string(name) : std::string();
}

base::result<std::string> capture_working_directory() {
  struct stat st{};
  if (::stat(".", &st) != 0) return base::errno_error("stat .", errno);

  // Start with room for the usual path limit; grow when the system says the
  // path is longer.
  std::string buffer(4096, '\0');
  while (true) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.data()));
      return buffer;
    }
    if (errno == EINTR) continue;
    if (errno == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return base::errno_error("getwd", errno);
  }
}

std::vector<std::string> capture_environment(const char* const* envp) {
  std::vector<std::string> environment;
  if (envp == nullptr) return environment;
  for (const char* const* entry = envp; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  return environment;
}

std::string_view find_variable(const std::vector<std::string>& environment,
                               std::string_view name) noexcept {
  // No variable is called "" or has "=" in its name.
  if (name.empty() || name.find('=') != std::string_view::npos) return {};
  for (const std::string& entry : environment) {
    const std::string_view text = entry;
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
      return text.substr(name.size() + 1);
    }
  }
  return {};
}

}  // namespace startinfo::detail
