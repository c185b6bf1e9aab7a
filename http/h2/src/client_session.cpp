/*
 * Forwards the public session calls to the `session_core` owned through `core_`, and answers the
 * per-stream queries itself from the state that `find` returns, null for an unknown id.
 */
#include "http/h2/session.h"

#include "session_core.h"

namespace http::h2 {

base::result<client_session> client_session::create() {
  auto core = detail::session_core::create();
  if (!core) return std::move(core).error();
  return client_session(std::move(core).value());
}

client_session::client_session(std::unique_ptr<detail::session_core> core) noexcept : core_(std::move(core)) {}
// Defaulted here, not in the header, where `session_core` is only declared: `unique_ptr` needs the
// complete type to delete it. A move leaves the source's `core_` null, with nothing for the calls
// below to forward to.
client_session::client_session(client_session&&) noexcept = default;
client_session& client_session::operator=(client_session&&) noexcept = default;
client_session::~client_session() = default;

base::result<std::int32_t> client_session::submit_get(std::string_view authority, std::string_view path,
                                                      std::string_view scheme,
                                                      std::span<const request_field> extra) {
  return core_->submit_get(authority, path, scheme, extra);
}

base::result<void> client_session::receive(std::string_view bytes) { return core_->receive(bytes); }
void client_session::connection_lost() { core_->connection_lost(); }
std::string client_session::take_output() { return core_->take_output(); }
bool client_session::want_write() const noexcept { return core_->want_write(); }
bool client_session::can_take_new_stream() const noexcept { return core_->can_take_new_stream(); }

const response_head* client_session::head(std::int32_t stream) const noexcept {
  const detail::stream_state* s = core_->find(stream);
  // A stream's state can exist before its final head, so without the `has_head` test a polling
  // caller could take a head with status 0 for the answer.
  return s != nullptr && s->has_head ? &s->head : nullptr;
}

int client_session::interim_count(std::int32_t stream) const noexcept {
  const detail::stream_state* s = core_->find(stream);
  // An unknown id reads the same as a stream without interim answers.
  return s != nullptr ? s->interim : 0;
}

const base::error* client_session::failure(std::int32_t stream) const noexcept {
  const detail::stream_state* s = core_->find(stream);
  return s != nullptr && s->failure ? &*s->failure : nullptr;
}

bool client_session::unprocessed(std::int32_t stream) const noexcept {
  const detail::stream_state* s = core_->find(stream);
  // Also false for an unknown id, so ask before `close_stream` forgets the stream.
  return s != nullptr && s->unprocessed;
}

base::read_result client_session::read(std::int32_t stream, char* buf, std::size_t cap) {
  return core_->read(stream, buf, cap);
}

void client_session::close_stream(std::int32_t stream) noexcept { core_->close_stream(stream); }

}  // namespace http::h2
