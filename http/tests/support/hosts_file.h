#pragma once
// Running part of a test in a child process that sees a hosts file of the
// test's own as /etc/hosts (bind-mounted in a mount namespace of the
// child's own): the machine's file is never touched. Needs root.

#include <functional>
#include <string>

namespace http_test {

/// Runs `body` in a child process that sees `hosts` as /etc/hosts and
/// returns what `body` returned, or why the child could not run it. Call it
/// before the test starts threads of its own, so the child's servers and
/// client are its own.
std::string with_hosts_file(const std::string& hosts, const std::function<std::string()>& body);

}  // namespace http_test
