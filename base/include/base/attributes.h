#pragma once
/// \file
/// Compiler attributes shared by the public headers.

/// Marks a returned view or pointer as valid only while the object it came
/// from lives, so that clang warns when it outlives a temporary. Empty where
/// the attribute is unknown.
#if defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::lifetimebound)
#define BASE_LIFETIME_BOUND [[clang::lifetimebound]]
#endif
#endif
#ifndef BASE_LIFETIME_BOUND
#define BASE_LIFETIME_BOUND
#endif
