#pragma once
/// \file
/// Puts the test process into a network namespace of its own, with only a
/// loopback interface that is up. The crawler under test is built for a
/// fixed loopback address; inside the namespace that port cannot collide
/// with anything else on the machine, and nothing can leave it.

namespace testsupport {

/// Enters a new network namespace (as root directly, otherwise through a new
/// user namespace) and brings "lo" up. Aborts with a message on failure.
/// Children started afterwards share the namespace.
void enter_private_network();

}  // namespace testsupport
