#pragma once
/// \file
/// CRAWLER_UNDER_ASAN is defined when this file is compiled with the address
/// sanitizer, which needs far more address space than the tests' address-
/// space limits leave; those tests skip under it. gcc and clang tell of the
/// sanitizer differently.

#if defined(__SANITIZE_ADDRESS__)
#define CRAWLER_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CRAWLER_UNDER_ASAN 1
#endif
#endif
