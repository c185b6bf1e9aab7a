#include "request_block.h"

#include "base/ascii.h"

namespace http::h2::detail {
namespace {

nghttp2_nv field(std::string_view name, std::string_view value, std::uint8_t flags = NGHTTP2_NV_FLAG_NONE) {
  // nghttp2 copies the block when the request is submitted; it never writes it.
  return nghttp2_nv{reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                    reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
                    flags};
}

}  // namespace

request_block build_request_block(std::string_view authority, std::string_view path, std::string_view scheme,
                                  std::span<const request_field> extra) {
  request_block block;
  // All names first: the nv entries point into these strings, so the vector
  // must not grow once they are taken.
  block.lowered_names.reserve(extra.size());
  for (const request_field& f : extra) block.lowered_names.push_back(base::lowered(f.name));

  block.fields.reserve(extra.size() + 6);
  block.fields.push_back(field(":authority", authority));
  block.fields.push_back(field(":method", "GET"));
  block.fields.push_back(field(":path", path));
  block.fields.push_back(field(":scheme", scheme));
  for (std::size_t i = 0; i < extra.size(); ++i) {
    const std::string& name = block.lowered_names[i];
    // Credentials stay out of the compression tables of both ends.
    const std::uint8_t flags = name == "authorization" ? NGHTTP2_NV_FLAG_NO_INDEX : NGHTTP2_NV_FLAG_NONE;
    block.fields.push_back(field(name, extra[i].value, flags));
  }
  block.fields.push_back(field("accept-encoding", "gzip"));
  block.fields.push_back(field("user-agent", k_user_agent));
  return block;
}

}  // namespace http::h2::detail
