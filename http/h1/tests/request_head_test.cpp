/*
 * Checks the exact bytes built for a GET request head: the order of its lines, which of them drop
 * out, and where a caller's extra lines go.
 */
#include "http/h1/request_head.h"

#include <gtest/gtest.h>

namespace {

TEST(RequestHead, AllLinesInOrder) {
  EXPECT_EQ(http::h1::request_head({"/p?q", "example.com:8080", "Basic dTpw", "http://example.com/", ""}),
            "GET /p?q HTTP/1.1\r\n"
            "Host: example.com:8080\r\n"
            "User-Agent: crawler/1.1\r\n"
            "Authorization: Basic dTpw\r\n"
            "Referer: http://example.com/\r\n"
            "Accept-Encoding: gzip\r\n"
            "\r\n");
  // An empty third or fourth string drops its whole line rather than sending a field without a
  // value.
  EXPECT_EQ(http::h1::request_head({"/", "h", "", "", ""}),
            "GET / HTTP/1.1\r\nHost: h\r\nUser-Agent: crawler/1.1\r\nAccept-Encoding: gzip\r\n\r\n");
}

// The extra text brings its own CRLF, so only the empty line that closes the head is added after
// it.
TEST(RequestHead, ExtraLinesComeAfterAcceptEncoding) {
  // A forward proxy's request: absolute-form target, Proxy-Authorization last.
  EXPECT_EQ(http::h1::request_head({"http://h:81/x", "h:81", "", "", "Proxy-Authorization: Basic dTpw\r\n"}),
            "GET http://h:81/x HTTP/1.1\r\nHost: h:81\r\nUser-Agent: crawler/1.1\r\nAccept-Encoding: gzip\r\n"
            "Proxy-Authorization: Basic dTpw\r\n\r\n");
}

}  // namespace
