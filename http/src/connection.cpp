/*
 * Defined here, where `h2_channel` is complete, so that its `unique_ptr` can delete it.
 */
#include "src/connection.h"

#include "src/h2_channel.h"

namespace http::detail {

connection::connection() = default;
connection::~connection() = default;

bool connection::idle_unusable() { return h2 ? !h2->usable_when_idle() : stream->idle_unusable(); }

}  // namespace http::detail
